/*
 * Builds the parse tables from the grammar rules and the storage kinds, then holds the result
 * against the tables and the engine compiled in, against the automaton it was packed from, and
 * against a second computation of the lookaheads. These checks read one shared construction, made
 * on first use and not changed afterwards. The tests of refused input work on their own copies of
 * the rules or kinds, spoil one place and compare the exact error text, so a reworded message has
 * to be changed here too.
 */
#include "design_grammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_code.h"
#include "language/action_points.h"
#include "language/storage_kinds.h"
#include "parse_tables.h"
#include "parser/grammar.h"
#include "tables.h"

namespace kestrane::parsegen {
namespace {

// Built once, by whichever test calls first, and shared by reference from then on. A failed
// construction is reported in that first test, while later ones go on with whatever it left.
const Construction& design() {
  static const Construction construction = [] {
    Construction c;
    std::string error;
    // An EXPECT, since gtest's ASSERT macros return without a value and this lambda has to return
    // the construction.
    EXPECT_TRUE(construct(grammar::rules, storage_kinds, c, error)) << error;
    return c;
  }();
  return construction;
}

// Taking the array by reference keeps its length N, so comparing the vectors checks the number of
// entries as well as their values.
template <typename T, std::size_t N>
std::vector<T> as_vector(const T (&data)[N]) {
  return {data, data + N};
}

TEST(ParseTables, EmittedTablesEqualARebuild) {
  namespace pt = parse_tables;
  const PackedTables& t = design().tables;
  EXPECT_EQ(t.terminal_count, pt::terminal_count);
  EXPECT_EQ(t.nonterminal_count, pt::nonterminal_count);
  EXPECT_EQ(t.state_count, pt::state_count);
  EXPECT_EQ(t.production_count, pt::production_count);
  EXPECT_EQ(t.undefined_terminal, pt::undefined_terminal);
  EXPECT_EQ(t.token_terminal, as_vector(pt::token_terminal));
  EXPECT_EQ(t.states, as_vector(pt::states));
  EXPECT_EQ(t.action, as_vector(pt::action));
  EXPECT_EQ(t.check, as_vector(pt::check));
  EXPECT_EQ(t.productions, as_vector(pt::productions));
  EXPECT_EQ(t.goto_base, as_vector(pt::goto_base));
  EXPECT_EQ(t.goto_default, as_vector(pt::goto_default));
  EXPECT_EQ(t.goto_value, as_vector(pt::goto_value));
  EXPECT_EQ(t.goto_check, as_vector(pt::goto_check));
}

// Every move and goto of the automaton survives the packing, and a row is
// left out exactly where the state reduces without reading.
TEST(ParseTables, PackedLookupsGiveTheAutomatonsMoves) {
  const Construction& c = design();
  const PackedTables& t = c.tables;
  const lalr::Grammar& g = c.design.grammar;
  for (int s = 0; s < t.state_count; ++s) {
    const lalr::StateMoves& m = c.moves[s];
    EXPECT_EQ(t.states[s].base == parse_tables::no_row, !m.reads_token) << s;
    for (int terminal = 0; terminal < t.terminal_count; ++terminal) {
      // Start from the state's default and let an explicit move for this terminal override it;
      // that is the answer a packed lookup has to give.
      lalr::Move expected = m.default_move;
      for (auto [column, move] : m.explicit_moves)
        if (column == terminal) expected = move;
      // Shifts, accept and reductions share one number range, split at state_count. With 10
      // states, a shift to state 4 is 4, accept is 10 and a reduction by production 3 is 13. A
      // move of no such kind stays error_move.
      std::uint16_t encoded = parse_tables::error_move;
      if (expected.kind == lalr::Move::shift) encoded = expected.target;
      if (expected.kind == lalr::Move::reduce)
        encoded = t.state_count + expected.target;
      if (expected.kind == lalr::Move::accept) encoded = t.state_count;
      // A state that reads no token has no row to look in, so its move is checked in the state's
      // own entry instead.
      if (m.reads_token)
        EXPECT_EQ(packed_move(t, s, terminal), encoded) << s << " " << terminal;
      else
        EXPECT_EQ(t.states[s].default_move, encoded) << s;
    }
    // Terminals are numbered before nonterminals, so goto columns start at terminal_count: with 50
    // terminals, symbol 53 is column 3.
    for (auto [symbol, target] : c.automaton.states[s].transitions) {
      if (!g.is_terminal(symbol)) {
        EXPECT_EQ(packed_goto(t, s, symbol - g.terminal_count), target)
            << s << " " << g.names[symbol];
      }
    }
  }
}

// The parser compiled into the translator is the code written from this
// construction; the parser tests hold that code against the tables.
TEST(ParseEngine, CompiledEngineIsWhatTheGeneratorWrites) {
  std::string text, error;
  ASSERT_TRUE(engine_text(design(), text, error)) << error;
  // Opened as binary so that the comparison is byte for byte, with no translation of line ends. A
  // file that can't be opened reads as empty text and fails the comparison below.
  std::ifstream in(KESTRANE_PARSE_ENGINE_H, std::ios::binary);
  std::ostringstream compiled;
  compiled << in.rdbuf();
  // Not shown on failure: the text runs to thousands of lines.
  EXPECT_TRUE(compiled.str() == text);
}

// Merging the canonical LR(1) states that have the same core gives the LALR(1) lookaheads by a
// separate route, so a mistake in one computation shows up as a difference.
TEST(DesignGrammar, LookaheadsAgreeWithMergedCanonicalLr1) {
  const Construction& c = design();
  EXPECT_EQ(c.lookaheads,
            lalr::merged_lr1_lookaheads(c.design.grammar, c.automaton));
}

// The moves that the parser's timing of actions depends on.
TEST(DesignGrammar, StatesThatShiftAndReduce) {
  const Construction& c = design();
  const lalr::Grammar& g = c.design.grammar;
  std::vector<std::string> both;
  for (int s = 0; s < c.automaton.state_count(); ++s) {
    const lalr::State& state = c.automaton.states[s];
    // With at most one reduction in a state, reductions[0] below stands for all that the state can
    // reduce.
    EXPECT_LE(state.reductions.size(), 1u) << s;
    bool shifts = state.accepts;
    for (auto [symbol, target] : state.transitions)
      shifts |= g.is_terminal(symbol);
    if (shifts && !state.reductions.empty())
      both.push_back(lalr::production_text(g, state.reductions[0]));
  }
  // The list follows state numbers, so a change that renumbers the states can reorder it even when
  // the same productions remain.
  EXPECT_EQ(both,
            (std::vector<std::string>{"design_file -> statement_list",
                                      "product -> factor", "sum_tail ->"}));
}

TEST(DesignGrammar, BodiesComeFromTheStorageKinds) {
  const Construction& c = design();
  const lalr::Grammar& g = c.design.grammar;
  auto production = [&](std::string_view lhs) {
    for (std::size_t p = 0; p < g.productions.size(); ++p)
      if (g.names[g.productions[p].lhs] == lhs)
        return lalr::production_text(g, static_cast<int>(p));
    return std::string("none");
  };
  // The number in a label is the name's place in the body, counted from i1 over marked and
  // unmarked names alike: the second, third and seventh names carry marks here.
  EXPECT_EQ(production("element_body(LATCH_C_LOW_D)"),
            "element_body(LATCH_C_LOW_D) -> NAME '=' NAME "
            "[LATCH_C_LOW_D/i2] '&' '!' NAME [LATCH_C_LOW_D/i3] ';' NAME "
            "'=' '!' NAME '&' '!' NAME ';' NAME [LATCH_C_LOW_D/i7] '=' NAME "
            "'|' '(' '!' NAME '&' NAME ')' ';'");
  // Each marked name is its own action point with the kind and ordinal.
  for (std::size_t p = 0; p < g.productions.size(); ++p) {
    if (g.names[g.productions[p].lhs] == "[FLIP_FLOP_CE_S_C_HIGH_R_D/i21]") {
      const ProductionAction& a = c.design.actions[p];
      // The pin is the ordinal among the marked names, not the name's number: i21 gives pin 5. The
      // kind is counted from first_storage_token.
      EXPECT_EQ(a.code, 1 + static_cast<int>(ActionPoint::Pin));
      EXPECT_EQ(a.kind, FLIP_FLOP_CE_S_C_HIGH_R_D - first_storage_token);
      EXPECT_EQ(a.pin, 5);
    }
  }
}

// Names must be numbered in order of appearance, the marks must be as many as the kind's pins, and
// a mark must touch its name: "i2*" is a mark, "i2 *" a stray character.
TEST(DesignGrammar, RejectsMalformedBodies) {
  struct Case {
    std::string_view body;
    std::string error;
  } cases[] = {
      {"i1 = i2* & !i3* ; i5 = !i4 & !i6 ; i7* = i8 ;",
       "storage kind LATCH_C_HIGH_D: name i5 where i4 was expected"},
      {"i1 = i2* & !i3 ; i4 = !i5 & !i6 ; i7* = i8 ;",
       "storage kind LATCH_C_HIGH_D: 2 marked names but 3 pins"},
      {"i1 = i2* & !i3* ; i4 = !i5 & !i6* ; i7* = i8 ;",
       "storage kind LATCH_C_HIGH_D: 4 marked names but 3 pins"},
      {"i1 = i2* & 0 ;",
       "storage kind LATCH_C_HIGH_D: unexpected '0' in the body"},
      {"i1 = i2 * ;",
       "storage kind LATCH_C_HIGH_D: unexpected '*' in the body"},
  };
  for (const Case& c : cases) {
    std::vector<StorageKind> kinds(storage_kinds.begin(), storage_kinds.end());
    // Entry 1 is LATCH_C_HIGH_D, the kind the messages name; reordering the table of kinds would
    // break these cases.
    kinds[1].body = c.body;
    DesignGrammar grammar;
    std::string error;
    EXPECT_FALSE(build_design_grammar(grammar::rules, kinds, grammar, error))
        << c.body;
    EXPECT_EQ(error, c.error);
  }
}

// Every action point of the list is placed in the rules, and only those.
TEST(DesignGrammar, LabelsAreTheActionPoints) {
  struct Case {
    std::string_view from, to, error;
  } cases[] = {
      {"section_marker -> EQUAL_FOR_STATE [S3]",
       "section_marker -> EQUAL_FOR_STATE", "action point [S3] is in no rule"},
      {"section_marker -> EQUAL_FOR_STATE [S3]",
       "section_marker -> EQUAL_FOR_STATE [S9]",
       "production section_marker -> EQUAL_FOR_STATE [S9]: unknown action "
       "point [S9]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> rules(std::begin(grammar::rules),
                                        std::end(grammar::rules));
    // Matches a rule by its whole text. If the rule is reworded in the grammar, nothing is
    // replaced, the build succeeds and the test fails.
    std::replace(rules.begin(), rules.end(), c.from, c.to);
    DesignGrammar design;
    std::string error;
    EXPECT_FALSE(build_design_grammar(rules, storage_kinds, design, error));
    EXPECT_EQ(error, c.error);
  }
}

// A row runs without the stack's checks: a body that could fill the
// stack's first capacity stops the build, one a step shorter is a row.
TEST(DesignGrammar, BodyThatCouldFillTheStackStopsTheBuild) {
  // For 90 names the second equation runs from i5 to i94 and the last is "i95* = i96". The marks
  // on i2, i3 and i95 match the kind's three pins, so only the length is at issue.
  for (int names : {90, 91}) {
    std::string body = "i1 = i2* & i3* ; i4 =";
    for (int i = 0; i < names; ++i)
      body += (i == 0 ? " i" : " & i") + std::to_string(5 + i);
    body += lalr::text_of(" ; i", 5 + names, "* = i", 6 + names, " ;");
    std::vector<StorageKind> kinds(storage_kinds.begin(), storage_kinds.end());
    kinds[1].body = body;
    Construction c;
    std::string error, text;
    // Both bodies are valid grammar and construct without error; the limit is applied later, when
    // the rows are worked out.
    ASSERT_TRUE(construct(grammar::rules, kinds, c, error)) << error;
    std::vector<BodyChain> chains;
    const bool fits = body_chains(c, chains, error);
    EXPECT_EQ(engine_text(c, text, error), fits);
    // 2 * names + 15 steps from a depth of 3.
    if (names == 90) {
      // 3 entries and 195 steps reach 198, below 200; one more name adds itself and an '&', and 3
      // + 197 is exactly 200, which is already refused.
      EXPECT_TRUE(fits) << error;
      EXPECT_EQ(chains.at(1).steps.size(), 195u);
    } else {
      EXPECT_EQ(error,
                "the row of element_body(LATCH_C_HIGH_D) can fill the parse "
                "stack: from 3 entries at its start it reaches 200, and a row "
                "runs without checks below the first capacity of 200");
    }
  }
}

// A conflict stops the construction and names the state and productions.
// Their numbers move with the table of kinds: the message is read with
// each number in place of "N", the productions by their text.
TEST(DesignGrammar, ConflictStopsTheConstruction) {
  std::vector<std::string_view> rules(std::begin(grammar::rules),
                                      std::end(grammar::rules));
  // The grammar already has product recurring on the right of '&'. Recurring on the left too makes
  // a chain of factors ambiguous, and both resulting conflicts must be reported, not just the
  // first.
  rules.push_back("product -> product '&' factor");
  Construction c;
  std::string error;
  EXPECT_FALSE(construct(rules, storage_kinds, c, error));
  const std::regex number("(state|production) [0-9]+");
  EXPECT_EQ(std::regex_replace(error, number, "$1 N"),
            "conflict in state N on '&': shift (product -> factor . '&' "
            "product) or reduce by production N (product -> factor)\n"
            "conflict in state N on '&': shift (product -> product . '&' "
            "factor) or reduce by production N (product -> factor '&' "
            "product)");
}

}  // namespace
}  // namespace kestrane::parsegen
