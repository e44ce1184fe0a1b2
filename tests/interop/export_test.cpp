// kestrane-export's files as the tools read them: the Verilog export
// simulates step by step as the source does, in Icarus Verilog, with the
// shipped cells; Verilator's lint finds nothing in it; Yosys reads the
// self-contained BLIF, and ABC proves it equal to the translator's netlist.
// A spoiled export is caught.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "random_design.h"
#include "reference.h"
#include "sequential.h"
#include "tools.h"
#include "translate.h"

namespace kestrane::interop {
namespace {

const std::string cells_file = KESTRANE_CELLS_VERILOG;

// The export of a design translated as NAME.txt beside its index.
std::string exported(const std::string& name, const std::string& source,
                     const std::string& entity_index,
                     std::vector<std::string> options) {
  e2e::Run run;
  run.program = KESTRANE_EXPORT_BINARY;
  run.files = {{name + ".txt", source}, {"topent.idx", entity_index}};
  options.push_back(name + ".txt");
  options.push_back("out");
  run.args = options;
  run.read_back = {"out"};
  const e2e::Result r = e2e::run_kestrane(run);
  if (r.status != 0 || !r.files.at("out"))
    throw std::runtime_error(name + ": kestrane-export gave status " +
                             std::to_string(r.status) + "\n" + r.err);
  return *r.files.at("out");
}

// A port as the export declares it, and the names of its bits in the
// netlist.
struct Declared {
  bool input = false;
  std::string verilog;            // as it stands in the port list
  std::vector<std::string> bits;  // low to high
  std::int64_t low = 0;
};

std::vector<Declared> declared_ports(const std::string& verilog) {
  static const std::regex declaration(
      R"(  (input|output)( \[(-?\d+):(-?\d+)\])? (\\\S+ |[A-Za-z_][A-Za-z0-9_$]*);)");
  std::vector<Declared> ports;
  std::istringstream in(verilog);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, declaration)) continue;
    Declared d;
    d.input = m[1] == "input";
    d.verilog = m[5];
    const std::string name = d.verilog[0] == '\\'
                                 ? d.verilog.substr(1, d.verilog.size() - 2)
                                 : d.verilog;
    if (m[2].matched) {
      const std::int64_t high = std::stoll(m[3]);
      d.low = std::stoll(m[4]);
      for (std::int64_t i = d.low; i <= high; ++i)
        d.bits.push_back(name + "(" + std::to_string(i) + ")");
    } else {
      d.bits.push_back(name);
    }
    ports.push_back(d);
  }
  return ports;
}

// The export renamed designN's part, with a module designN(in, out) that
// connects each bit of the ports' inputs and outputs by its name.
std::string bench_module(const std::string& verilog, const Ports& ports,
                         std::size_t n) {
  const std::string inner = "exported" + std::to_string(n);
  const std::size_t head = verilog.find("\nmodule ") + 1;
  const std::size_t open = verilog.find('(', head);
  std::string text =
      verilog.substr(0, head) + "module " + inner + verilog.substr(open);
  std::string wrapper =
      "module design" + std::to_string(n) + "(in, out);\n  input [" +
      std::to_string(ports.inputs.size() - 1) + ":0] in;\n  output [" +
      std::to_string(ports.outputs.size() - 1) + ":0] out;\n";
  std::string connections;
  std::size_t k = 0;
  for (const Declared& d : declared_ports(verilog)) {
    const std::string wire = "p" + std::to_string(k++);
    wrapper +=
        "  wire [" + std::to_string(d.bits.size() - 1) + ":0] " + wire + ";\n";
    for (std::size_t b = 0; b < d.bits.size(); ++b) {
      const auto& list = d.input ? ports.inputs : ports.outputs;
      const auto at = std::find(list.begin(), list.end(), d.bits[b]);
      if (at == list.end())
        throw std::runtime_error("no port " + d.bits[b] + " in the index");
      const std::string j = std::to_string(at - list.begin());
      const std::string bit = wire + "[" + std::to_string(b) + "]";
      wrapper += d.input ? "  assign " + bit + " = in[" + j + "];\n"
                         : "  assign out[" + j + "] = " + bit + ";\n";
    }
    connections += (connections.empty() ? "" : ", ") + std::string(".") +
                   d.verilog + "(" + wire + ")";
  }
  wrapper += "  " + inner + " u(" + connections + ");\nendmodule\n";
  return text + wrapper;
}

struct Case {
  std::string name;
  std::string source;
  std::string entity_index;
  Ports ports;
  Walk walk;
  Trace want;
  std::string verilog;
};

Case prepared(const std::string& name, const std::string& source,
              const std::string& entity_index, std::size_t steps,
              std::uint32_t seed) {
  const Design design = read_design(source);
  Case c{name,
         source,
         entity_index,
         read_entity_index(entity_index),
         {},
         {},
         exported(name, source, entity_index, {})};
  c.walk = random_walk(c.ports.inputs.size(),
                       set_and_reset_inputs(design, c.ports), steps, seed);
  c.want = source_trace(design, c.ports, c.walk);
  return c;
}

// Where each case's export first departs from its source, empty where it
// does not, or nothing when Icarus Verilog is missing.
std::optional<std::vector<std::string>> differences(
    const std::vector<Case>& cases, Simulator simulator = Simulator::icarus) {
  std::string designs;
  std::vector<NetlistRun> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    designs += bench_module(cases[i].verilog, cases[i].ports, i);
    runs.push_back({"", cases[i].ports, cases[i].walk});
  }
  auto traces = module_traces(designs, runs, cells_file, simulator);
  if (!traces) return std::nullopt;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < cases.size(); ++i)
    found.push_back(first_difference(cases[i].want, (*traces)[i],
                                     cases[i].ports, cases[i].walk));
  return found;
}

std::vector<Case> storage_examples() {
  std::vector<Case> cases;
  for (const std::string& name : example_names(true)) {
    Example ex = example(name);
    cases.push_back(prepared(name, ex.source, ex.entity_index, 4000, 23));
  }
  return cases;
}

std::vector<Case> random_storage_designs() {
  std::vector<Case> cases;
  for (std::uint32_t seed = 0; seed < 4 * storage_kind_count; ++seed) {
    GeneratedDesign g =
        random_sequential_design(seed, seed % storage_kind_count);
    cases.push_back(prepared("seq" + std::to_string(seed), g.source,
                             g.entity_index, 1000, seed));
  }
  return cases;
}

TEST(ExportProof, ExamplesRunAsTheirSourceInIcarus) {
  const std::vector<Case> cases = storage_examples();
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ("", (*found)[i]) << cases[i].name;
}

// Four designs for each kind, which comes first in its design.
TEST(ExportProof, RandomDesignsRunAsTheirSourceInIcarus) {
  const std::vector<Case> cases = random_storage_designs();
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ("", (*found)[i]) << cases[i].name;
}

// The same examples and random designs compiled by Verilator, in one
// build.
TEST(ExportProofVerilator, EverythingRunsAsItsSource) {
  if (!find_verilator()) GTEST_SKIP() << "Verilator is not installed";
  std::vector<Case> cases = storage_examples();
  for (Case& c : random_storage_designs()) cases.push_back(std::move(c));
  auto found = differences(cases, Simulator::verilator);
  ASSERT_TRUE(found);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ("", (*found)[i]) << cases[i].name;
}

// An export with the bits of a bus in the wrong order, or with a wrong
// cell, departs from its source.
TEST(ExportProof, SpoiledExportsAreCaught) {
  Example ex = example("counter");
  Case good = prepared("counter", ex.source, ex.entity_index, 400, 5);
  const struct {
    const char* what;
    std::string from, to;
  } spoils[] = {
      {"bus bits reversed", "output [3:0] q;", "output [0:3] q;"},
      {"a falling edge for a rising one", "  FF_re ", "  FF_fe "},
      {"two bits swapped", ".q(q[1])", ".q(q[2])"},
  };
  std::vector<Case> cases = {good};
  for (const auto& s : spoils) {
    Case c = good;
    const std::size_t at = c.verilog.find(s.from);
    ASSERT_NE(at, std::string::npos) << s.what;
    c.verilog.replace(at, s.from.size(), s.to);
    if (std::string(s.what) == "two bits swapped") {
      const std::size_t other = c.verilog.find(".q(q[2])", at + 1);
      ASSERT_NE(other, std::string::npos);
      c.verilog.replace(other, 8, ".q(q[1])");
    }
    cases.push_back(c);
  }
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  EXPECT_EQ("", (*found)[0]);
  for (std::size_t i = 1; i < cases.size(); ++i)
    EXPECT_NE("", (*found)[i]) << spoils[i - 1].what;
}

// Every example's export and the random designs', cells included, as
// Verilator's lint reads them with all its warnings.
TEST(ExportLint, VerilatorFindsNothing) {
  auto verilator = find_verilator();
  if (!verilator) GTEST_SKIP() << "Verilator is not installed";
  std::vector<std::pair<std::string, std::string>> designs;
  for (bool storage : {true, false})
    for (const std::string& name : example_names(storage)) {
      Example ex = example(name);
      designs.emplace_back(
          name, exported(name, ex.source, ex.entity_index, {"--cells"}));
    }
  for (std::uint32_t seed = 0; seed < 2 * storage_kind_count; ++seed) {
    GeneratedDesign g =
        random_sequential_design(seed, seed % storage_kind_count);
    designs.emplace_back(
        "seq" + std::to_string(seed),
        exported("seq", g.source, g.entity_index, {"--cells"}));
  }
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    GeneratedDesign g = random_design(seed);
    designs.emplace_back("comb" + std::to_string(seed),
                         exported("comb", g.source, g.entity_index, {}));
  }
  for (const auto& [name, verilog] : designs) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    // Verilator wants the file named as its first module.
    const std::size_t head = verilog.find("\nmodule ") + 8;
    const std::string module =
        verilog.substr(head, verilog.find('(', head) - head);
    dir.write(module + ".v", verilog);
    ToolRun run = run_tool({*verilator, "--lint-only", "-Wall", module + ".v"},
                           dir.path());
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ("", run.output);
  }
}

// Yosys reads the self-contained BLIF of every example and of random
// designs as it is, and ABC
// proves it equal to the translator's netlist on the combinational
// examples and random designs.
TEST(ExportBlif, YosysReadsEveryExample) {
  auto yosys = find_yosys();
  if (!yosys) GTEST_SKIP() << "Yosys is not installed";
  for (bool storage : {true, false})
    for (const std::string& name : example_names(storage)) {
      SCOPED_TRACE(name);
      Example ex = example(name);
      const YosysStats stats = yosys_read(
          *yosys, exported(name, ex.source, ex.entity_index, {"--to", "blif"}));
      EXPECT_EQ("", stats.problems);
      EXPECT_EQ(name, stats.module.substr(0, name.size()));
    }
  // Two random designs of each kind, whose cells are all the library's.
  for (std::uint32_t seed = 0; seed < 2 * storage_kind_count; ++seed) {
    SCOPED_TRACE("seq" + std::to_string(seed));
    GeneratedDesign g =
        random_sequential_design(seed, seed % storage_kind_count);
    const YosysStats stats = yosys_read(
        *yosys, exported("seq", g.source, g.entity_index, {"--to", "blif"}));
    EXPECT_EQ("", stats.problems);
  }
}

TEST(ExportBlif, AbcProvesItEqualToTheNetlist) {
  auto abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  std::vector<std::pair<std::string, Example>> designs;
  for (const std::string& name : example_names(false))
    designs.emplace_back(name, example(name));
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    GeneratedDesign g = random_design(seed);
    designs.emplace_back("comb" + std::to_string(seed),
                         Example{"comb", g.source, g.entity_index});
  }
  for (const auto& [name, ex] : designs) {
    SCOPED_TRACE(name);
    Translation t = translate(ex.name, ex.source, ex.entity_index);
    ASSERT_TRUE(t.ok) << t.report;
    ScratchDir dir;
    dir.write("netlist.blif", t.blif);
    dir.write("export.blif",
              exported(ex.name, ex.source, ex.entity_index, {"--to", "blif"}));
    ToolRun run =
        run_tool({*abc, "-c", "cec export.blif netlist.blif"}, dir.path());
    EXPECT_NE(std::string::npos, run.output.find("Networks are equivalent"))
        << run.output;
  }
}

}  // namespace
}  // namespace kestrane::interop
