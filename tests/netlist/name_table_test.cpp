#include "netlist/name_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../hashing/colliding_names.h"
#include "crafted_names.h"
#include "netlist/equations.h"

namespace kestrane {
namespace {

TEST(NameTable, GivesPositionsInOrderOfFirstInsertion) {
  NameTable t;
  EXPECT_EQ(t.find_or_add("a"), 0);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.find_or_add("b"), 1);
  EXPECT_EQ(t.find_or_add("a"), 0);
  EXPECT_EQ(t.find_or_add("A"), 2);  // case-sensitive
  EXPECT_EQ(t.find_or_add("ab"), 3);
  EXPECT_EQ(t.count(), 4);
  EXPECT_EQ(t.name(0), "a");
  EXPECT_EQ(t.name(3), "ab");
}

// small_and_new is never set for a name already there; a small table that needs
// no more room, as after clear(), sets it for every new one.
TEST(NameTable, TellsANewNameFromAKnownOne) {
  NameTable t;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      bool small_and_new = true;
      const int before = t.count();
      const int index =
          t.find_or_add("n" + std::to_string(i % 25), small_and_new);
      const bool is_new = t.count() > before;
      EXPECT_TRUE(!small_and_new || is_new) << i;
      if (small_and_new) {
        EXPECT_LT(index, 15) << i;
      }
      if (round == 1 && before < 15) {
        EXPECT_EQ(small_and_new, is_new) << i;
      }
      EXPECT_EQ(index, i % 25);
    }
    t.clear();
  }
}

TEST(NameTable, KeepsItsOwnCopy) {
  NameTable t;
  std::string s = "clk";
  t.find_or_add(s);
  s[0] = 'x';
  EXPECT_EQ(t.name(0), "clk");
  EXPECT_EQ(t.find_or_add("clk"), 0);
}

std::string numbered(int i) {
  std::string name = "n";
  name += std::to_string(i);
  return name;
}

TEST(NameTable, GrowsPastAThousandWithStableIndices) {
  NameTable t;
  const int n = 5000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(t.find_or_add(numbered(i)), i);
  for (int i = n - 1; i >= 0; --i) ASSERT_EQ(t.find_or_add(numbered(i)), i);
  EXPECT_EQ(t.count(), n);
  EXPECT_EQ(t.name(1234), "n1234");
  // Names that differ only past a common prefix, and the empty name.
  EXPECT_EQ(t.find_or_add(""), n);
  EXPECT_EQ(t.find_or_add(std::string(100000, 'x')), n + 1);
  std::string other(99999, 'x');
  other += 'y';
  EXPECT_EQ(t.find_or_add(other), n + 2);
  EXPECT_EQ(t.find_or_add(std::string(100000, 'x')), n + 1);
}

// Names that all share one value of the unkeyed hash the tables once used.
// The table must stay exact on them, whatever its hash does with them.
TEST(NameTable, KeepsOrderOfNamesCraftedToCollide) {
  bench::CraftedNames crafted(0x5eed);
  std::vector<std::string> names;
  std::string all;
  char name[16];
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(crafted.next(name));
    names.emplace_back(name, sizeof name);
    all += names.back() + ' ';
  }
  for (const std::string& n : names)
    ASSERT_EQ(bench::unkeyed_hash(n), bench::unkeyed_hash(names[0])) << n;

  NameTable t;
  const int n = static_cast<int>(names.size());
  for (int i = 0; i < n; ++i) ASSERT_EQ(t.find_or_add(names[i]), i);
  for (int i = n - 1; i >= 0; --i) ASSERT_EQ(t.find_or_add(names[i]), i);
  EXPECT_EQ(t.count(), n);
  EXPECT_EQ(t.names_with_blanks(), all);
  // Each crafted name has first 8 bytes of its own: one that shares them
  // and differs in the last byte is new.
  std::string other = names[1234];
  other.back() = other.back() == 'x' ? 'y' : 'x';
  EXPECT_EQ(t.find_or_add(other), n);
  EXPECT_EQ(t.find_or_add(names[1234]), 1234);
}

// Names that collide whatever the seed: the table must go over to its
// keyed hash in the middle of filling and lose nothing. Mixed with plain
// names, and the table reused after clear().
TEST(NameTable, KeepsEveryNameWhenNamesCollideWhateverTheSeed) {
  const std::vector<std::string> names =
      testing::names_colliding_under_any_key(4096);
  NameTable t;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new table" : "after clear()");
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(t.find_or_add(names[i]), static_cast<int>(i));
    for (std::size_t i = names.size(); i-- > 0;)
      ASSERT_EQ(t.find_or_add(names[i]), static_cast<int>(i));
    ASSERT_EQ(t.count(), static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(t.name(static_cast<int>(i)), names[i]);
    t.clear();
  }
}

TEST(NameTable, MovedFromTableIsEmptyAndServesAgain) {
  NameTable a;
  for (int i = 0; i < 100; ++i) a.find_or_add("n" + std::to_string(i));
  NameTable b(std::move(a));
  EXPECT_EQ(b.count(), 100);
  EXPECT_EQ(b.find_or_add("n42"), 42);
  EXPECT_EQ(a.count(), 0);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(a.find_or_add("m" + std::to_string(i)), i);
  b = std::move(a);
  EXPECT_EQ(b.find_or_add("m99"), 99);
  EXPECT_EQ(a.find_or_add("z"), 0);
}

// Cleared on either side of the size where it takes an index, a table
// keeps nothing of its names, nor of their places, into its next use.
TEST(NameTable, ClearedTableStartsAgainAtZero) {
  for (int filled : {1, 14, 15, 16, 17, 100}) {
    SCOPED_TRACE("filled " + std::to_string(filled));
    NameTable t;
    for (int i = 0; i < filled; ++i) t.find_or_add(std::to_string(i));
    t.clear();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.find_or_add("50"), 0);
    EXPECT_EQ(t.find_or_add("7"), 1);
    for (int i = 0; i < 40; ++i) t.find_or_add("m" + std::to_string(i));
    EXPECT_EQ(t.find_or_add("0"), 42);
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(t.find_or_add("m" + std::to_string(i)), i + 2);
    EXPECT_EQ(t.count(), 43);
  }
}

// The codes a cube gives every variable, 0 for those it does not use.
std::vector<int> codes(const CubeList& list, const Cube& cube, int width) {
  std::vector<int> out(static_cast<std::size_t>(width), code_absent);
  const Literal* lits = list.literals(cube);
  for (std::size_t i = 0; i < cube.end - cube.first; ++i)
    out[static_cast<std::size_t>(lits[i].variable)] = lits[i].code;
  return out;
}

TEST(CubeList, WalkVisitsCubesInOrderAppended) {
  CubeList list;
  for (int i = 0; i < 3; ++i) {
    list.make_cube();
    list.set_code(i, code_plain);
    list.append();
  }
  std::vector<std::vector<int>> seen;
  for (std::size_t i = 0; i < list.size(); ++i)
    seen.push_back(codes(list, list.cube(i), 3));
  EXPECT_EQ(seen,
            (std::vector<std::vector<int>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
}

TEST(CubeList, SingleCubeWalk) {
  CubeList list;
  list.make_cube();
  list.set_code(0, code_complemented);
  list.append();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(codes(list, list.cube(0), 1), std::vector<int>{2});
}

TEST(CubeList, NewCubeStartsWithAllCodesZero) {
  CubeList list;
  list.make_cube();
  for (int i = 0; i < 2000; ++i) list.set_code(i, code_plain);
  list.append();
  list.make_cube();
  list.set_code(1999, code_complemented);
  list.append();
  std::vector<int> expected(2000, 0);
  expected[1999] = code_complemented;
  EXPECT_EQ(codes(list, list.cube(1), 2000), expected);
}

TEST(CubeList, PlainAndComplementedInOneCubeVanishes) {
  CubeList list;
  list.make_cube();
  list.set_code(0, code_plain);
  list.set_code(0, code_plain);  // a repeat changes nothing
  list.append();
  list.make_cube();
  list.set_code(0, code_complemented);
  list.set_code(1, code_plain);
  list.set_code(0, code_plain);
  list.append();
  EXPECT_FALSE(list.cube(0).vanishes);
  EXPECT_EQ(list.cube(0).end - list.cube(0).first, 1u);
  EXPECT_TRUE(list.cube(1).vanishes);
  // A cleared list's marks do not leak into its next use.
  list.clear();
  list.make_cube();
  list.set_code(0, code_complemented);
  list.append();
  EXPECT_FALSE(list.cube(0).vanishes);
}

// A variable first set as new is seen by the sets after it, in its cube
// and in later ones, as set_code alone would have it; a small one, whose
// mark is there from the start, as well, up to the last small variable.
TEST(CubeList, NewCodeIsSeenByLaterSets) {
  enum Way { by_set_code, by_new_small_code };
  constexpr int last_small = static_cast<int>(NameTable::small_count) - 1;
  for (int first : {0, last_small}) {
    SCOPED_TRACE("first variable " + std::to_string(first));
    const int other = first == 0 ? 1 : 0;
    CubeList lists[2];
    for (Way way : {by_set_code, by_new_small_code}) {
      CubeList& list = lists[way];
      list.make_cube();
      if (way == by_set_code)
        list.set_code(first, code_plain);
      else
        list.set_new_small_code(first, code_plain);
      list.set_code(first, code_plain);
      list.set_code(other, code_plain);
      list.append();
      list.make_cube();
      list.set_code(first, code_complemented);
      list.set_code(other, code_plain);
      list.set_code(first, code_plain);
      list.append();
    }
    const CubeList& list = lists[by_new_small_code];
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(list.cube(i).vanishes, lists[by_set_code].cube(i).vanishes);
      EXPECT_EQ(codes(list, list.cube(i), last_small + 1),
                codes(lists[by_set_code], lists[by_set_code].cube(i),
                      last_small + 1));
    }
    EXPECT_FALSE(list.cube(0).vanishes);
    EXPECT_TRUE(list.cube(1).vanishes);
  }
}

TEST(ContextStack, LastPushedComesOffFirst) {
  ContextStack stack;
  stack.push_context().output_name = "outer";
  stack.push_context().output_name = "inner";
  EXPECT_EQ(stack.depth(), 2u);
  EXPECT_EQ(stack.top().output_name.view(), "inner");
  EXPECT_EQ(stack.pop_to_outer().output_name.view(), "outer");
  EXPECT_EQ(stack.depth(), 1u);
  stack.clear();
  EXPECT_EQ(stack.depth(), 0u);
}

TEST(ContextStack, PopToOuterGivesTheLevelBelow) {
  ContextStack stack;
  for (const char* name : {"a", "b", "c"})
    stack.push_context().output_name = name;
  EquationContext& outer = stack.pop_to_outer();
  EXPECT_EQ(outer.output_name.view(), "b");
  EXPECT_EQ(&outer, &stack.top());
  EXPECT_EQ(stack.depth(), 2u);
  stack.push_context().output_name = "d";  // the level is used again
  EXPECT_EQ(stack.pop_to_outer().output_name.view(), "b");
  EXPECT_EQ(stack.pop_to_outer().output_name.view(), "a");
  EXPECT_EQ(stack.depth(), 1u);
}

// The names follow the counter through every carry into a new digit, and
// again from 0 after reset().
TEST(TempNames, NameEachValueOfTheCounter) {
  TempNames names;
  for (int round = 0; round < 2; ++round) {
    std::int64_t counter = 0;
    for (int i = 0; i <= 12000; ++i) {
      const std::string_view name = names.take(counter);
      ASSERT_EQ(name, "_TeMp_VaR_" + std::to_string(i) + "_");
      ASSERT_EQ(counter, i + 1);
    }
    names.reset();
  }
}

}  // namespace
}  // namespace kestrane
