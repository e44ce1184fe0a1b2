// The shipped cell library is the generator's output, and each model
// behaves as its kind's equations: the body simulated as logic
// (body_simulation.h) against the Verilog model in Icarus Verilog, the
// model as Yosys synthesises it, and the BLIF model where the behaviour
// table calls it exact, step by step on a long random stimulus with one
// input change at a time. Spoiled models must be told apart.
#include "cells.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "body_simulation.h"
#include "cell_behaviour.h"
#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "tools.h"

namespace kestrane::interop {
namespace {

namespace fs = std::filesystem;

constexpr int steps = 4000;

std::string read_source(const fs::path& relative) {
  return e2e::read_file((fs::path(KESTRANE_SOURCE_DIR) / relative).string());
}

std::string cell_name(std::size_t k) {
  return std::string(storage_kinds[k].cell);
}

const Stimulus& stimulus(std::size_t k) {
  static const std::vector<Stimulus> all = [] {
    std::vector<Stimulus> s;
    for (std::size_t k = 0; k < storage_kinds.size(); ++k)
      s.push_back(random_stimulus(k, steps, 2300u + static_cast<unsigned>(k)));
    return s;
  }();
  return all[k];
}

const std::string& reference(std::size_t k) {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> traces;
    for (std::size_t k = 0; k < storage_kinds.size(); ++k)
      traces.push_back(reference_trace(k, stimulus(k)));
    return traces;
  }();
  return all[k];
}

// Where a trace first departs from the one wanted, with the inputs there.
std::string first_departure(std::size_t k, const std::string& want,
                            const std::string& trace) {
  std::size_t at = 0;
  while (at < want.size() && at < trace.size() && want[at] == trace[at]) ++at;
  if (at == want.size() && trace.size() == want.size()) return "";
  const Stimulus& s = stimulus(k);
  std::ostringstream out;
  out << cell_name(k) << " departs at step " << at << ":";
  std::vector<bool> values(s.pins.size(), false);
  for (std::size_t i = 0; i <= at && i < s.flips.size(); ++i) {
    const std::size_t pin = static_cast<std::size_t>(s.flips[i]);
    values[pin] = !values[pin];
    if (i + 4 < at) continue;
    out << "\n  step " << i << ":";
    for (std::size_t p = 0; p < s.pins.size(); ++p)
      out << " " << s.pins[p] << "=" << values[p];
    out << "  q " << want[i] << " want, " << (i < trace.size() ? trace[i] : '?')
        << " got";
  }
  return out.str();
}

// Where a trace first departs from the body's.
std::string first_difference(std::size_t k, const std::string& trace) {
  return first_departure(k, reference(k), trace);
}

// A model under test in a bench: the kind whose stimulus it gets and the
// module to instantiate.
struct Subject {
  std::size_t kind;
  std::string module;
};

// A testbench that applies each subject's stimulus, one input change a
// nanosecond, and prints "INDEX TRACE" per subject, where TRACE holds q
// after each step. The stimulus of subject i is in stim_i.mem.
std::string testbench(const std::vector<Subject>& subjects) {
  std::string decl, run;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    const std::size_t k = subjects[i].kind;
    const std::vector<std::string> pins = cells::cell_inputs(k);
    const std::string p = "s" + std::to_string(i) + "_";
    std::string connections, all;
    for (const std::string& pin : pins) {
      // Set at declaration, so that time 0 holds no edge from x.
      decl += "  reg " + p + pin + " = 1'b0;\n";
      connections += "." + pin + "(" + p + pin + "), ";
      all += (all.empty() ? "" : ", ") + p + pin;
    }
    decl += "  wire " + p + "q;\n";
    decl += "  reg [" + std::to_string(pins.size() - 1) + ":0] " + p +
            "stim [0:" + std::to_string(steps - 1) + "];\n";
    decl += "  " + subjects[i].module + " u" + std::to_string(i) + "(" +
            connections + ".q(" + p + "q));\n";
    run += "    $readmemb(\"stim_" + std::to_string(i) + ".mem\", " + p +
           "stim);\n";
    run += "    $write(\"" + std::to_string(i) + " \");\n";
    run +=
        "    for (i = 0; i < " + std::to_string(steps) + "; i = i + 1) begin\n";
    run += "      {" + all + "} = " + p + "stim[i];\n";
    run += "      #1 $write(\"%b\", " + p + "q);\n    end\n";
    run += "    $write(\"\\n\");\n";
  }
  // A net that goes from x to 0 at time 0 makes a falling edge there: the
  // first change waits until that has passed with every input 0.
  return "module bench;\n  integer i;\n" + decl + "  initial begin\n    #1;\n" +
         run + "    $finish;\n  end\nendmodule\n";
}

// The input values after each step, first pin the highest bit.
std::string stimulus_file(const Stimulus& s) {
  std::string text;
  std::string values(s.pins.size(), '0');
  for (int flip : s.flips) {
    char& v = values[static_cast<std::size_t>(flip)];
    v = v == '0' ? '1' : '0';
    text += values + "\n";
  }
  return text;
}

// What a bench prints, run over the models, with the given files beside
// it; nothing when Icarus Verilog is missing. Throws when it fails.
std::optional<std::string> run_bench(
    const std::string& models, const std::string& bench,
    const std::map<std::string, std::string>& files = {}) {
  static const bool installed = [] {
    ToolRun run = run_tool({"iverilog", "-V"}, ".");
    return run.status == 0 || run.status == 1;
  }();
  if (!installed) return std::nullopt;
  ScratchDir dir;
  dir.write("models.v", models);
  dir.write("bench.v", bench);
  for (const auto& [name, text] : files) dir.write(name, text);
  ToolRun build = run_tool(
      {"iverilog", "-o", "bench.vvp", "-s", "bench", "models.v", "bench.v"},
      dir.path());
  if (build.status != 0 || !build.output.empty())
    throw std::runtime_error("iverilog:\n" + build.output);
  ToolRun run = run_tool({"vvp", "-n", "bench.vvp"}, dir.path());
  if (run.status != 0) throw std::runtime_error("vvp:\n" + run.output);
  return run.output;
}

// The trace of each subject, or nothing when Icarus Verilog is missing.
std::optional<std::vector<std::string>> simulate(
    const std::string& models, const std::vector<Subject>& subjects) {
  std::map<std::string, std::string> files;
  for (std::size_t i = 0; i < subjects.size(); ++i)
    files["stim_" + std::to_string(i) + ".mem"] =
        stimulus_file(stimulus(subjects[i].kind));
  std::optional<std::string> output =
      run_bench(models, testbench(subjects), files);
  if (!output) return std::nullopt;
  std::vector<std::string> traces(subjects.size());
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::size_t index = 0;
    std::string trace;
    if (words >> index >> trace && index < traces.size()) traces[index] = trace;
  }
  return traces;
}

std::vector<Subject> every_cell() {
  std::vector<Subject> subjects;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    subjects.push_back({k, cell_name(k)});
  return subjects;
}

// The first line where a shipped file differs from what cellgen writes.
std::string first_changed_line(const std::string& file,
                               const std::string& written) {
  std::istringstream a(read_source("cells/" + file)), b(written);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, x));
    const bool more_b = static_cast<bool>(std::getline(b, y));
    if (!more_a && !more_b) return "";
    if (x != y || more_a != more_b)
      return "cells/" + file + " line " + std::to_string(line) + " is \"" + x +
             "\" where cellgen writes \"" + y + "\"; copy the build's cells/" +
             file + " over it";
  }
}

TEST(Cells, ShippedFilesAreTheGeneratorsOutput) {
  EXPECT_EQ("", first_changed_line("latch.inc", cells::blif_library()));
  EXPECT_EQ("",
            first_changed_line("kestrane_cells.v", cells::verilog_library()));
}

TEST(Cells, EveryBodySettlesUnderItsReading) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    EXPECT_NO_THROW(reference(k)) << cell_name(k);
  // The reference itself must move: a q stuck at one value proves nothing.
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    EXPECT_NE(std::string::npos, reference(k).find('1')) << cell_name(k);
    EXPECT_NE(std::string::npos, reference(k).find('0')) << cell_name(k);
  }
}

TEST(Cells, VerilogModelsBehaveAsTheirEquations) {
  std::optional<std::vector<std::string>> traces =
      simulate(cells::verilog_library(), every_cell());
  if (!traces) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    EXPECT_EQ("", first_difference(k, (*traces)[k]));
}

// In a netlist a cell's inputs take their first values at time 0, as nets
// go from x to 0 or 1; that is no edge of the clock. Each cell starts with
// d = 1 and every other input 0, and q must be what the body gives then.
TEST(Cells, NoEdgeAtTimeZero) {
  std::string bench = "module bench;\n";
  std::string want;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const std::string p = "k" + std::to_string(k) + "_";
    std::string connections;
    for (const std::string& pin : cells::cell_inputs(k)) {
      // A net, as in a netlist, driven from its first value at time 0.
      bench +=
          "  wire " + p + pin + " = 1'b" + (pin == "d" ? "1" : "0") + ";\n";
      connections += "." + pin + "(" + p + pin + "), ";
    }
    bench += "  wire " + p + "q;\n  " + cell_name(k) + " u" +
             std::to_string(k) + "(" + connections + ".q(" + p + "q));\n";
    BodySimulation body(k);
    body.set("d", true);
    want += body.q() ? '1' : '0';
  }
  bench += "  initial begin\n    #1;\n";
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    bench += "    $write(\"%b\", k" + std::to_string(k) + "_q);\n";
  bench += "    $write(\"\\n\");\n  end\nendmodule\n";
  std::optional<std::string> got = run_bench(cells::verilog_library(), bench);
  if (!got) GTEST_SKIP() << "Icarus Verilog is not installed";
  EXPECT_EQ(want + "\n", *got);
}

// What a careless model would do, each the shipped text with one change.
struct Spoil {
  const char* cell;
  const char* what;
  const char* from;
  const char* to;
};

const Spoil spoils[] = {
    {"FF_re", "the wrong edge", "posedge c", "negedge c"},
    {"FF_CE_re", "the enable sampled at the edge of c",
     "wire g = c & ce;  // gated clock\n  always @(posedge g)\n    q <= d;",
     "always @(posedge c)\n    if (ce) q <= d;"},
    {"FF_CE_R_S_re", "reset over set",
     "if (s) q <= 1'b1;\n    else if (rr) q <= 1'b0;",
     "if (r) q <= 1'b0;\n    else if (s) q <= 1'b1;"},
    {"FF_R_S_fe", "set released leaves q at 1 under a held reset",
     "wire rr = r & ~s;", "wire rr = r;"},
    {"FF_S_re_R", "a reset that acts at the clock", "else q <= d;",
     "else q <= d & ~r;"},
    {"FF_re_R_S", "a reset that acts at the clock", "q <= s | d;",
     "q <= s | d & ~r;"},
    {"L_R_S_ah", "reset over d while open",
     "else if (c) q = d;\n    else if (r) q = 1'b0;",
     "else if (r) q = 1'b0;\n    else if (c) q = d;"},
    {"L_CE_al", "a gate of c & ce", "wire g = c | ce;", "wire g = c & ce;"},
    {"FF_CE_R_re_S", "the set through the gated clock", "(s & ~c)",
     "(s & ~(c & ce))"},
};

std::size_t kind_of(const std::string& cell) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    if (storage_kinds[k].cell == cell) return k;
  throw std::logic_error("no cell " + cell);
}

TEST(Cells, SpoiledVerilogModelsAreCaught) {
  std::string models;
  std::vector<Subject> subjects;
  for (const Spoil& spoil : spoils) {
    const std::size_t k = kind_of(spoil.cell);
    std::string text = cells::verilog_module(k);
    const std::size_t at = text.find(spoil.from);
    ASSERT_NE(std::string::npos, at) << spoil.cell << ": " << spoil.from;
    text.replace(at, std::string(spoil.from).size(), spoil.to);
    const std::string name =
        std::string(spoil.cell) + "_spoiled" + std::to_string(subjects.size());
    text.replace(text.find("module " + cell_name(k) + "("),
                 7 + cell_name(k).size(), "module " + name);
    models += text;
    subjects.push_back({k, name});
  }
  std::optional<std::vector<std::string>> traces = simulate(models, subjects);
  if (!traces) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < subjects.size(); ++i)
    EXPECT_NE("", first_difference(subjects[i].kind, (*traces)[i]))
        << spoils[i].cell << " with " << spoils[i].what << " went unseen";
}

// Yosys' synthesis of the library: what it prints and the netlist it
// writes back as Verilog.
struct Synthesis {
  std::string log;
  std::string verilog;
  std::map<std::string, std::map<std::string, int>> cells_by_module;
};

std::optional<Synthesis> synthesise() {
  if (!find_yosys()) return std::nullopt;
  ScratchDir dir;
  dir.write("cells.v", cells::verilog_library());
  ToolRun run = run_tool(
      {"yosys", "-p",
       "read_verilog cells.v; synth; stat; write_verilog -noattr synth.v"},
      dir.path());
  Synthesis s;
  s.log = run.output;
  if (run.status != 0) throw std::runtime_error("yosys:\n" + run.output);
  s.verilog = dir.read("synth.v").value_or("");
  // stat prints "=== MODULE ===" and then a line per cell type.
  static const std::regex module(R"(^=== (\S+) ===$)");
  static const std::regex cell(R"(^\s+(\$_\w+)\s+(\d+)$)");
  std::istringstream lines(run.output);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, module))
      current = m[1];
    else if (!current.empty() && std::regex_match(line, m, cell))
      s.cells_by_module[current][m[1]] = std::stoi(m[2]);
  }
  return s;
}

const std::optional<Synthesis>& synthesis() {
  static const std::optional<Synthesis> s = synthesise();
  return s;
}

TEST(Cells, YosysSynthesisesEachModelToItsStorage) {
  if (!synthesis()) GTEST_SKIP() << "Yosys is not installed";
  for (const std::string& line : message_lines(synthesis()->log)) {
    // A flip-flop with both asynchronous inputs takes a reset gated by the
    // set, which Yosys reports.
    if (line == "Warning: Complex async reset for dff `\\q'." ||
        std::regex_match(
            line, std::regex(R"(Warnings: \d+ unique messages?, \d+ total)")))
      continue;
    EXPECT_EQ(std::string::npos, line.find("ERROR")) << line;
    EXPECT_NE(0u, line.rfind("Warning", 0)) << line;
  }
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const auto found = synthesis()->cells_by_module.find(cell_name(k));
    ASSERT_NE(synthesis()->cells_by_module.end(), found) << cell_name(k);
    int flip_flops = 0, latches = 0;
    for (const auto& [type, count] : found->second) {
      if (type.rfind("$_DFF", 0) == 0) flip_flops += count;
      if (type.rfind("$_DLATCH", 0) == 0) latches += count;
    }
    const bool latch = storage_kinds[k].pragma.starts_with("latch(");
    const bool stages =
        std::string(storage_kinds[k].token).find("CE_R_C") != std::string::npos;
    // The pair whose set reaches the master on c is two latch stages.
    EXPECT_EQ(latch || stages ? 0 : 1, flip_flops) << cell_name(k);
    EXPECT_EQ(latch ? 1 : stages ? 2 : 0, latches) << cell_name(k);
  }
}

// The flip-flops as Yosys makes them. Its latches take an enable made of
// logic of the same pins as their data (c, s, r), and a zero-delay
// simulation lets the data change before the enable closes, so they are
// left out: the models above are their reference.
TEST(Cells, SynthesisedFlipFlopsBehaveAsTheirEquations) {
  if (!synthesis()) GTEST_SKIP() << "Yosys is not installed";
  std::vector<Subject> flip_flops;
  for (const Subject& s : every_cell()) {
    const auto& made = synthesis()->cells_by_module.at(s.module);
    if (std::none_of(made.begin(), made.end(), [](const auto& cell) {
          return cell.first.rfind("$_DLATCH", 0) == 0;
        }))
      flip_flops.push_back(s);
  }
  EXPECT_EQ(18u, flip_flops.size());
  std::optional<std::vector<std::string>> traces =
      simulate(synthesis()->verilog, flip_flops);
  if (!traces) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < flip_flops.size(); ++i)
    EXPECT_EQ("", first_difference(flip_flops[i].kind, (*traces)[i]));
}

// One model of latch.inc run as a simulator that honours each .latch type
// (re, fe: at the edge of its control; ah, al: while it is at level) sees
// it: covers to a fixed point after each input change.
class BlifCell {
 public:
  explicit BlifCell(const std::string& model) {
    std::istringstream lines(model);
    Cover* cover = nullptr;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      if (word == ".names") {
        covers_.emplace_back();
        cover = &covers_.back();
        for (std::string name; in >> name;) cover->names.push_back(id(name));
      } else if (word == ".latch") {
        std::string input, output, type, control;
        in >> input >> output >> type >> control;
        latch_ = {id(input), id(output), type, id(control)};
        cover = nullptr;
      } else if (word == ".inputs") {
        for (std::string name; in >> name;) id(name);
      } else if (cover && !word.empty() && word[0] != '.') {
        cover->rows.push_back(word);
      }
    }
    values_.assign(ids_.size(), false);
    settle();
  }

  void set(const std::string& pin, bool value) {
    const bool before = values_[latch_.control];
    values_[ids_.at(pin)] = value;
    settle();
    const bool now = values_[latch_.control];
    const std::string& t = latch_.type;
    if ((t == "re" && !before && now) || (t == "fe" && before && !now))
      values_[latch_.output] = values_[latch_.input];
    settle();
  }
  bool q() const { return values_[latch_.output]; }

 private:
  struct Cover {
    std::vector<std::size_t> names;  // inputs, then the output
    std::vector<std::string> rows;   // the input cube; every row gives 1
  };
  struct Latch {
    std::size_t input = 0, output = 0;
    std::string type;
    std::size_t control = 0;
  };

  std::size_t id(const std::string& name) {
    return ids_.try_emplace(name, ids_.size()).first->second;
  }

  void settle() {
    for (bool changed = true; changed;) {
      changed = false;
      auto put = [&](std::size_t signal, bool value) {
        if (values_[signal] != value) values_[signal] = value, changed = true;
      };
      for (const Cover& c : covers_) {
        bool value = false;
        for (const std::string& row : c.rows) {
          bool hit = true;
          for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] != '-' && (row[i] == '1') != values_[c.names[i]])
              hit = false;
          value = value || hit;
        }
        put(c.names.back(), value);
      }
      const bool open = values_[latch_.control];
      if ((latch_.type == "ah" && open) || (latch_.type == "al" && !open))
        put(latch_.output, values_[latch_.input]);
    }
  }

  std::map<std::string, std::size_t> ids_;
  std::vector<Cover> covers_;
  Latch latch_;
  std::vector<bool> values_;
};

TEST(Cells, BlifModelsAreExactWhereTheTableSaysSo) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    BlifCell cell(cells::blif_model(k));
    const std::string trace = trace_of(cell, stimulus(k));
    if (cells::blif_model_exact(k))
      EXPECT_EQ("", first_difference(k, trace));
    else
      EXPECT_NE("", first_difference(k, trace))
          << cell_name(k) << " is called inexact but matches";
  }
}

// The reading's model, with no change, is the body: it is what the
// changes below are applied to.
TEST(Cells, ReadingModelIsTheBody) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    ReadingModel model(k);
    EXPECT_EQ("", first_difference(k, trace_of(model, stimulus(k))));
  }
}

// The trace of the stimulus from the reading with the given changes.
std::string changed_trace(std::size_t k, const cells::BlifChanges& changes) {
  ReadingModel model(k, changes);
  return trace_of(model, stimulus(k));
}

// The changes one at a time, to take each out in turn.
std::vector<std::pair<const char*, bool cells::BlifChanges::*>> change_list() {
  using C = cells::BlifChanges;
  return {{"ce sampled at the edge of c", &C::ce_at_edge},
          {"ce not used", &C::ce_unused},
          {"s at the clock", &C::s_at_clock},
          {"s with d at the clock", &C::s_with_d},
          {"r at the clock", &C::r_at_clock}};
}

// Every row of the table: the BLIF model is the reading with the row's
// changes and no other, and each change the row states is needed. The
// pair whose set reaches the master has no reading with only some of its
// changes; it makes them all.
TEST(Cells, BlifModelsDifferOnlyAsTheTableSays) {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    BlifCell cell(cells::blif_model(k));
    const std::string blif = trace_of(cell, stimulus(k));
    const cells::BlifChanges changes = cells::blif_changes(k);
    EXPECT_EQ("", first_departure(k, changed_trace(k, changes), blif))
        << "(want: the reading with the row's changes, got: BLIF)";
    if (storage_readings[k].set == StorageAction::master_on_c) {
      EXPECT_TRUE(changes.ce_at_edge && changes.s_with_d && changes.r_at_clock)
          << cell_name(k);
      continue;
    }
    for (const auto& [what, change] : change_list()) {
      if (!(changes.*change)) continue;
      cells::BlifChanges fewer = changes;
      fewer.*change = false;
      EXPECT_NE(blif, changed_trace(k, fewer))
          << cell_name(k) << ": \"" << what << "\" makes no difference";
    }
  }
}

// What a careless BLIF model would do, each the generated text with one
// change.
const Spoil blif_spoils[] = {
    {"FF_CE_fe", "the enable dropped", ".latch held q fe c 0",
     ".latch d q fe c 0"},
    {"FF_CE_re_R_S", "the enable dropped", ".latch held q re c 0",
     ".latch sd q re c 0"},
    {"FF_R_S_fe", "the set dropped", "1-- 1\n-01 1\n", "-01 1\n"},
    {"FF_R_re_S", "the reset dropped", ".latch next q re c 0",
     ".latch sd q re c 0"},
    {"L_R_S_CE_ah", "the enable dropped", ".names s r held next",
     ".names s r d next"},
    {"FF_CE_R_fe_S", "the set dropped", ".names s d sd\n1- 1\n-1 1\n",
     ".names s d sd\n-1 1\n"},
    {"L_CE_al", "the enable dropped", ".latch held q al c 0",
     ".latch d q al c 0"},
};

TEST(Cells, SpoiledBlifModelsAreCaught) {
  for (const Spoil& spoil : blif_spoils) {
    const std::size_t k = kind_of(spoil.cell);
    std::string text = cells::blif_model(k);
    const std::size_t at = text.find(spoil.from);
    ASSERT_NE(std::string::npos, at) << spoil.cell << ": " << spoil.from;
    text.replace(at, std::string(spoil.from).size(), spoil.to);
    BlifCell cell(text);
    EXPECT_NE(changed_trace(k, cells::blif_changes(k)),
              trace_of(cell, stimulus(k)))
        << spoil.cell << " with " << spoil.what << " went unseen";
  }
}

// Walks kind k's random stimulus on its body: after each input change,
// step(in, pin, was_open, is_open, body) with the inputs now, the pin that
// changed and whether the gate was and is open; a step that gives false
// ends the walk.
template <class Step>
void walk_stimulus(std::size_t k, Step step) {
  const StorageReading& reading = storage_readings[k];
  BodySimulation body(k);
  const Stimulus& s = stimulus(k);
  std::map<std::string, bool> in;
  auto open = [&] {
    const bool g = reading.gate == StorageGate::c ? in["c"]
                   : reading.gate == StorageGate::c_and_ce
                       ? in["c"] && in["ce"]
                       : in["c"] || in["ce"];
    return reading.level == StorageLevel::high ? g : !g;
  };
  for (int flip : s.flips) {
    const std::string& pin = s.pins[static_cast<std::size_t>(flip)];
    const bool before = open();
    in[pin] = !in[pin];
    body.set(pin, in[pin]);
    if (!step(in, pin, before, open(), body)) return;
  }
}

// The table's column for s and r both 1 is what the body does: at every
// step of the stimulus where both are 1 (for a reset that never acts, at
// every such step that is an edge of the gate).
TEST(Cells, BothActiveIsWhatTheBodyDoes) {
  using B = cells::BothActive;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const B claim = cells::both_active(k);
    if (claim == B::no_pair) continue;
    int checked = 0;
    walk_stimulus(k, [&](std::map<std::string, bool>& in, const std::string&,
                         bool before, bool now, const BodySimulation& body) {
      if (!in["s"] || !in["r"]) return true;
      bool want = false;
      switch (claim) {
        case B::one:
        case B::one_no_reset:
          want = true;
          break;
        case B::zero:
          break;
        case B::zero_but_open_slave:
          want = in["c"] && !in["ce"];
          break;
        case B::one_at_clock:
          if (before || !now) return true;
          want = true;
          break;
        case B::no_pair:
          break;
      }
      ++checked;
      if (want == body.q()) return true;
      ADD_FAILURE() << cell_name(k) << " with s = r = 1, c = " << in["c"]
                    << ", ce = " << in["ce"] << ": q should be " << want;
      return false;
    });
    EXPECT_GT(checked, 10) << cell_name(k);
  }
}

// The table's column of what wins is what the body does, at every step of
// the stimulus where the column says what q must be.
TEST(Cells, WhatWinsIsWhatTheBodyDoes) {
  using W = cells::Wins;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const W claim = cells::wins(k);
    if (claim == W::no_pair) continue;
    int checked = 0;
    walk_stimulus(
        k, [&](std::map<std::string, bool>& in, const std::string& pin,
               bool before, bool now, const BodySimulation& body) {
          const bool edge = !before && now;
          const bool s = in["s"], r = in["r"], d = in["d"];
          int want = -1;  // the column says nothing of this step
          switch (claim) {
            case W::latch_set_d_reset:
              want = s ? 1 : now ? d : r ? 0 : -1;
              break;
            case W::set_reset_clock:
              want = s ? 1 : r ? 0 : -1;
              break;
            case W::set_clock:
              want = s ? 1 : edge ? d : -1;
              break;
            case W::reset_set_clock:
              want = r ? 0 : edge ? s || d : -1;
              break;
            case W::set_d_over_reset:
              want = edge ? s || d : -1;
              break;
            case W::reset_clock_master:
              want = r && !s ? 0 : -1;
              break;
            case W::no_pair:
              break;
          }
          if (want < 0) return true;
          ++checked;
          if ((want == 1) == body.q()) return true;
          ADD_FAILURE() << cell_name(k) << " after " << pin << " turned "
                        << in[pin] << ": q should be " << want;
          return false;
        });
    EXPECT_GT(checked, 100) << cell_name(k);
  }
}

}  // namespace
}  // namespace kestrane::interop
