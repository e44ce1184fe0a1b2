// The man page's guide to the kinds: each ready statement, pasted into a
// design with an index, translates to its cell with the statement's names
// on the pins and gives the checker nothing to say; the example of a
// tied-off pin translates; every generated block of the page is what its
// generator writes, and the synthesis table is what Yosys makes.
#include "guide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "cells.h"
#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "tools.h"

namespace kestrane::interop {
namespace {

// An index whose ports are the statement's pins.
std::string index_for(std::size_t k, const std::string& tied = "") {
  std::string inputs;
  for (const std::string& pin : cells::cell_inputs(k))
    if (pin != tied)
      inputs += (inputs.empty() ? "" : ", ") + cells::ready_name(pin);
  return "entity top\ninput " + inputs + "\noutput q\n";
}

// The netlist of a design with that index, or the run's messages.
std::string translated(const std::string& design, const std::string& index) {
  e2e::Run run;
  run.args = {"top.txt", "top.blif"};
  run.files = {{"top.txt", design}, {"topent.idx", index}};
  run.read_back = {"top.blif"};
  const e2e::Result result = e2e::run_kestrane(run);
  if (result.status != 0) return result.out + result.err;
  return result.files.at("top.blif").value_or("");
}

TEST(Guide, EveryReadyStatementTranslatesToItsCell) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const std::string line = ".subckt " + std::string(storage_kinds[k].cell) +
                             " " + cells::ready_connections(k) + "\n";
    EXPECT_NE(std::string::npos,
              translated(cells::ready_statement(k), index_for(k)).find(line))
        << cells::ready_statement(k) << "should give " << line;
  }
  // The names are those of the statement, not the pins'.
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    if (storage_kinds[k].token == "FLIP_FLOP_CE_R_C_LOW_S_D") {
      EXPECT_EQ("ce=en q=q s=set c=clk r=rst d=d", cells::ready_connections(k));
    }
  }
}

TEST(Guide, TiedOffPinTakesTheSignalOfAnEquation) {
  const std::size_t k = cells::tie_off_kind();
  const std::string netlist =
      translated(cells::tie_off_example(), index_for(k, "s"));
  EXPECT_NE(std::string::npos, netlist.find("  zero\n1 1\n")) << netlist;
  EXPECT_NE(std::string::npos,
            netlist.find(".subckt FF_R_S_re q=q s=zero d=d r=rst c=clk\n"))
      << netlist;
  // The constant itself is no name in a body.
  std::string constant = cells::tie_off_example();
  constant.replace(0, constant.find('\n') + 1, "");
  constant.replace(constant.find("zero"), 4, "0");
  EXPECT_NE(std::string::npos, translated(constant, index_for(k, "s"))
                                   .find("Przeklad przerwany z powodu bledu."));
}

// The checker is being reworked; a finding on a ready statement is its
// fault or the statement's, and shows here.
TEST(Guide, ReadyStatementsGiveTheCheckerNothingToSay) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    ScratchDir dir;
    dir.write("top.txt", cells::ready_statement(k));
    dir.write("topent.idx", index_for(k));
    const ToolRun run =
        run_tool({KESTRANE_CHECK_BINARY, "top.txt"}, dir.path());
    EXPECT_EQ(0, run.status) << storage_kinds[k].cell << ":\n" << run.output;
    EXPECT_EQ("", run.output) << storage_kinds[k].cell;
  }
  ScratchDir dir;
  dir.write("top.txt", cells::tie_off_example());
  dir.write("topent.idx", index_for(cells::tie_off_kind(), "s"));
  const ToolRun run = run_tool({KESTRANE_CHECK_BINARY, "top.txt"}, dir.path());
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ("", run.output) << cells::tie_off_example();
}

// The page's blocks between ".\" generated: NAME" and ".\" end of NAME".
std::map<std::string, std::string> generated_blocks() {
  const std::string page = e2e::read_file(KESTRANE_MAN_PAGE);
  static const std::regex start(R"(\.\\" generated: (.*)\n)");
  std::map<std::string, std::string> blocks;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), start);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const std::size_t from =
        static_cast<std::size_t>(it->position() + it->length());
    const std::size_t to = page.find(".\\\" end of " + name + "\n", from);
    blocks[name] =
        to == std::string::npos ? "<no end>" : page.substr(from, to - from);
  }
  return blocks;
}

TEST(Guide, ManPageBlocksAreWhatTheGeneratorsWrite) {
  const std::map<std::string, std::string> want = {
      {"pragma list", cells::pragma_list_roff()},
      {"pins of the cells", cells::cell_pin_list_roff()},
      {"behaviour", cells::behaviour_roff()},
      {"tie-off example", cells::tie_off_example_roff()},
      {"ready statements", cells::ready_statements_roff()},
  };
  std::map<std::string, std::string> found = generated_blocks();
  EXPECT_EQ(1u, found.erase("synthesis table"));
  // The cells shown as examples, each under its name.
  for (auto it = found.begin(); it != found.end();) {
    if (it->first.rfind("cell ", 0) != 0) {
      ++it;
      continue;
    }
    EXPECT_EQ(cells::cell_model_roff(it->first.substr(5)), it->second)
        << "kestrane.1's " << it->first << " is not the shipped model";
    EXPECT_NE("", it->second) << it->first;
    it = found.erase(it);
  }
  for (const auto& [name, text] : want)
    EXPECT_EQ(text, found[name])
        << "kestrane.1's block " << name
        << " is not the generator's: cmake --build build --target docs";
  EXPECT_EQ(want.size(), found.size());
}

// Each cell's model synthesised as the design by each flow, as the table
// was made: a Yosys run per cell and flow, four at a time, since the
// machine is shared.
TEST(Guide, SynthesisTableIsWhatYosysMakes) {
  if (!find_yosys()) GTEST_SKIP() << "Yosys is not installed";
  ScratchDir dir;
  dir.write("cells.v", cells::verilog_library());
  const std::size_t flows = cells::synthesis_flows().size();
  std::vector<std::vector<std::string>> rows(storage_kinds.size(),
                                             std::vector<std::string>(flows));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t job; (job = next++) < rows.size() * flows;) {
      const std::size_t k = job / flows, f = job % flows;
      rows[k][f] = cells::synthesis_summary(
          run_tool({"yosys", "-q", "-p",
                    cells::synthesis_script(k, cells::synthesis_flows()[f])},
                   dir.path())
              .output);
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back(work);
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(cells::synthesis_roff(rows), generated_blocks()["synthesis table"])
      << "cmake --build build --target docs-synthesis writes it again";
}

// The docs target's writer puts a spoiled block right, says which, and
// leaves files alone that are right.
TEST(Guide, DocgenRewritesOnlyTheBlocksThatChanged) {
  const std::filesystem::path source = KESTRANE_SOURCE_DIR;
  const std::string readme = e2e::read_file((source / "README.md").string());
  const std::string page = e2e::read_file(KESTRANE_MAN_PAGE);
  ScratchDir dir;
  std::string spoiled = readme;
  const std::size_t row = spoiled.find("| `--latch(C_low,D)` | `L_al` |");
  ASSERT_NE(std::string::npos, row);
  spoiled.replace(row + 28, 4, "L_xx");
  dir.write("README.md", spoiled);
  dir.write("kestrane.1", page);
  std::filesystem::create_directories(std::filesystem::path(dir.path()) /
                                      "cells");
  dir.write("cells/latch.inc", cells::blif_library());
  dir.write("cells/kestrane_cells.v", "");
  ToolRun run = run_tool({KESTRANE_DOCGEN_BINARY, "."}, dir.path());
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(
      "docgen: wrote README.md: pin table\n"
      "docgen: wrote cells/kestrane_cells.v\n",
      run.output);
  EXPECT_EQ(readme, dir.read("README.md").value_or(""));
  EXPECT_EQ(page, dir.read("kestrane.1").value_or(""));
  EXPECT_EQ(cells::verilog_library(),
            dir.read("cells/kestrane_cells.v").value_or(""));
  run = run_tool({KESTRANE_DOCGEN_BINARY, "."}, dir.path());
  EXPECT_EQ("docgen: every block is up to date\n", run.output);
}

}  // namespace
}  // namespace kestrane::interop
