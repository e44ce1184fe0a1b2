// The netlists of combinational designs mean what their equations mean:
// ABC proves each one equivalent to the equations, read by ABC from its own
// equation format, and a plain evaluation over all input values agrees.
// A changed row must make both see a difference, so the check is known to
// bite. Yosys must load the same netlists and keep their meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>

#include "blif.h"
#include "random_design.h"
#include "reference.h"
#include "tools.h"
#include "translate.h"

namespace kestrane::interop {
namespace {

// Where the netlist and the equations first differ, as readable text;
// empty when they agree on every output.
std::string compare(const Design& design, const Ports& ports,
                    const std::string& blif_text) {
  // Both sides are evaluated over the same inputs in the same order, so that a row number means
  // the same assignment in either table.
  std::map<std::string, TruthTable> want = evaluate(design, ports.inputs);
  std::map<std::string, TruthTable> got =
      evaluate(read_blif(blif_text), ports.inputs);
  for (const std::string& out : ports.outputs) {
    auto w = want.find(out);
    auto g = got.find(out);
    // An output that one side lacks ends the comparison with its name. Without this test an end
    // iterator would be dereferenced below.
    if (w == want.end() || g == got.end())
      return out + " is missing on one side";
    // A negative result means that the tables agree. Otherwise bit i of m is the value of input i:
    // with inputs a, b, c and m = 5 (binary 101) the text ends in "a=1 b=0 c=1".
    std::int64_t m = w->second.first_difference(g->second);
    if (m < 0) continue;
    std::string where = out + " differs where";
    for (std::size_t i = 0; i < ports.inputs.size(); ++i)
      where += " " + ports.inputs[i] + "=" + std::to_string((m >> i) & 1);
    return where;
  }
  return "";
}

// A design in the forms the checks take: compare reads the design and its ports, ABC gets the eqn
// text. That text is written with the aliases, so a netlist has to go through rename with the same
// aliases before ABC sees both.
struct Prepared {
  Design design;
  Ports ports;
  Aliases aliases;
  std::string eqn;
};

Prepared prepare(const std::string& source, const std::string& index,
                 const std::string& blif) {
  // The last two members start empty because they depend on the earlier ones: the aliases need the
  // design and the ports, and the equation text needs the aliases.
  Prepared p{read_design(source), read_entity_index(index), {}, {}};
  p.aliases = aliases_for(p.design, p.ports, blif);
  p.eqn = to_eqn(p.design, p.ports, p.aliases);
  return p;
}

class CombinationalExample : public testing::TestWithParam<std::string> {};

TEST_P(CombinationalExample, AbcProvesItEquivalentToItsEquations) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  Example ex = example(GetParam());
  Translation t = translate(ex.name, ex.source, ex.entity_index);
  ASSERT_TRUE(t.ok) << t.report;
  Prepared p = prepare(ex.source, ex.entity_index, t.blif);
  // An EXPECT, so that ABC still gives its verdict when the plain evaluation finds a difference.
  EXPECT_EQ("", compare(p.design, p.ports, t.blif));
  CecResult cec = abc_cec(*abc, rename(t.blif, p.aliases), p.eqn);
  EXPECT_EQ(Verdict::equivalent, cec.verdict) << cec.log << "\n" << p.eqn;
}

TEST_P(CombinationalExample, YosysLoadsItAndKeepsItsMeaning) {
  std::optional<std::string> yosys = find_yosys();
  if (!yosys) GTEST_SKIP() << "Yosys is not installed";
  Example ex = example(GetParam());
  Translation t = translate(ex.name, ex.source, ex.entity_index);
  ASSERT_TRUE(t.ok) << t.report;
  YosysStats stats = yosys_read(*yosys, t.blif);
  // Ends the test here, because the module name and cell count are worth checking only after a
  // load without problems.
  ASSERT_EQ("", stats.problems);
  Prepared p = prepare(ex.source, ex.entity_index, t.blif);
  EXPECT_EQ(p.ports.model, stats.module);
  EXPECT_GT(stats.cells, 0);
  // What Yosys wrote back must still be the equations.
  std::optional<std::string> abc = find_abc();
  // The skip stands this late so that loading, module name and cell count are checked even where
  // ABC is not installed.
  if (!abc) GTEST_SKIP() << "ABC is not installed, for the meaning";
  // The aliases are made again for the netlist that Yosys wrote. Those in p belong to t.blif, and
  // so does p.eqn, which is why the equations are written out again too.
  Aliases aliases = aliases_for(p.design, p.ports, stats.written);
  CecResult cec = abc_cec(*abc, rename(stats.written, aliases),
                          to_eqn(p.design, p.ports, aliases));
  EXPECT_EQ(Verdict::equivalent, cec.verdict) << cec.log;
}

// An empty list of examples then simply gives no tests; GoogleTest would otherwise report the
// suite without instances as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CombinationalExample);
INSTANTIATE_TEST_SUITE_P(Examples, CombinationalExample,
                         testing::ValuesIn(example_names(false)),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so the example's name is not used as it is.
                           return test_name(info.param);
                         });

// Each batch is one test, so that the batches run side by side.
constexpr int designs_per_batch = 50;
// With 50 designs in each of 8 batches the seeds run from 1 to 400. The survey at the end uses the
// same product, so it follows a change of either number.
constexpr int batches = 8;

class RandomDesigns : public testing::TestWithParam<int> {};

TEST_P(RandomDesigns, AbcProvesThemAndFindsEveryChangedRow) {
  std::optional<std::string> abc = find_abc();
  if (!abc) GTEST_SKIP() << "ABC is not installed";
  // Kept for each design until ABC has answered the whole batch, so that a failure can still show
  // its seed, source and netlist.
  struct Checked {
    std::uint32_t seed;
    GeneratedDesign design;
    std::string blif, flipped;
    bool flip_matters;
  };
  std::vector<Checked> checked;
  std::vector<CecJob> jobs;
  for (int i = 0; i < designs_per_batch; ++i) {
    // Batches share no seed: batch 0 takes 1 to 50, batch 1 takes 51 to 100.
    auto seed =
        static_cast<std::uint32_t>(GetParam() * designs_per_batch + i + 1);
    GeneratedDesign g = random_design(seed);
    Translation t = translate("rnd", g.source, g.entity_index);
    ASSERT_TRUE(t.ok) << "seed " << seed << "\n" << g.source << t.report;
    Prepared p = prepare(g.source, g.entity_index, t.blif);
    EXPECT_EQ("", compare(p.design, p.ports, t.blif)) << "seed " << seed << "\n"
                                                      << g.source << t.blif;
    // One row changed, to show that the check sees a difference exactly
    // when there is one.
    std::string flipped = flip_row(t.blif, g.first_output, 0);
    // A changed row need not change the function, so the plain evaluation decides which verdict
    // ABC has to reach.
    bool matters = !compare(p.design, p.ports, flipped).empty();
    // Two jobs for each design, the original before the changed one. The loop over the results
    // relies on this order: design 3 has results 6 and 7.
    jobs.push_back({rename(t.blif, p.aliases), p.eqn});
    jobs.push_back({rename(flipped, p.aliases), p.eqn});
    checked.push_back({seed, g, t.blif, flipped, matters});
  }
  std::vector<CecResult> results = abc_cec_all(*abc, jobs);
  int proven = 0, changed = 0, caught = 0;
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const Checked& c = checked[i];
    const CecResult& original = results[2 * i];
    const CecResult& bite = results[2 * i + 1];
    std::string about = "seed " + std::to_string(c.seed) + "\n" +
                        c.design.source + c.design.entity_index;
    EXPECT_EQ(Verdict::equivalent, original.verdict)
        << about << original.log << c.blif;
    EXPECT_EQ(c.flip_matters ? Verdict::not_equivalent : Verdict::equivalent,
              bite.verdict)
        << about << bite.log << c.flipped;
    if (original.verdict == Verdict::equivalent) ++proven;
    if (c.flip_matters) ++changed;
    if (c.flip_matters && bite.verdict == Verdict::not_equivalent) ++caught;
  }
  // Keeps the test from passing with nothing to find: in more than 25 of the 50 designs the
  // changed row must alter the function.
  EXPECT_GT(changed, designs_per_batch / 2) << "too few changed rows matter";
  std::cout << "designs " << GetParam() * designs_per_batch + 1 << " to "
            << (GetParam() + 1) * designs_per_batch << ": " << proven
            << " proven equivalent; " << caught << " of " << changed
            << " changed rows that alter the function found by ABC\n";
}

INSTANTIATE_TEST_SUITE_P(Batches, RandomDesigns, testing::Range(0, batches));

// What the generated designs hold, to show that they hold what they claim.
struct Survey {
  // These flags only ever turn from false to true, so one Survey gathers over all the expressions
  // given to it.
  bool constant = false, group = false, contradiction = false;
  int most_literals = 0;

  // The literals of an expression: names, negated names, constants.
  int literals(const Expr& e) {
    constant = constant || e.kind == Expr::Kind::constant;
    group = group || e.kind == Expr::Kind::group;
    // A negation or a group adds nothing of its own; the sum below counts what it holds. "!a & (b
    // | 0)" has 3 literals.
    if (e.kind == Expr::Kind::name || e.kind == Expr::Kind::constant) return 1;
    if (e.kind == Expr::Kind::conjunction) {
      // Looks at the direct factors of one product and passes over groups and constants. In "a & b
      // & !a" the map first stores a as plain; the later emplace fails and finds the other
      // polarity.
      std::map<std::string, bool> negated;
      for (const Expr& f : e.operands) {
        bool is_negated = f.kind == Expr::Kind::negation;
        const Expr& inner = is_negated ? f.operands[0] : f;
        if (inner.kind != Expr::Kind::name) continue;
        auto [it, fresh] = negated.emplace(inner.name, is_negated);
        contradiction = contradiction || (!fresh && it->second != is_negated);
      }
    }
    int sum = 0;
    for (const Expr& o : e.operands) sum += literals(o);
    return sum;
  }
};

TEST(RandomDesign, SameSeedSameDesignAndEveryFeatureOccurs) {
  EXPECT_EQ(random_design(7).source, random_design(7).source);
  EXPECT_NE(random_design(7).source, random_design(8).source);
  Survey survey;
  bool bus = false;
  for (std::uint32_t seed = 1; seed <= designs_per_batch * batches; ++seed) {
    GeneratedDesign g = random_design(seed);
    Ports ports = read_entity_index(g.entity_index);
    bus = bus || g.entity_index.find('[') != std::string::npos;
    for (const Equation& e : read_design(g.source).equations) {
      int n = survey.literals(e.value);
      EXPECT_GE(n, 1) << seed;
      EXPECT_LE(n, 12) << seed;
      survey.most_literals = std::max(survey.most_literals, n);
    }
    EXPECT_LE(ports.inputs.size(), 12u) << seed;
    for (const std::string& out : ports.outputs)
      EXPECT_EQ(ports.inputs.end(),
                std::find(ports.inputs.begin(), ports.inputs.end(), out))
          << seed;
  }
  EXPECT_TRUE(survey.constant);
  EXPECT_TRUE(survey.group);
  EXPECT_TRUE(survey.contradiction);
  EXPECT_TRUE(bus);
  // The loop checks that no equation exceeds 12 literals; this checks that the limit is really
  // reached.
  EXPECT_EQ(12, survey.most_literals);
}

}  // namespace
}  // namespace kestrane::interop
