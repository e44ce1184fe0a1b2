// Netlists with storage elements: each statement is one .subckt line with
// the pins that its kind connects, ABC reads the netlist with a cell library
// and finds one latch per statement, Yosys counts one cell per statement.
// Run on the bundled designs that hold storage elements and on one design
// with a statement of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "blif.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "reference.h"
#include "storage_cells.h"
#include "tools.h"
#include "translate.h"

namespace kestrane::interop {
namespace {

// One statement of each of the 28 kinds, all on the clock clk, its body
// written as the kind's reading says. The names tell the pin they connect
// or the node they stand for.
Example every_kind() {
  Example ex{"every_kind", "-- One storage element of every kind.\n",
             "entity every_kind\n"};
  std::vector<std::string> inputs = {"clk"}, outputs;
  for (std::size_t k = 0; k < cell_kinds().size(); ++k) {
    const CellKind& kind = cell_kinds()[k];
    const StorageReading& reading = storage_readings[k];
    std::map<std::string_view, std::string> pins;  // role -> name
    for (const Pin& pin : kind.pins) {
      if (reading_role(reading, pin.position) != pin.name) continue;
      std::string name = pin.position == kind.clock
                             ? "clk"
                             : std::string(pin.name) + std::to_string(k);
      if (pin.position != kind.clock)
        (pin.name == "q" ? outputs : inputs).push_back(name);
      pins[pin.name] = name;
    }
    std::vector<std::string> names;
    for (int n = 1; n <= body_name_count(kind); ++n) {
      std::string_view role = reading_role(reading, n);
      int node = role_node(role);
      names.push_back(node
                          ? "u" + std::to_string(k) + "_" + std::to_string(node)
                          : pins.at(role));
    }
    ex.source += "--" + std::string(kind.pragma) + "\n";
    decode_body(kind.body, [&](const BodyItem& item) {
      ex.source += item.token == NAME
                       ? names[static_cast<std::size_t>(item.position - 1)]
                       : std::string(item.text);
      ex.source += item.token == ';' ? '\n' : ' ';
    });
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
      text += (i ? ", " : "") + names[i];
    return text;
  };
  ex.entity_index +=
      "input " + list(inputs) + "\noutput " + list(outputs) + "\n";
  return ex;
}

std::vector<std::string> design_names_with_storage() {
  std::vector<std::string> names = example_names(true);
  names.push_back("every_kind");
  return names;
}

Example design_named(const std::string& name) {
  return name == "every_kind" ? every_kind() : example(name);
}

class StorageDesign : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ex_ = design_named(GetParam());
    design_ = read_design(ex_.source);
    ports_ = read_entity_index(ex_.entity_index);
    Translation t = translate(ex_.name, ex_.source, ex_.entity_index);
    ASSERT_TRUE(t.ok) << t.report;
    blif_ = t.blif;
  }

  // Statements by cell name.
  std::map<std::string, int> statements_by_cell() const {
    std::map<std::string, int> counts;
    for (const StorageStatement& s : design_.storage)
      ++counts[std::string(s.kind->cell)];
    return counts;
  }

  Example ex_;
  Design design_;
  Ports ports_;
  std::string blif_;
};

TEST_P(StorageDesign, EachStatementIsOneCellWithItsPins) {
  Blif blif = read_blif(blif_);
  EXPECT_TRUE(blif.search_line);
  std::vector<std::string> want, got, clocks;
  for (const StorageStatement& s : design_.storage) {
    want.push_back(expected_subckt_line(s));
    if (std::find(clocks.begin(), clocks.end(), clock_name(s)) == clocks.end())
      clocks.push_back(clock_name(s));
  }
  for (const Subckt& s : blif.subckts) got.push_back(s.line);
  EXPECT_EQ(want, got);
  EXPECT_EQ(clocks, blif.clocks);
}

TEST_P(StorageDesign, AbcFindsOneLatchPerStatement) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  std::set<std::string> cells;
  for (const auto& [cell, count] : statements_by_cell()) cells.insert(cell);
  AbcStats stats = abc_read_with_cells(*abc, blif_ + shipped_cells(cells));
  int statements = static_cast<int>(design_.storage.size());
  EXPECT_EQ("", stats.unexpected) << stats.log;
  EXPECT_EQ(statements, stats.flattened) << stats.log;
  EXPECT_EQ(statements, stats.latches) << stats.log;
  EXPECT_EQ(static_cast<int>(ports_.inputs.size()), stats.inputs) << stats.log;
  EXPECT_EQ(static_cast<int>(ports_.outputs.size()), stats.outputs)
      << stats.log;
}

TEST_P(StorageDesign, YosysCountsOneCellPerStatement) {
  std::optional<std::string> yosys = find_yosys();
  if (!yosys) GTEST_SKIP() << "Yosys is not installed";
  // Yosys knows neither .search nor .clock.
  YosysStats stats = yosys_read(*yosys, strip_search_and_clock(blif_));
  ASSERT_EQ("", stats.problems);
  EXPECT_EQ(ports_.model, stats.module);
  std::map<std::string, int> cells;
  for (const auto& [type, count] : stats.cells_by_type)
    if (type[0] != '$') cells[type] = count;  // $lut and the like: logic
  EXPECT_EQ(statements_by_cell(), cells);
}

INSTANTIATE_TEST_SUITE_P(Designs, StorageDesign,
                         testing::ValuesIn(design_names_with_storage()),
                         [](const auto& info) {
                           return test_name(info.param);
                         });

// The equations around the cells, with the cell outputs taken as inputs and
// every equation output as an output, mean what the source says.
class StorageExample : public testing::TestWithParam<std::string> {};

TEST_P(StorageExample, AbcProvesTheLogicAroundTheCells) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  Example ex = example(GetParam());
  Translation t = translate(ex.name, ex.source, ex.entity_index);
  ASSERT_TRUE(t.ok) << t.report;
  Design design = read_design(ex.source);
  Ports ports = read_entity_index(ex.entity_index);
  Ports cut{ports.model, ports.inputs, {}};
  for (const StorageStatement& s : design.storage)
    for (const Pin& pin : s.kind->pins)
      if (pin.name == "q") cut.inputs.push_back(s.names[pin.position - 1]);
  for (const Equation& e : design.equations) cut.outputs.push_back(e.output);
  std::string logic = cut_at_cells(t.blif, cut.inputs, cut.outputs);

  std::map<std::string, TruthTable> want = evaluate(design, cut.inputs);
  std::map<std::string, TruthTable> got =
      evaluate(read_blif(logic), cut.inputs);
  EXPECT_EQ(want, got) << logic;
  Aliases aliases = aliases_for(design, cut, logic);
  CecResult cec =
      abc_cec(*abc, rename(logic, aliases), to_eqn(design, cut, aliases));
  EXPECT_EQ(Verdict::equivalent, cec.verdict) << cec.log << logic;
}

// Every body of the examples is written as its reading says: a name whose
// role is a pin repeats the name connected to that pin, one whose role is a
// node repeats the output of the equation that defines it, and the nodes
// have names of their own.
TEST_P(StorageExample, BodiesFollowTheReadings) {
  Design design = read_design(example(GetParam()).source);
  for (const StorageStatement& s : design.storage) {
    std::size_t kind = 0;
    while (storage_kinds[kind].pragma != s.kind->pragma) ++kind;
    SCOPED_TRACE(s.kind->pragma);
    std::map<std::string, std::string> pins;  // role -> name
    for (const Pin& pin : s.kind->pins)
      if (reading_role(storage_readings[kind], pin.position) == pin.name)
        pins[std::string(pin.name)] = s.names[pin.position - 1];
    std::map<std::string, int> nodes;  // name -> node
    for (std::size_t p = 0; p < s.names.size(); ++p) {
      std::string_view role =
          reading_role(storage_readings[kind], static_cast<int>(p + 1));
      int node = role_node(role);
      const std::string& name = s.names[p];
      if (!node) {
        EXPECT_EQ(pins.at(std::string(role)), name) << "i" << p + 1;
        continue;
      }
      EXPECT_EQ(s.names[static_cast<std::size_t>(node - 1)], name)
          << "i" << p + 1;
      auto [it, added] = nodes.emplace(name, node);
      EXPECT_EQ(node, it->second) << name << " names two nodes";
      for (const auto& [pin, pin_name] : pins)
        EXPECT_NE(pin_name, name) << "node " << role << " named as pin " << pin;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, StorageExample,
                         testing::ValuesIn(example_names(true)),
                         [](const auto& info) {
                           return test_name(info.param);
                         });

// The library itself: ABC takes it, and each cell is one latch.
TEST(CellLibrary, AbcReadsEveryCellAsOneLatch) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  std::string top = ".model top\n.inputs";
  std::string body;
  for (std::size_t k = 0; k < cell_kinds().size(); ++k) {
    const CellKind& kind = cell_kinds()[k];
    body += ".subckt " + std::string(kind.cell);
    for (const Pin& pin : kind.pins)
      body += " " + std::string(pin.name) + "=" + std::string(pin.name) +
              (pin.name == "q" ? std::to_string(k) : "");
    body += "\n";
  }
  top += " c ce d s r\n.outputs";
  for (std::size_t k = 0; k < cell_kinds().size(); ++k)
    top += " q" + std::to_string(k);
  std::set<std::string> cells;
  for (const CellKind& kind : cell_kinds())
    cells.insert(std::string(kind.cell));
  AbcStats stats = abc_read_with_cells(
      *abc, top + "\n" + body + ".end\n" + shipped_cells(cells));
  EXPECT_EQ("", stats.unexpected) << stats.log;
  EXPECT_EQ(28, stats.latches) << stats.log;
}

// The CE latches name their c pin twice: first the clock, then the gated
// clock's node, which the netlist never drives. ABC binds the first
// connection of a pin and drops the rest; bound to the node, the cell would
// take an undriven net, which ABC drives with 0 and reports.
TEST(CellLibrary, AbcTakesTheFirstOfARepeatedPin) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  for (const std::string cell : {"L_CE_al", "L_CE_ah"}) {
    auto netlist = [&](const std::string& pins) {
      return ".model top\n.inputs clk en din\n.outputs q\n.subckt " + cell +
             " " + pins + "\n.end\n" + shipped_cells({cell});
    };
    AbcStats clock_first =
        abc_read_with_cells(*abc, netlist("c=clk ce=en d=din c=gate q=q"));
    EXPECT_EQ("", clock_first.unexpected) << clock_first.log;
    AbcStats node_first =
        abc_read_with_cells(*abc, netlist("c=gate ce=en d=din c=clk q=q"));
    EXPECT_NE(std::string::npos,
              node_first.unexpected.find("Constant-0 drivers added"))
        << node_first.log;
  }
}

}  // namespace
}  // namespace kestrane::interop
