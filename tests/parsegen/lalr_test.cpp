/*
 * Runs small grammars through the steps of an LALR generator and checks what comes out at each.
 * Rule text becomes a Grammar, build_lr0 makes the automaton from it, and lalr_lookaheads needs
 * both; its sets then go to find_conflicts or build_moves. The automaton and the sets share state
 * numbers, so one index serves both and they must come from the same Grammar. The last test stops
 * at the first step and checks the messages for rules that are refused.
 */
#include "lalr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::lalr {
namespace {

struct ToyGrammar {
  // Numbered from 1 in this order, since 0 is $end: in assignments '=' is terminal 1, which the
  // tests below rely on.
  std::vector<std::string> terminals;
  // Views, so the rule text must outlive the grammar; string literals do.
  std::vector<std::string_view> rules;
};

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
Grammar build(const ToyGrammar& toy) {
  GrammarBuilder builder(toy.terminals);
  for (std::string_view rule : toy.rules)
    EXPECT_TRUE(builder.add_rule(rule)) << builder.error();
  Grammar grammar;
  EXPECT_TRUE(builder.finish(grammar)) << builder.error();
  return grammar;
}

std::vector<std::string> conflict_texts(const ToyGrammar& toy) {
  Grammar g = build(toy);
  Automaton a = build_lr0(g);
  std::vector<std::string> texts;
  for (const Conflict& c : find_conflicts(g, a, lalr_lookaheads(g, a)))
    texts.push_back(describe(g, a, c));
  return texts;
}

const ToyGrammar expressions{{"'+'", "'*'", "'('", "')'", "ID"},
                             {"e -> e '+' t", "e -> t", "t -> t '*' f",
                              "t -> f", "f -> '(' e ')'", "f -> ID"}};

// LALR(1) but not SLR(1): '=' follows r in general, but not after s -> l.
const ToyGrammar assignments{
    {"'='", "'*'", "ID"},
    {"s -> l '=' r", "s -> r", "l -> '*' r", "l -> ID", "r -> l"}};

// Empty symbols everywhere, so reads and includes chain through them.
const ToyGrammar nullable_chains{
    {"'x'", "'y'", "'z'"},
    {"s -> a b c", "s -> s 'x' a", "a ->", "a -> 'x' a", "b ->", "b -> 'y' a b",
     "c -> a", "c -> 'z' s 'z'"}};

// Action points in the middle of rules are empty symbols of their own.
const ToyGrammar action_points{{"'x'", "'y'", "NAME"},
                               {"s -> s t", "s ->", "t -> NAME [A] 'x' u [B]",
                                "u -> [C] v [D]", "v -> 'y' [E] u", "v ->"}};

TEST(LalrLookaheads, AgreeWithMergedCanonicalLr1) {
  for (const ToyGrammar* toy :
       {&expressions, &assignments, &nullable_chains, &action_points}) {
    Grammar g = build(*toy);
    Automaton a = build_lr0(g);
    EXPECT_EQ(lalr_lookaheads(g, a), merged_lr1_lookaheads(g, a))
        << toy->rules[0];
  }
}

TEST(LalrLookaheads, SeparateWhatSlrCannot) {
  Grammar g = build(assignments);
  Automaton a = build_lr0(g);
  // '=' can follow r because l -> '*' r may stand before it, so a set kept per nonterminal would
  // give a shift/reduce conflict here.
  EXPECT_TRUE(find_conflicts(g, a, lalr_lookaheads(g, a)).empty());
  // Where s -> l . '=' r meets r -> l ., '=' is no look-ahead of the
  // reduction.
  int both = -1;
  for (int s = 0; s < a.state_count(); ++s)
    if (a.states[s].reductions.size() == 1 && a.go(s, 1) >= 0) both = s;
  // Fatal, because both is used as an index next and -1 would reach outside the vectors.
  ASSERT_GE(both, 0);
  EXPECT_FALSE(lalr_lookaheads(g, a)[both][0].contains(1));
}

TEST(LalrConflicts, NameStateTerminalAndProductions) {
  const ToyGrammar ambiguous{{"'+'", "ID"}, {"e -> e '+' e", "e -> ID"}};
  const ToyGrammar same_tail{{"'x'"},
                             {"s -> a", "s -> b", "a -> 'x'", "b -> 'x'"}};
  // Two different action points at the same position cannot both be
  // reduced before the token is seen.
  const ToyGrammar two_points{{"'x'"}, {"s -> [P] 'x'", "s -> [Q] 'x'"}};
  // LR(1) but not LALR(1): merging the states after 'e' mixes look-aheads.
  const ToyGrammar lr1_only{
      {"'a'", "'b'", "'c'", "'d'", "'e'"},
      {"s -> 'a' x 'c'", "s -> 'a' y 'd'", "s -> 'b' y 'c'", "s -> 'b' x 'd'",
       "x -> 'e'", "y -> 'e'"}};
  // The texts hold state and production numbers, so renumbering either changes them. An action
  // point takes its number before the rule that holds it: [P] is 1 and [Q] is 3. For lr1_only, 'c'
  // after 'a' 'e' calls for x but after 'b' 'e' for y, and 'd' the reverse; the merged state has
  // both terminals for both reductions, hence two conflicts.
  struct Case {
    const ToyGrammar* grammar;
    std::vector<std::string> expected;
  } cases[] = {
      {&ambiguous,
       {"conflict in state 4 on '+': shift (e -> e . '+' e) or reduce by "
        "production 1 (e -> e '+' e)"}},
      {&same_tail,
       {"conflict in state 1 on $end: reduce by production 3 (a -> 'x') or "
        "reduce by production 4 (b -> 'x')"}},
      {&two_points,
       {"conflict in state 0 on 'x': reduce by production 1 ([P] ->) or "
        "reduce by production 3 ([Q] ->)"}},
      {&lr1_only,
       {"conflict in state 4 on 'c': reduce by production 5 (x -> 'e') or "
        "reduce by production 6 (y -> 'e')",
        "conflict in state 4 on 'd': reduce by production 5 (x -> 'e') or "
        "reduce by production 6 (y -> 'e')"}},
      {&expressions, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(conflict_texts(*c.grammar), c.expected) << c.grammar->rules[0];
}

TEST(LalrMoves, DefaultReductionsAndReductionsWithoutReading) {
  Grammar g = build(expressions);
  Automaton a = build_lr0(g);
  std::vector<StateMoves> moves = build_moves(g, a, lalr_lookaheads(g, a));
  for (int s = 0; s < a.state_count(); ++s) {
    const State& state = a.states[s];
    const StateMoves& m = moves[s];
    // Only terminals count: a move on a nonterminal follows a reduction and needs no token.
    bool shifts = false;
    for (auto [symbol, target] : state.transitions)
      shifts |= g.is_terminal(symbol);
    // A lone reduction is taken without a token; any other state reads.
    EXPECT_EQ(m.reads_token,
              shifts || state.accepts || state.reductions.size() != 1)
        << s;
    if (state.reductions.empty()) {
      EXPECT_EQ(m.default_move.kind, Move::error) << s;
    } else {
      // The reduction is the default, so the loop below accepts no explicit reduce. After t, '*'
      // shifts and any other token reduces by e -> t; a wrong token is then found later, before it
      // is shifted.
      EXPECT_EQ(m.default_move, (Move{Move::reduce, state.reductions[0]})) << s;
    }
    for (auto [terminal, move] : m.explicit_moves) {
      if (terminal == 0 && state.accepts) {
        EXPECT_EQ(move.kind, Move::accept);
      } else {
        EXPECT_EQ(move, (Move{Move::shift, a.go(s, terminal)})) << s;
      }
    }
  }
}

TEST(GrammarBuilder, RejectsMalformedRules) {
  struct Case {
    std::vector<std::string_view> rules;
    std::string error;
  } cases[] = {
      {{"s 'x'"}, "rule \"s 'x'\": expected 'lhs ->'"},
      {{"s -> 'q'"}, "rule \"s -> 'q'\": undeclared terminal 'q'"},
      {{"'x' -> s"},
       "rule \"'x' -> s\": the left-hand side must be a "
       "nonterminal"},
      {{"s -> t 'x'"}, "nonterminal t has no production"},
      {{}, "the grammar has no rules"},
  };
  for (const Case& c : cases) {
    GrammarBuilder builder({"'x'"});
    bool ok = true;
    // Stops at the first refused rule, so the error compared is that rule's.
    for (std::string_view rule : c.rules) ok = ok && builder.add_rule(rule);
    Grammar g;
    // A nonterminal may be used before its rules come, so only finish can tell that t has none;
    // with no rules at all, the loop above does nothing and finish reports it.
    if (ok) ok = builder.finish(g);
    EXPECT_FALSE(ok);
    EXPECT_EQ(builder.error(), c.error);
  }
}

}  // namespace
}  // namespace kestrane::lalr
