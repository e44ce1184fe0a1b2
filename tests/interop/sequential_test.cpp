// Designs with latches and flip-flops translate faithfully: the source,
// read as logic, and the netlist, simulated with the shipped Verilog
// cells, give the same value on every output after every change of one
// input. Each test runs all its designs in one simulator run.
#include "sequential.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "random_design.h"
#include "translate.h"

namespace kestrane::interop {
namespace {

const std::string cells_file = KESTRANE_CELLS_VERILOG;

struct Case {
  std::string name;
  Design design;
  Ports ports;
  std::string blif;
  Walk walk;
  Trace want;
};

Case prepared(const std::string& name, const std::string& source,
              const std::string& entity_index, std::size_t steps,
              std::uint32_t seed) {
  Case c{name, read_design(source), read_entity_index(entity_index), {}, {},
         {}};
  Translation t = translate(name, source, entity_index);
  if (!t.ok) throw std::runtime_error(name + ": " + t.report);
  c.blif = t.blif;
  c.walk = random_walk(c.ports.inputs.size(),
                       set_and_reset_inputs(c.design, c.ports), steps, seed);
  c.want = source_trace(c.design, c.ports, c.walk);
  return c;
}

// Where each case's netlist first departs from its source, empty where it
// does not, or nothing when Icarus Verilog is missing.
std::optional<std::vector<std::string>> differences(
    const std::vector<Case>& cases) {
  std::vector<NetlistRun> runs;
  for (const Case& c : cases) runs.push_back({c.blif, c.ports, c.walk});
  auto traces = netlist_traces(runs, cells_file);
  if (!traces) return std::nullopt;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < cases.size(); ++i)
    found.push_back(first_difference(cases[i].want, (*traces)[i],
                                     cases[i].ports, cases[i].walk));
  return found;
}

TEST(SequentialProof, ExamplesRunAsTheirSource) {
  std::vector<Case> cases;
  for (const std::string& name : example_names(true)) {
    Example ex = example(name);
    cases.push_back(prepared(name, ex.source, ex.entity_index, 4000, 23));
  }
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ("", (*found)[i]) << cases[i].name;
}

// Twelve designs for each kind, which comes first in its design and is
// mixed with others there.
TEST(SequentialProof, RandomDesignsRunAsTheirSource) {
  std::vector<Case> cases;
  for (std::uint32_t seed = 0; seed < 12 * storage_kind_count; ++seed) {
    GeneratedDesign g =
        random_sequential_design(seed, seed % storage_kind_count);
    cases.push_back(prepared("seq" + std::to_string(seed), g.source,
                             g.entity_index, 1000, seed));
  }
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ("", (*found)[i]) << cases[i].name;
}

// The counter counts the rising edges of clk while en is 1; pre and clr
// set and clear the two upper bits at once.
TEST(SequentialProof, CounterCounts) {
  Example ex = example("counter");
  Design design = read_design(ex.source);
  Ports ports = read_entity_index(ex.entity_index);
  auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(
        std::find(ports.inputs.begin(), ports.inputs.end(), name) -
        ports.inputs.begin());
  };
  Walk walk = {at("en")};
  for (int edge = 0; edge < 20; ++edge) walk.insert(walk.end(), 2, at("clk"));
  walk.insert(walk.end(), {at("pre"), at("pre"), at("clr"), at("clr")});
  Trace want = source_trace(design, ports, walk);
  auto output = [&](const std::string& outputs, const std::string& name) {
    return outputs[static_cast<std::size_t>(
               std::find(ports.outputs.begin(), ports.outputs.end(), name) -
               ports.outputs.begin())] == '1';
  };
  auto count = [&](const std::string& outputs) {
    int q = 0;
    for (int bit = 0; bit < 4; ++bit)
      if (output(outputs, "q(" + std::to_string(bit) + ")")) q |= 1 << bit;
    return q;
  };
  for (int edge = 0; edge < 20; ++edge)
    EXPECT_EQ((edge + 1) % 16,
              count(want[static_cast<std::size_t>(2 + 2 * edge)]))
        << edge;
  for (std::size_t step = 0; step < want.size(); ++step)
    EXPECT_EQ(count(want[step]) == 15, output(want[step], "tc")) << step;
  EXPECT_EQ(12, count(want[42]));  // pre sets bits 2 and 3 of 4 at once
  EXPECT_EQ(0, count(want[44]));   // clr clears them again

  Translation t = translate("counter", ex.source, ex.entity_index);
  ASSERT_TRUE(t.ok) << t.report;
  auto traces = netlist_traces({{t.blif, ports, walk}}, cells_file);
  if (!traces) GTEST_SKIP() << "Icarus Verilog is not installed";
  EXPECT_EQ("", first_difference(want, (*traces)[0], ports, walk));
}

void collect(const Expr& e, std::set<std::string>& names, bool& grouped) {
  if (e.kind == Expr::Kind::name) names.insert(e.name);
  grouped = grouped || e.kind == Expr::Kind::group;
  for (const Expr& o : e.operands) collect(o, names, grouped);
}

// The random designs keep the rules that let the two sides agree step by
// step, and hold what the proof should meet: covers on control pins, data
// taken from flip-flops (their own outputs too), and the kind asked for.
TEST(RandomSequentialDesign, KeepsItsRulesAndMixesItsFeatures) {
  EXPECT_EQ(random_sequential_design(7, 3).source,
            random_sequential_design(7, 3).source);
  int control_covers = 0, own_outputs = 0, other_outputs = 0;
  for (std::uint32_t seed = 0; seed < 12 * storage_kind_count; ++seed) {
    GeneratedDesign g =
        random_sequential_design(seed, seed % storage_kind_count);
    Design design = read_design(g.source);
    Ports ports = read_entity_index(g.entity_index);
    std::set<std::string> inputs(ports.inputs.begin(), ports.inputs.end());
    std::map<std::string, const Equation*> equations;
    for (const Equation& e : design.equations) equations[e.output] = &e;
    ASSERT_FALSE(design.storage.empty());
    struct Statement {
      bool latch = false;
      std::set<std::string> controls;  // inputs of c, ce, s and r
      std::string d, q;
    };
    std::vector<Statement> statements;
    for (const StorageStatement& st : design.storage) {
      std::size_t k = 0;
      while (storage_kinds[k].pragma != st.kind->pragma) ++k;
      Statement s;
      s.latch = storage_readings[k].element == StorageElement::latch;
      for (const Pin& pin : st.kind->pins) {
        const std::string& name = st.names[pin.position - 1];
        if (reading_role(storage_readings[k], pin.position) != pin.name)
          continue;
        if (pin.name == "d" || pin.name == "q") {
          (pin.name == "d" ? s.d : s.q) = name;
          continue;
        }
        std::set<std::string> used{name};
        if (!inputs.count(name)) {
          ASSERT_TRUE(equations.count(name)) << seed << " " << name;
          bool grouped = false;
          used.clear();
          collect(equations[name]->value, used, grouped);
          EXPECT_FALSE(grouped) << seed << " " << name;
          ++control_covers;
        }
        for (const std::string& in : used) {
          EXPECT_TRUE(inputs.count(in)) << seed << " " << in;
          EXPECT_TRUE(s.controls.insert(in).second)
              << seed << ": " << in << " on two pins of one statement";
        }
      }
      if (s.q == g.first_output) {
        EXPECT_EQ(seed % storage_kind_count, k) << seed;
      }
      statements.push_back(s);
    }
    for (const Statement& s : statements) {
      std::set<std::string> used{s.d};
      bool grouped = false;
      if (equations.count(s.d)) collect(equations[s.d]->value, used, grouped);
      for (const Statement& t : statements) {
        if (!used.count(t.q)) continue;
        EXPECT_FALSE(t.latch) << seed << ": a latch output in " << s.d;
        bool shared = false;
        for (const std::string& in : t.controls) shared |= s.controls.count(in);
        if (&t == &s) {
          ++own_outputs;
        } else {
          ++other_outputs;
          EXPECT_FALSE(shared) << seed << ": " << t.q;
        }
      }
      for (const std::string& in : used)
        EXPECT_FALSE(s.controls.count(in)) << seed << ": " << in << " in d";
    }
  }
  EXPECT_GT(control_covers, 100);
  EXPECT_GT(own_outputs, 50);
  EXPECT_GT(other_outputs, 100);
}

// A netlist changed in one connection or one cell must not pass.
TEST(SequentialProof, SpoiledNetlistsAreCaught) {
  struct Spoil {
    const char* example;
    const char* what;
    const char* from;
    const char* to;
  };
  const Spoil spoils[] = {
      {"counter", "set and reset swapped", "s=pre d=n2 r=clr",
       "s=clr d=n2 r=pre"},
      {"counter", "a cell of another kind", "FF_R_S_re q=q(2)",
       "FF_re_R_S q=q(2)"},
      {"counter", "the clock on d", "FF_re q=q(1) d=n1", "FF_re q=q(1) d=clk"},
      {"counter", "the falling edge", "FF_CE_re c=clk", "FF_CE_fe c=clk"},
      {"portlatch", "a latch open at the other level", "L_CE_al c=le_n",
       "L_CE_ah c=le_n"},
      {"portlatch", "the gated clock first", "c=le_n ce=cs_n d=p(1) c=k1",
       "c=k1 ce=cs_n d=p(1) c=le_n"},
      {"traffic", "reset and data swapped", "d=n0 r=rst", "d=rst r=n0"},
  };
  std::vector<Case> cases;
  for (const Spoil& spoil : spoils) {
    Example ex = example(spoil.example);
    Case c = prepared(spoil.what, ex.source, ex.entity_index, 4000, 7);
    std::size_t at = c.blif.find(spoil.from);
    ASSERT_NE(std::string::npos, at) << spoil.from;
    c.blif.replace(at, std::string(spoil.from).size(), spoil.to);
    cases.push_back(std::move(c));
  }
  auto found = differences(cases);
  if (!found) GTEST_SKIP() << "Icarus Verilog is not installed";
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_NE("", (*found)[i]) << cases[i].name;
}

}  // namespace
}  // namespace kestrane::interop
