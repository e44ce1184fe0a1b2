// The README's setup and recipes run as pasted, in order, in one shell, and
// each recipe runs alone on every bundled example of its kind; its pin
// table and example cells agree with the table of kinds and with the
// shipped cells, its behaviour table is cellgen's, its index examples give
// the headers it shows and its storage statements are what the translator
// and the checker take; the man page shows the same recipes, statements,
// pins, behaviour and cells. A recipe that stops working fails here.
//
// A README block is marked by a line "<!-- test: WHAT -->" before it: an
// indented block (taken without its four blanks) or a table, up to the
// first line that is neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "blif.h"
#include "cells.h"
#include "drawing.h"
#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "reference.h"
#include "storage_cells.h"
#include "tools.h"
#include "translate.h"

namespace kestrane::interop {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = KESTRANE_SOURCE_DIR;

struct MarkedBlock {
  std::string what;  // "recipe NAME", "cell NAME", "index NAME", ...
  std::vector<std::string> lines;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

std::vector<MarkedBlock> read_marked_blocks() {
  static const std::regex marker(R"(<!-- test: (.*\S) -->)");
  std::vector<std::string> lines =
      split_lines(e2e::read_file((source_dir / "README.md").string()));
  std::vector<MarkedBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker)) continue;
    MarkedBlock block{m[1], {}};
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    bool table = j < lines.size() && starts_with(lines[j], "|");
    for (; j < lines.size(); ++j) {
      if (!starts_with(lines[j], table ? "|" : "    ")) break;
      block.lines.push_back(table ? lines[j] : lines[j].substr(4));
    }
    blocks.push_back(block);
  }
  return blocks;
}

const std::vector<MarkedBlock>& marked_blocks() {
  static const std::vector<MarkedBlock> blocks = read_marked_blocks();
  return blocks;
}

const MarkedBlock* find_block(const std::string& what) {
  for (const MarkedBlock& b : marked_blocks())
    if (b.what == what) return &b;
  return nullptr;
}

// What the tests know of each recipe: the example whose names it is
// written with, the examples it must work for, and the recipe whose files
// it takes up, run before it.
enum class Designs { combinational, with_storage, all, written_for };

struct Recipe {
  std::string name;
  std::string written_for;
  Designs designs;
  std::string after = {};
};

const std::vector<Recipe>& recipes() {
  static const std::vector<Recipe> known = {
      {"quick-start", "counter", Designs::all},
      {"make", "counter", Designs::written_for},
      {"abc-combinational", "alu4", Designs::combinational},
      {"abc-storage", "counter", Designs::with_storage},
      {"yosys", "counter", Designs::all},
      {"icarus", "counter", Designs::written_for},
      {"verilator", "counter", Designs::written_for, "icarus"},
      {"yosys-synth", "counter", Designs::written_for},
      {"yosys-xilinx", "counter", Designs::written_for},
  };
  return known;
}

const Recipe& recipe(const std::string& name) {
  for (const Recipe& r : recipes())
    if (r.name == name) return r;
  throw std::runtime_error("no recipe " + name);
}

const MarkedBlock& recipe_block(const std::string& name) {
  const MarkedBlock* block = find_block("recipe " + name);
  if (!block) throw std::runtime_error("README has no recipe " + name);
  return *block;
}

// A recipe's commands without the line that goes to its example's copy,
// which each recipe starts with: the commands that run in that folder, as
// the man page shows them and the per-example runs take them.
std::vector<std::string> recipe_commands(const std::string& name) {
  const MarkedBlock& block = recipe_block(name);
  const std::string cd = "cd \"$work/" + recipe(name).written_for + "\"";
  if (block.lines.empty() || block.lines[0] != cd)
    throw std::runtime_error("recipe " + name + " does not start with " + cd);
  return {block.lines.begin() + 1, block.lines.end()};
}

// The makefile that the make recipe writes: its here-document.
std::vector<std::string> makefile_lines() {
  const std::vector<std::string> lines = recipe_commands("make");
  auto from = std::find(lines.begin(), lines.end(), "cat > Makefile <<'EOF'");
  auto to = std::find(from, lines.end(), "EOF");
  if (from == lines.end() || to == lines.end())
    throw std::runtime_error("the make recipe writes no Makefile");
  return {from + 1, to};
}

std::vector<std::string> designs(Designs which) {
  if (which == Designs::written_for) return {"counter"};
  if (which != Designs::all)
    return example_names(which == Designs::with_storage);
  std::vector<std::string> names = example_names(false);
  for (const std::string& n : example_names(true)) names.push_back(n);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string replace_all(std::string text, const std::string& from,
                        const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Runs a recipe as the README has it in dir, which first gets a copy of the
// design's folder and then `files`: the design's name in place of the one
// the recipe is written with, the found ABC in place of berkeley-abc, the
// programs under test first on the PATH and $cells naming the shipped cell
// library. A recipe that takes up another's files runs after it.
ToolRun run_recipe(const Recipe& r, const std::string& design,
                   const ScratchDir& dir, const std::string& abc,
                   const std::map<std::string, std::string>& files = {}) {
  for (const auto& entry :
       fs::directory_iterator(fs::path(KESTRANE_EXAMPLES_DIR) / design))
    dir.write(entry.path().filename().string(),
              e2e::read_file(entry.path().string()));
  for (const auto& [name, text] : files) dir.write(name, text);
  std::string commands;
  if (!r.after.empty()) commands = join_lines(recipe_commands(r.after));
  commands += join_lines(recipe_commands(r.name));
  commands = replace_all(commands, r.written_for, design);
  if (!abc.empty()) commands = replace_all(commands, "berkeley-abc", abc);
  std::string script =
      "set -e\nPATH='" + fs::path(KESTRANE_BINARY).parent_path().string() +
      "':'" + fs::path(KESTRANE_CHECK_BINARY).parent_path().string() + "':'" +
      fs::path(KESTRANE_EXPORT_BINARY).parent_path().string() +
      "':\"$PATH\"\nexport PATH\ncells='" + (source_dir / "cells").string() +
      "'\n" + commands;
  return run_tool({"/bin/sh", "-c", script}, dir.path());
}

std::string shipped_text(const std::string& design) {
  return e2e::read_file(
      (fs::path(KESTRANE_EXAMPLES_DIR) / design / (design + ".blif")).string());
}

Blif shipped_netlist(const std::string& design) {
  return read_blif(shipped_text(design));
}

Ports ports_of(const std::string& design) {
  return read_entity_index(example(design).entity_index);
}

std::string design_test_name(const testing::TestParamInfo<std::string>& info) {
  return test_name(info.param);
}

// What ABC said, without the translator's progress lines.
std::vector<std::string> tool_lines(const ToolRun& run) {
  std::vector<std::string> lines;
  for (const std::string& line : message_lines(run.output))
    if (line != "Skanowanie rozpoczete..." &&
        line != "Przeklad zakonczony pomyslnie." &&
        !starts_with(line, "Kod wynikowy umieszczono w pliku "))
      lines.push_back(line);
  return lines;
}

TEST(Readme, MarksTheRecipesTheTestsKnow) {
  std::set<std::string> marked, known;
  for (const MarkedBlock& b : marked_blocks()) {
    EXPECT_FALSE(b.lines.empty()) << "nothing follows the mark " << b.what;
    if (starts_with(b.what, "recipe "))
      marked.insert(b.what.substr(7));
    else
      EXPECT_TRUE(
          starts_with(b.what, "cell ") || starts_with(b.what, "index ") ||
          starts_with(b.what, "header ") || starts_with(b.what, "statement ") ||
          starts_with(b.what, "reading ") || b.what == "pin table" ||
          b.what == "first run" || b.what == "setup" ||
          b.what == "behaviour table")
          << "unknown mark " << b.what;
  }
  for (const Recipe& r : recipes()) known.insert(r.name);
  EXPECT_EQ(known, marked);
}

// The table rows as the kinds give them: pragma, cell, the pins in line
// order, the model's inputs, the clocking of its .latch.
std::vector<std::string> pin_table_rows() {
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const StorageKind& kind = storage_kinds[k];
    const PinLayout& layout = pin_layouts[k];
    std::vector<std::string_view> inputs;
    for (int p = 0; p < layout.count; ++p)
      if (layout.names[p] != "q" && std::find(inputs.begin(), inputs.end(),
                                              layout.names[p]) == inputs.end())
        inputs.push_back(layout.names[p]);
    std::string input_list;
    for (std::string_view in : inputs)
      input_list += (input_list.empty() ? "" : " ") + std::string(in);
    rows.push_back("| `--" + std::string(kind.pragma) + "` | `" +
                   std::string(kind.cell) + "` | `" + std::string(kind.pins) +
                   "` | `" + input_list + "` | `" +
                   std::string(latch_type(kind.pragma)) + "` |");
  }
  return rows;
}

TEST(Readme, PinTableIsTheTableOfKinds) {
  const MarkedBlock* table = find_block("pin table");
  ASSERT_NE(nullptr, table);
  ASSERT_GT(table->lines.size(), 2u);
  std::vector<std::string> rows(table->lines.begin() + 2, table->lines.end());
  EXPECT_EQ(pin_table_rows(), rows) << "the rows should read:\n"
                                    << join_lines(pin_table_rows());
}

// The behaviour table is cellgen's, in the README and in the man page.
TEST(Readme, BehaviourTableIsWhatCellgenWrites) {
  const MarkedBlock* table = find_block("behaviour table");
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(cells::behaviour_markdown(), join_lines(table->lines));
  EXPECT_NE(std::string::npos,
            e2e::read_file(KESTRANE_MAN_PAGE).find(cells::behaviour_roff()))
      << "kestrane.1 should hold, as one piece:\n"
      << cells::behaviour_roff();
}

TEST(Readme, ExampleCellsAreTheShippedCells) {
  int cells = 0;
  for (const MarkedBlock& b : marked_blocks()) {
    if (!starts_with(b.what, "cell ")) continue;
    ++cells;
    std::string cell = b.what.substr(5);
    EXPECT_TRUE(
        std::any_of(storage_kinds.begin(), storage_kinds.end(),
                    [&](const StorageKind& kind) { return kind.cell == cell; }))
        << cell;
    // The library starts each model on a line of its own.
    EXPECT_EQ(shipped_cells({cell}), "\n" + join_lines(b.lines));
  }
  EXPECT_GT(cells, 0);
}

// The quick start checks each example clean and translates it to the
// netlist shipped beside it.
class QuickStartRecipe : public testing::TestWithParam<std::string> {};

TEST_P(QuickStartRecipe, ChecksCleanAndGivesTheShippedNetlist) {
  const std::string& design = GetParam();
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("quick-start"), design, dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_EQ((std::vector<std::string>{"new.blif is " + design + ".blif"}),
            tool_lines(run))
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Examples, QuickStartRecipe,
                         testing::ValuesIn(designs(Designs::all)),
                         design_test_name);

class CombinationalRecipe : public testing::TestWithParam<std::string> {};

TEST_P(CombinationalRecipe, AbcCountsItAndProvesItEqualToTheShippedOne) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  const std::string& design = GetParam();
  Ports ports = ports_of(design);
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("abc-combinational"), design, dir, *abc);
  ASSERT_EQ(0, run.status) << run.output;
  std::vector<std::string> rest;
  int verdicts = 0;
  for (const std::string& line : tool_lines(run))
    if (starts_with(line, "Networks are equivalent"))
      ++verdicts;
    else
      rest.push_back(line);
  AbcStats stats = abc_report(rest);
  EXPECT_EQ(1, verdicts) << run.output;
  EXPECT_EQ("", stats.unexpected) << run.output;
  EXPECT_EQ(1, stats.stats_lines) << run.output;
  EXPECT_EQ(static_cast<int>(ports.inputs.size()), stats.inputs);
  EXPECT_EQ(static_cast<int>(ports.outputs.size()), stats.outputs);
  EXPECT_EQ(0, stats.latches);
}

// The same recipe against a shipped netlist with one row changed must end
// in ABC's other answer, so the first test is known to bite.
TEST_P(CombinationalRecipe, AbcFindsAChangedRow) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  const std::string& design = GetParam();
  Ports ports = ports_of(design);
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("abc-combinational"), design, dir, *abc,
                           {{design + ".blif", flip_row(shipped_text(design),
                                                        ports.outputs[0], 0)}});
  ASSERT_EQ(0, run.status) << run.output;
  std::vector<std::string> lines = tool_lines(run);
  auto said = [&](const char* prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return starts_with(l, prefix);
    });
  };
  EXPECT_TRUE(said("Networks are NOT EQUIVALENT")) << run.output;
  EXPECT_FALSE(said("Networks are equivalent")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Examples, CombinationalRecipe,
                         testing::ValuesIn(designs(Designs::combinational)),
                         design_test_name);

class StorageRecipe : public testing::TestWithParam<std::string> {};

// The export, which holds the models of the cells it calls.
TEST_P(StorageRecipe, AbcFlattensOneLatchPerStorageElement) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  const std::string& design = GetParam();
  Ports ports = ports_of(design);
  Blif netlist = shipped_netlist(design);
  std::set<std::string> cells;
  for (const Subckt& s : netlist.subckts) cells.insert(s.cell);
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("abc-storage"), design, dir, *abc);
  ASSERT_EQ(0, run.status) << run.output;
  // The export holds the models of the cells it calls and no other, so
  // ABC finds one root-level module and says nothing of it.
  std::vector<std::string> lines = tool_lines(run);
  AbcStats stats = abc_report(lines);
  int elements = static_cast<int>(netlist.subckts.size());
  EXPECT_EQ("", stats.unexpected) << run.output;
  EXPECT_EQ(1, stats.stats_lines) << run.output;
  EXPECT_EQ(elements, stats.flattened) << run.output;
  EXPECT_EQ(elements, stats.latches) << run.output;
  EXPECT_EQ(static_cast<int>(ports.inputs.size()), stats.inputs);
  EXPECT_EQ(static_cast<int>(ports.outputs.size()), stats.outputs);
}

INSTANTIATE_TEST_SUITE_P(Examples, StorageRecipe,
                         testing::ValuesIn(designs(Designs::with_storage)),
                         design_test_name);

class YosysRecipe : public testing::TestWithParam<std::string> {};

TEST_P(YosysRecipe, YosysCountsAndDrawsEveryCoverAndCell) {
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  if (!find_dot()) GTEST_SKIP() << "Graphviz is not installed";
  const std::string& design = GetParam();
  Blif netlist = shipped_netlist(design);
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("yosys"), design, dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  for (const std::string& line : message_lines(run.output)) {
    // This show reports each bus label it draws as a warning.
    if (starts_with(line, "Warning: WIDTHLABEL")) continue;
    EXPECT_FALSE(starts_with(line, "ERROR") || starts_with(line, "Warning:"))
        << line;
  }
  YosysStats stats = yosys_stat_report(run.output);
  EXPECT_EQ("", stats.problems);
  EXPECT_EQ(ports_of(design).model, stats.module);
  EXPECT_EQ(expected_boxes(netlist), stats.cells_by_type) << run.output;
  std::optional<std::string> svg = dir.read(design + ".svg");
  ASSERT_TRUE(svg) << run.output;
  EXPECT_EQ(expected_boxes(netlist), boxes_by_type(*svg));
}

INSTANTIATE_TEST_SUITE_P(Examples, YosysRecipe,
                         testing::ValuesIn(designs(Designs::all)),
                         design_test_name);

// What Yosys printed besides its statistics: every line that is neither a
// line of a statistics report nor a warning in `known`.
std::vector<std::string> yosys_messages(const ToolRun& run,
                                        const std::vector<std::regex>& known) {
  static const std::regex report(
      R"((\d+\. Printing statistics\.|=== \S+ ===|Number of .*|\S+\s+\d+))");
  std::vector<std::string> rest;
  for (const std::string& line : tool_lines(run)) {
    bool expected = std::regex_match(line, report);
    for (const std::regex& r : known) expected |= std::regex_match(line, r);
    if (!expected) rest.push_back(line);
  }
  return rest;
}

// The README's testbench counts 17 rising edges of the counter's clock in
// its Verilog export, simulated with the shipped cells.
std::vector<std::string> counted_edges() {
  std::vector<std::string> want;
  for (int edges = 1; edges <= 17; ++edges)
    want.push_back(std::to_string(edges) +
                   " edges: q = " + std::to_string(edges % 16) +
                   ", tc = " + (edges % 16 == 15 ? "1" : "0"));
  return want;
}

TEST(IcarusRecipe, TheCounterCountsItsClockEdges) {
  if (!find_iverilog() || !find_vvp())
    GTEST_SKIP() << "Icarus Verilog is not installed";
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("icarus"), "counter", dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_EQ(counted_edges(), tool_lines(run)) << run.output;
}

// Verilator, after the Icarus recipe in the same folder, compiles the same
// testbench and netlist into a program that counts alike.
TEST(VerilatorRecipe, TheCounterCountsItsClockEdges) {
  if (!find_iverilog() || !find_vvp())
    GTEST_SKIP() << "Icarus Verilog is not installed";
  if (!find_verilator()) GTEST_SKIP() << "Verilator is not installed";
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("verilator"), "counter", dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  static const std::regex edge_line(R"(\d+ edges: .*)");
  std::vector<std::string> counted;
  for (const std::string& line : tool_lines(run))
    if (std::regex_match(line, edge_line)) counted.push_back(line);
  // Icarus Verilog's lines, then Verilator's.
  std::vector<std::string> want = counted_edges();
  const std::vector<std::string> once = want;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(want, counted) << run.output;
}

// Four flip-flops in generic gates: two plain, two with asynchronous set
// and reset; on Xilinx parts each of these two is emulated.
TEST(YosysSynthRecipe, TheCounterHasFourFlipFlops) {
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  const std::regex complex_reset(R"(Warning: Complex async reset for dff .*)");
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("yosys-synth"), "counter", dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_EQ(std::vector<std::string>{}, yosys_messages(run, {complex_reset}));
  YosysStats stats = yosys_stat_report(run.output);
  EXPECT_EQ("", stats.problems);
  EXPECT_EQ("counter", stats.module);
  std::map<std::string, int> flip_flops;
  for (const auto& [type, count] : stats.cells_by_type)
    if (type.find("DFF") != std::string::npos) flip_flops[type] = count;
  EXPECT_EQ((std::map<std::string, int>{{"$_DFFSR_PPP_", 2}, {"$_DFF_P_", 2}}),
            flip_flops)
      << run.output;
}

TEST(YosysSynthRecipe, XilinxEmulatesTheFlipFlopsWithSetAndReset) {
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  const std::regex complex_reset(R"(Warning: Complex async reset for dff .*)");
  const std::regex emulated(
      R"(Warning: Emulating async set \+ reset with several FFs and a mux for .*)");
  ScratchDir dir;
  ToolRun run = run_recipe(recipe("yosys-xilinx"), "counter", dir, "");
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_EQ(std::vector<std::string>{},
            yosys_messages(run, {complex_reset, emulated}));
  int emulations = 0;
  for (const std::string& line : tool_lines(run))
    emulations += std::regex_match(line, emulated);
  EXPECT_EQ(2, emulations) << run.output;
  YosysStats stats = yosys_stat_report(run.output);
  EXPECT_EQ("", stats.problems);
  std::map<std::string, int> storage;
  for (const char* type : {"FDRE", "FDCE", "FDPE", "LDCE"})
    storage[type] = stats.cells_by_type[type];
  EXPECT_EQ((std::map<std::string, int>{
                {"FDCE", 2}, {"FDPE", 2}, {"FDRE", 2}, {"LDCE", 2}}),
            storage)
      << run.output;
}

// The drawing in the README: the script makes it afresh with one box for
// each cover and each cell of the counter, and the committed one has the
// same boxes (its bytes follow the Graphviz version).
std::map<std::string, int> counter_boxes() {
  Blif netlist = shipped_netlist("counter");
  std::map<std::string, int> boxes = expected_boxes(netlist);
  int total = 0;
  for (const auto& [type, count] : boxes) total += count;
  EXPECT_EQ(netlist.covers.size() + netlist.subckts.size(),
            static_cast<std::size_t>(total))
      << "a constant or a copy has no box";
  return boxes;
}

// Without an output argument the drawing goes into the current directory,
// and the committed one stays as it is.
TEST(Drawing, ScriptDrawsEveryCoverAndCellOfTheCounter) {
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  if (!find_dot()) GTEST_SKIP() << "Graphviz is not installed";
  const std::string committed_path =
      (fs::path(KESTRANE_EXAMPLES_DIR) / "counter" / "counter.svg").string();
  const std::string committed = e2e::read_file(committed_path);
  ScratchDir dir;
  ToolRun run = run_tool(
      {"/usr/bin/env", std::string("KESTRANE=") + KESTRANE_BINARY, "bash",
       (source_dir / "scripts" / "draw-example.sh").string(), "counter"},
      dir.path());
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_EQ("", run.output);
  std::optional<std::string> svg = dir.read("counter.svg");
  ASSERT_TRUE(svg);
  EXPECT_EQ(counter_boxes(), boxes_by_type(*svg));
  EXPECT_EQ(committed, e2e::read_file(committed_path));
}

TEST(Drawing, CommittedDrawingHoldsEveryCoverAndCellOfTheCounter) {
  std::string svg = e2e::read_file(
      (fs::path(KESTRANE_EXAMPLES_DIR) / "counter" / "counter.svg").string());
  EXPECT_EQ(counter_boxes(), boxes_by_type(svg));
}

// The man page, as a UTF-8 terminal shows it, holds each recipe, storage
// statement and cell line for line, so that it can be pasted, and a line
// for each kind with its cell, its clocking and its pins.
TEST(ManPage, ShowsTheReadmeRecipesCellsAndPins) {
  std::optional<std::string> groff = find_groff();
  if (!groff) GTEST_SKIP() << "groff is not installed";
  std::vector<std::string> page =
      rendered_man_page(*groff, "utf8", KESTRANE_MAN_PAGE);
  // The makefile is the checker's, shown on its page with the tab of its
  // recipe lines rendered as blanks. No page shows the first command and
  // the setup, which work in the source tree, nor the quick start; the
  // page has its own index example and tables.
  const std::vector<std::string> check_page =
      rendered_man_page(*groff, "utf8", KESTRANE_CHECK_MAN_PAGE);
  for (const MarkedBlock& b : marked_blocks()) {
    if (b.what == "pin table" || b.what == "behaviour table" ||
        b.what == "first run" || b.what == "setup" ||
        b.what == "recipe quick-start" || starts_with(b.what, "index ") ||
        starts_with(b.what, "header "))
      continue;
    const bool makefile = b.what == "recipe make";
    const std::vector<std::string>& on = makefile ? check_page : page;
    std::vector<std::string> shown = b.lines;
    if (makefile)
      shown = makefile_lines();
    else if (starts_with(b.what, "recipe "))
      shown = recipe_commands(b.what.substr(7));
    // The page's lines come without their indentation (a recipe line's tab
    // included).
    std::vector<std::string> lines;
    for (const std::string& line : shown)
      if (line.find_first_not_of(" \t") != std::string::npos)
        lines.push_back(line.substr(line.find_first_not_of(" \t")));
    auto at = std::search(on.begin(), on.end(), lines.begin(), lines.end());
    EXPECT_NE(on.end(), at) << "the page does not show " << b.what << ":\n"
                            << join_lines(shown);
  }
  std::set<std::vector<std::string>> page_words;
  for (const std::string& line : page) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    page_words.insert(words);
  }
  for (const StorageKind& kind : storage_kinds) {
    std::vector<std::string> words = {std::string(kind.cell),
                                      std::string(latch_type(kind.pragma))};
    std::istringstream pins{std::string(kind.pins)};
    for (std::string w; pins >> w;) words.push_back(w);
    EXPECT_TRUE(page_words.count(words))
        << "the page has no line \"" << kind.cell << "  "
        << latch_type(kind.pragma) << "  " << kind.pins << "\"";
  }
}

// The README's first command builds the two programs and no test: its
// configure step, run as written but into a scratch folder, makes a build
// that holds the translator and the checker, and no test or GoogleTest;
// then it builds them and runs the script that tries an example.
TEST(Readme, FirstCommandBuildsTheProgramsOnly) {
  const MarkedBlock* block = find_block("first run");
  ASSERT_NE(nullptr, block);
  ASSERT_EQ(1u, block->lines.size());
  std::vector<std::string> steps;
  std::string line = block->lines[0];
  for (std::size_t at; (at = line.find(" && ")) != std::string::npos;) {
    steps.push_back(line.substr(0, at));
    line.erase(0, at + 4);
  }
  steps.push_back(line);
  ASSERT_EQ(3u, steps.size());
  EXPECT_TRUE(starts_with(steps[1], "cmake --build build "));
  EXPECT_EQ("scripts/try-example.sh counter", steps[2]);
  EXPECT_TRUE(fs::exists(source_dir / "scripts/try-example.sh"));

  std::istringstream words(steps[0]);
  std::vector<std::string> configure;
  for (std::string w; words >> w;) configure.push_back(w);
  ASSERT_GE(configure.size(), 5u);
  ASSERT_EQ((std::vector<std::string>{"cmake", "-S", ".", "-B", "build"}),
            std::vector<std::string>(configure.begin(), configure.begin() + 5));
  ScratchDir dir;
  configure[2] = source_dir.string();
  configure[4] = dir.path() + "/build";
  const ToolRun configured = run_tool(configure, dir.path());
  ASSERT_EQ(0, configured.status) << configured.output;
  const ToolRun targets =
      run_tool({"cmake", "--build", dir.path() + "/build", "--target", "help"},
               dir.path());
  ASSERT_EQ(0, targets.status) << targets.output;
  EXPECT_NE(std::string::npos, targets.output.find("... kestrane\n"));
  EXPECT_NE(std::string::npos, targets.output.find("... kestrane-check\n"));
  EXPECT_NE(std::string::npos, targets.output.find("... kestrane-export\n"));
  EXPECT_EQ(std::string::npos, targets.output.find("_test"));
  EXPECT_EQ(std::string::npos, targets.output.find("gtest"));
  const std::string cache =
      e2e::read_file(dir.path() + "/build/CMakeCache.txt");
  EXPECT_EQ(std::string::npos, cache.find("GTest_DIR"))
      << "GoogleTest looked for";
}

// The README's makefile checks, then translates, and leaves nothing of a
// design that fails.
TEST(Readme, MakefileChecksTranslatesAndKeepsNoFailedOutput) {
  if (!find_make()) GTEST_SKIP() << "make is not installed";
  ScratchDir dir;
  // The design and its index, without the netlist shipped beside them.
  for (const char* name : {"seg7.txt", "topent.idx"})
    dir.write(name,
              e2e::read_file(
                  (fs::path(KESTRANE_EXAMPLES_DIR) / "seg7" / name).string()));
  dir.write("Makefile", join_lines(makefile_lines()));
  dir.write("bad.txt", "y = a\n");
  const std::string path =
      fs::path(KESTRANE_BINARY).parent_path().string() + ":" +
      fs::path(KESTRANE_CHECK_BINARY).parent_path().string() + ":/usr/bin:/bin";
  const ToolRun made = run_tool(
      {"/usr/bin/env", "PATH=" + path, "make", "-s", "seg7.blif"}, dir.path());
  ASSERT_EQ(0, made.status) << made.output;
  EXPECT_EQ(shipped_text("seg7"), dir.read("seg7.blif").value_or(""));
  const ToolRun failed = run_tool(
      {"/usr/bin/env", "PATH=" + path, "make", "-s", "bad.blif"}, dir.path());
  EXPECT_NE(0, failed.status);
  EXPECT_NE(std::string::npos, failed.output.find("bad.txt:1:6: error:"))
      << failed.output;
  EXPECT_FALSE(dir.read("bad.blif").has_value());
}

// A folder laid out as the top of a built source tree: the examples, the
// cells and the scripts of this one, and the programs under test where the
// build puts them.
class SourceTop {
 public:
  SourceTop() {
    const fs::path top = path();
    fs::create_directories(top / "build/src/driver");
    fs::create_directories(top / "build/src/checker");
    fs::create_directories(top / "build/src/export");
    fs::create_symlink(KESTRANE_BINARY, top / "build/src/driver/kestrane");
    fs::create_symlink(KESTRANE_CHECK_BINARY,
                       top / "build/src/checker/kestrane-check");
    fs::create_symlink(KESTRANE_EXPORT_BINARY,
                       top / "build/src/export/kestrane-export");
    fs::create_symlink(source_dir / "cells", top / "cells");
    fs::create_symlink(source_dir / "scripts", top / "scripts");
    // Copies, not links: what a recipe copies must not lead back here.
    fs::copy(KESTRANE_EXAMPLES_DIR, top / "examples",
             fs::copy_options::recursive);
    fs::create_directories(path() + "/tmp");
  }
  std::string path() const { return dir_.path() + "/top"; }
  // The folder where mktemp makes $work.
  std::string tmp() const { return path() + "/tmp"; }
  // A place for files of the test's own, outside the tree.
  std::string outside() const { return dir_.path(); }

 private:
  ScratchDir dir_;
};

// The first command's script says which program printed what, also when
// the checker finds something.
TEST(Readme, FirstRunNamesTheProgramOfEachPart) {
  SourceTop top;
  fs::create_directories(top.path() + "/examples/bare");
  std::ofstream(top.path() + "/examples/bare/bare.txt") << "y = a;\n";
  const std::string counter = "counter";
  const ToolRun tried =
      run_tool({"bash", "scripts/try-example.sh", counter}, top.path());
  ASSERT_EQ(0, tried.status) << tried.output;
  EXPECT_EQ(
      "---- kestrane-check counter.txt (the design checker's report):\n"
      "(kestrane-check found nothing to report)\n"
      "---- kestrane counter.txt counter.blif (the translator's messages):\n"
      "Skanowanie rozpoczete...\n"
      "Przeklad zakonczony pomyslnie.\n"
      "Kod wynikowy umieszczono w pliku counter.blif\n"
      "---- counter.blif (the netlist):\n" +
          shipped_text(counter) + "\n",
      tried.output);
  const ToolRun bare =
      run_tool({"bash", "scripts/try-example.sh", "bare"}, top.path());
  ASSERT_EQ(0, bare.status) << bare.output;
  const std::vector<std::string> lines = split_lines(bare.output);
  ASSERT_GE(lines.size(), 5u) << bare.output;
  EXPECT_EQ("---- kestrane-check bare.txt (the design checker's report):",
            lines[0]);
  EXPECT_TRUE(starts_with(lines[1], "bare.txt:1:1: warning: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("[no-index]")) << lines[1];
  EXPECT_EQ("(kestrane-check exit status 1)", lines[2]);
  EXPECT_EQ("---- kestrane bare.txt bare.blif (the translator's messages):",
            lines[3]);
}

// No recipe edits a netlist before a tool reads it: no grep, no sed, and no
// netlist put together by hand; the export gives each tool what it reads.
TEST(Readme, NoRecipeEditsANetlist) {
  static const std::regex edit(R"((^|[|;&({ ])(grep|sed|awk)\s|\{ *cat )");
  for (const Recipe& r : recipes())
    for (const std::string& line : recipe_block(r.name).lines)
      EXPECT_FALSE(std::regex_search(line, edit)) << r.name << ": " << line;
}

// The setup and every recipe, in the order of the README, pasted into one
// fresh shell that stops at the first failing command, at the top of a
// built tree: all of them run, and say what the README says they say.
TEST(Readme, SetupAndRecipesRunAsPastedInOneShell) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  if (!find_dot()) GTEST_SKIP() << "Graphviz is not installed";
  if (!find_iverilog() || !find_vvp())
    GTEST_SKIP() << "Icarus Verilog is not installed";
  if (!find_verilator()) GTEST_SKIP() << "Verilator is not installed";
  if (!find_make()) GTEST_SKIP() << "make is not installed";
  std::string session;
  int pasted = 0;
  for (const MarkedBlock& b : marked_blocks()) {
    if (b.what == "setup") {
      EXPECT_EQ(0, pasted) << "the setup comes after a recipe";
      session += join_lines(b.lines);
    } else if (starts_with(b.what, "recipe ")) {
      session += join_lines(b.lines);
      ++pasted;
    }
  }
  ASSERT_EQ(recipes().size(), static_cast<std::size_t>(pasted));
  session = replace_all(session, "berkeley-abc", *abc);
  SourceTop top;
  const std::string script = top.outside() + "/session.sh";
  std::ofstream(script) << session;
  const ToolRun run =
      run_tool({"/usr/bin/env", "TMPDIR=" + top.tmp(), "bash", "-e", script},
               top.path());
  ASSERT_EQ(0, run.status) << session << "\n" << run.output;
  const std::vector<std::string> lines = tool_lines(run);
  auto count = [&](const std::string& text) {
    return std::count(lines.begin(), lines.end(), text);
  };
  EXPECT_EQ(1, count("new.blif is counter.blif")) << run.output;
  EXPECT_EQ(1, count("kestrane counter.txt counter.blif")) << run.output;
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return starts_with(line,
                                                  "Networks are equivalent");
                             }))
      << run.output;
  EXPECT_EQ(1, count("Hierarchy reader flattened 4 instances of logic boxes "
                     "and left 0 black boxes."))
      << run.output;
  // Icarus Verilog and Verilator count alike.
  EXPECT_EQ(2, count("15 edges: q = 15, tc = 1")) << run.output;
  EXPECT_EQ(2, count("16 edges: q = 0, tc = 0")) << run.output;
  // The drawing that the Yosys recipe makes, in the folder it went to.
  int drawings = 0;
  for (const auto& work : fs::directory_iterator(top.tmp()))
    drawings += fs::exists(work.path() / "counter" / "counter.svg");
  EXPECT_EQ(1, drawings);
}

// The README's index examples give the headers shown beside them, byte for
// byte: each header line is shown with a '$' at its end, as cat -A does.
TEST(Readme, EachIndexGivesTheHeaderShown) {
  int examples = 0;
  for (const MarkedBlock& b : marked_blocks()) {
    if (!starts_with(b.what, "index ")) continue;
    ++examples;
    const std::string name = b.what.substr(6);
    const MarkedBlock* header = find_block("header " + name);
    ASSERT_NE(nullptr, header) << "no header shown for index " << name;
    std::string expected;
    for (const std::string& line : header->lines) {
      ASSERT_TRUE(line.ends_with("$")) << name << ": " << line;
      expected += line.substr(0, line.size() - 1) + "\n";
    }
    e2e::Run run;
    run.args = {"x.txt", "x.blif"};
    run.files = {{"x.txt", ""}, {"topent.idx", join_lines(b.lines)}};
    run.read_back = {"x.blif"};
    const e2e::Result r = e2e::run_kestrane(run);
    ASSERT_EQ(0, r.status) << name << ": " << r.out;
    // An empty design: the header, the empty clock section, no body.
    EXPECT_EQ(expected + "\n\n\n.end", r.files.at("x.blif").value_or(""))
        << "index " << name;
  }
  EXPECT_GE(examples, 5);
  for (const MarkedBlock& b : marked_blocks()) {
    if (!starts_with(b.what, "header ")) continue;
    EXPECT_NE(nullptr, find_block("index " + b.what.substr(7))) << b.what;
  }
}

// The README's readings of a body are cellgen's, as the man page lists
// them.
TEST(Readme, ReadingsAreTheBodiesReadAsRoles) {
  int readings = 0;
  for (const MarkedBlock& b : marked_blocks()) {
    if (!starts_with(b.what, "reading ")) continue;
    ++readings;
    const std::string cell = b.what.substr(8);
    std::size_t k = 0;
    while (k < storage_kinds.size() && storage_kinds[k].cell != cell) ++k;
    ASSERT_LT(k, storage_kinds.size()) << cell;
    EXPECT_EQ(cells::body_reading(k), b.lines) << cell;
  }
  EXPECT_GT(readings, 0);
}

// Each storage statement of the README is one storage element of its kind
// to the translator, whose .subckt line the README shows, and the checker
// finds nothing in it once an index gives its ports.
TEST(Readme, StorageStatementsAreTakenAsWritten) {
  const std::string readme =
      e2e::read_file((source_dir / "README.md").string());
  int statements = 0;
  for (const MarkedBlock& b : marked_blocks()) {
    if (!starts_with(b.what, "statement ")) continue;
    ++statements;
    const std::string cell = b.what.substr(10);
    auto kind =
        std::find_if(storage_kinds.begin(), storage_kinds.end(),
                     [&](const StorageKind& k) { return k.cell == cell; });
    ASSERT_NE(storage_kinds.end(), kind) << cell;
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ("--" + std::string(kind->pragma), b.lines[0]);
    e2e::Run run;
    run.args = {"in.txt", "out.blif"};
    run.files = {{"in.txt", join_lines(b.lines)}};
    run.read_back = {"out.blif"};
    const e2e::Result r = e2e::run_kestrane(run);
    ASSERT_EQ(0, r.status) << cell << ": " << r.out;
    const Blif netlist = read_blif(r.files.at("out.blif").value_or(""));
    ASSERT_EQ(1u, netlist.subckts.size()) << cell;
    EXPECT_TRUE(netlist.covers.empty()) << cell;
    const Subckt& element = netlist.subckts[0];
    EXPECT_EQ(cell, element.cell);
    // The line as written, and the signals on its pins.
    const std::string line = element.line.substr(0, element.line.find('\n'));
    std::vector<std::string> inputs;
    std::string output;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      const std::string signal = w.substr(eq + 1);
      if (w.substr(0, eq) == "q")
        output = signal;
      else if (std::find(inputs.begin(), inputs.end(), signal) == inputs.end())
        inputs.push_back(signal);
    }
    EXPECT_NE(std::string::npos, readme.find("`" + line + "`"))
        << "the README should say that the statement becomes `" << line << "`";

    std::string index = "entity in\ninput ";
    for (std::size_t i = 0; i < inputs.size(); ++i)
      index += inputs[i] + (i + 1 < inputs.size() ? ", " : "\n");
    e2e::Run check = run;
    check.program = KESTRANE_CHECK_BINARY;
    check.args = {"in.txt"};
    check.files["topent.idx"] = index + "output " + output + "\n";
    check.read_back = {};
    const e2e::Result checked = e2e::run_kestrane(check);
    EXPECT_EQ(0, checked.status) << cell;
    EXPECT_EQ("", checked.out + checked.err) << cell;
  }
  EXPECT_GT(statements, 0);
}

}  // namespace
}  // namespace kestrane::interop
