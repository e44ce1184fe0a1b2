// The automaton against the naive reference matcher over many texts made
// of the language's interesting bytes and fragments, and the generator's
// errors.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "language/storage_kinds.h"
#include "lexgen/lexgen.h"
#include "lexgen/scanner_rules.h"
#include "lexgen/stages.h"
#include "reference_matcher.h"
#include "scanner/scanner_tables.h"

namespace kestrane::testing {
namespace {

namespace tables = scanner_tables;
using Match = ReferenceMatcher::Match;

// Runs a transition function the way the scanner does: stop on a state
// where every match ends, back up to the last accepting state. The end of
// the text acts as the end of the input; a zero byte of the text is a byte
// that no rule names.
Match run(const std::function<int(int, int)>& transition,
          const std::function<int(int)>& rule, int first_final, int start,
          const std::array<int, 256>& byte_class, const std::string& text) {
  Match last;
  int state = start;
  // The loop has no condition of its own because the state reached after the last byte must still
  // be checked for a rule before the size test breaks out.
  for (std::size_t i = 0;; ++i) {
    // The state is read before byte i is taken, so the match recorded here is i bytes long, and
    // each later one replaces it. For "a(t-1" the state after "a(" records length 2; the states
    // after it accept nothing, so 2 stands when the text ends.
    if (rule(state) != 0) last = {rule(state), i};
    if (i == text.size()) break;
    unsigned char b = static_cast<unsigned char>(text[i]);
    // Class 0 would lead to the end-of-buffer state and report its rule, so a zero byte inside the
    // text is given the catch-all class instead.
    state = transition(state, b == 0 ? lexgen::catch_all_class : byte_class[b]);
    // A final state has no way on, so byte i ends the match and counts in its length: i + 1. The
    // dead state has rule 0 and leaves the earlier match as it was.
    if (state == lexgen::dead_state || state >= first_final) {
      if (rule(state) != 0) last = {rule(state), i + 1};
      break;
    }
  }
  return last;
}

// Through the dense rows the scanner reads, a state known by its number.
Match run_emitted(int condition, const std::string& text) {
  std::array<int, 256> classes;
  for (int b = 0; b < 256; ++b) classes[b] = tables::byte_class[b];
  // A row entry is the offset of the next state's row, not its number. Dividing by the row width
  // gives the number back: with rows 20 wide, an entry of 60 would mean state 3.
  auto transition = [](int state, int byte_class) {
    return static_cast<int>(
               tables::rows[state * tables::row_width + byte_class]) /
           tables::row_width;
  };
  auto rule = [](int state) {
    // The info entry holds the rule in its low rule_bits bits and the action's tag above them.
    // Without the mask, a tagged rule would compare as a far larger number.
    const unsigned info =
        tables::rows[state * tables::row_width + tables::info_column];
    return static_cast<int>(info & ((1u << tables::rule_bits) - 1));
  };
  return run(transition, rule, tables::first_final_state,
             tables::start_states[condition], classes, text);
}

// An automaton built without minimising numbers its states differently from the tables, so its own
// first final state, start states and byte classes go with it.
Match run_automaton(const lexgen::Automaton& a, int condition,
                    const std::string& text) {
  return run([&](int s, int c) { return a.transition(s, c); },
             [&](int s) { return a.rule[s]; }, a.first_final_state,
             a.start_states[condition], a.byte_class, text);
}

// Texts built from single bytes and fragments of the rules, among them
// every pragma and every pragma cut short.
std::vector<std::string> texts() {
  // The zero byte needs the count constructor, as a literal "\0" would give an empty string. The
  // order matters: the first 24 entries, up to "t", are the small alphabet below, so an entry put
  // in before "t" pushes another one out of it.
  std::vector<std::string> bytes = {std::string(1, '\0'),
                                    "\x01",
                                    "\t",
                                    "\n",
                                    " ",
                                    "!",
                                    "&",
                                    "(",
                                    ")",
                                    ",",
                                    "-",
                                    "0",
                                    "1",
                                    "7",
                                    ";",
                                    "=",
                                    "|",
                                    "{",
                                    "}",
                                    "\\",
                                    "#",
                                    "_",
                                    "a",
                                    "t",
                                    "T",
                                    "e",
                                    "s",
                                    "C",
                                    "D",
                                    "\r",
                                    "\xff",
                                    "l"};
  std::vector<std::string> pieces = bytes;
  for (const char* f :
       {"--", "t-1", "(t)", "(t-1)", "equal for state", "equals for",
        "equals for states", "\\\\", "latch(", "flip-flop(", "C_low", "C_high",
        "CE,", "R,S,", ",D)", "-- ", "--\t"}) {
    pieces.push_back(f);
  }
  for (const StorageKind& kind : storage_kinds) {
    pieces.emplace_back(kind.pragma);
    pieces.emplace_back(kind.pragma.substr(0, kind.pragma.size() - 1));
  }

  std::vector<std::string> result;
  // Every text of up to three bytes from a smaller alphabet.
  std::vector<std::string> small(bytes.begin(), bytes.begin() + 24);
  for (const std::string& x : small) {
    result.push_back(x);
    for (const std::string& y : small) {
      result.push_back(x + y);
      // Only five bytes come third, which keeps the number of texts down: each x gives 1 + 24 * (1
      // + 5) = 145 texts, so 24 of them give 3480, where a full third place would add 13824 alone.
      for (const char* z : {"t", "\\", "-", "(", "1"}) {
        result.push_back(x + y + z);
      }
    }
  }
  // The seed is fixed so that a failing text comes back on the next run with the same standard
  // library.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> count(1, 7),
      pick(0, pieces.size() - 1);
  for (int i = 0; i < 12000; ++i) {
    std::string text;
    // The number of pieces, 1 to 7, is drawn once per text, in the loop's initialiser.
    for (std::size_t n = count(random); n > 0; --n)
      text += pieces[pick(random)];
    result.push_back(text);
  }
  return result;
}

TEST(Automaton, AgreesWithTheReferenceMatcher) {
  lexgen::LexRules rules = lexgen::scanner_lex_rules();
  ReferenceMatcher reference(rules);
  // The second argument turns minimising off. When this automaton agrees with the reference and
  // the emitted tables do not, the difference arose in a later step than building the states.
  lexgen::BuildResult unminimised = lexgen::build_automaton(rules, false);
  ASSERT_TRUE(unminimised.ok()) << unminimised.error;
  int failures = 0;
  for (const std::string& text : texts()) {
    // The same index picks the condition in the rules, the matcher, the tables and the automaton,
    // so all four must list the conditions in one order.
    for (int c = 0; c < tables::condition_count; ++c) {
      Match want = reference.longest(c, text);
      Match emitted = run_emitted(c, text);
      Match unmin = run_automaton(unminimised.automaton, c, text);
      if (emitted == want && unmin == want) continue;
      ADD_FAILURE() << "condition " << rules.conditions[c] << ", text "
                    << lexgen::quote_bytes(text) << ": reference rule "
                    << want.rule << " length " << want.length
                    << "; emitted rule " << emitted.rule << " length "
                    << emitted.length << "; unminimised rule " << unmin.rule
                    << " length " << unmin.length;
      // One wrong transition can fail thousands of texts, so the test gives up after ten.
      if (++failures == 10) return;
    }
  }
}

// The number of the first rule of NORMAL with this pattern, counted from
// 1: the cases name a rule by what it matches, not by its place.
int normal_rule(std::string_view pattern) {
  for (int r = 0; r < token_rule_count; ++r) {
    const TokenRule& rule = token_rules[static_cast<std::size_t>(r)];
    // The shift binds tighter than the &, so this tests the bit of NORMAL in the rule's set of
    // conditions.
    if ((rule.conditions & 1u << NORMAL) &&
        lexgen::scanner_rule_pattern(rule) == pattern)
      return r + 1;
  }
  // The failure is recorded but the caller goes on, with 0, which is no rule's number.
  ADD_FAILURE() << "no rule of NORMAL is " << pattern;
  return 0;
}

// The number of the rule that returns token, counted from 1.
int rule_returning(int token) {
  for (int r = 0; r < token_rule_count; ++r)
    if (token_rules[static_cast<std::size_t>(r)].token == token) return r + 1;
  ADD_FAILURE() << "no rule returns " << token;
  return 0;
}

// The texts the scanner's edge cases turn on, matched in NORMAL.
TEST(Automaton, LongestMatchAndEarliestRule) {
  struct Case {
    std::string text;
    int rule;
    std::size_t length;
  };
  // The patterns are raw strings delimited by p, as in the rules.
  const int stray = normal_rule(R"p([^\n])p");
  const std::vector<Case> cases = {
      {"!!!", normal_rule(R"p("!!")p"), 2},
      {"1", rule_returning('1'), 1},
      {"t", normal_rule("{ID}"), 1},
      {"--latch(C_low,D) q", rule_returning(LATCH_C_LOW_D), 16},
      {"-- \tflip-flop(CE,S,C_high,R,D)",
       rule_returning(FLIP_FLOP_CE_S_C_HIGH_R_D), 30},
      {"--latch(C_low, D)", normal_rule(R"p("--")p"), 2},
      {"--equals for states", normal_rule(R"p("--" {WS} "equals for" {REST})p"),
       19},
      {"--equal for states", rule_returning(EQUAL_FOR_STATE), 18},
      {"a(t-1", normal_rule(R"p({ID} "(")p"), 2},
      {"a(t-1)", normal_rule(R"p({ID} "(t-1)")p"), 6},
      {"\\a\\(", normal_rule(R"p({XNAME} "(")p"), 4},
      {"\\a\\\\", normal_rule("{XNAME}"), 3},
      {"\\abc", stray, 1},
      {"\r", stray, 1},
      {std::string(1, '\0'), stray, 1},
  };
  for (const Case& c : cases) {
    // Condition 0 must be NORMAL, since the expected rules were looked up there.
    Match got = run_emitted(0, c.text);
    EXPECT_EQ(got.rule, c.rule) << lexgen::quote_bytes(c.text);
    EXPECT_EQ(got.length, c.length) << lexgen::quote_bytes(c.text);
  }
}

TEST(Generator, ErrorsNameTheRule) {
  struct Case {
    std::vector<std::string> patterns;  // rules 1, 2, ... in condition 0
    std::string error;
  };
  // The pattern with a zero byte is built with its length, 3, or it would end at the first quote.
  // "b" after [a-z] can never match because rule 1 takes the same single byte and comes first.
  const std::vector<Case> cases = {
      {{"\"a\"", "{NOPE}"}, "rule 2 ({NOPE}): unknown macro {NOPE}"},
      {{"(\"a\""}, "rule 1 ((\"a\"): missing ')'"},
      {{"\"a\")"}, "rule 1 (\"a\")): unbalanced ')'"},
      {{"\"a\"", "[]"}, "rule 2 ([]): empty []"},
      {{"[z-a]"}, "rule 1 ([z-a]): reversed range"},
      {{"\"a", "\"b\""}, "rule 1 (\"a): unterminated \""},
      {{"\"\\q\""}, "rule 1 (\"\\q\"): unknown escape"},
      {{"a"}, "rule 1 (a): unexpected character 'a'"},
      {{"\"x\"", std::string("\"\0\"", 3)}, "byte 0 is the end-of-buffer"},
      {{"[a-z]", "\"b\""}, "rule 2 (\"b\"): can never match"},
      {{"\"\x01\""}, "names byte 1"},
      {{"{SELF}"}, "rule 1 ({SELF}): macro {SELF} refers to itself"},
      {{"{LOOP}"}, "unknown macro {NOPE} at offset 4 in macro {LOOP}"},
  };
  for (const Case& c : cases) {
    lexgen::LexRules rules;
    rules.conditions = {"ONLY"};
    // Both macros are faulty and defined in every case, so they must not hide the error of a
    // pattern that uses neither. Offset 4 in LOOP counts from 0: three bytes of "x" in quotes, a
    // blank, then the brace.
    rules.macros = {{"SELF", "{SELF}"}, {"LOOP", "\"x\" {NOPE}"}};
    for (const std::string& p : c.patterns) rules.rules.push_back({{0}, p});
    lexgen::BuildResult built = lexgen::build_automaton(rules);
    // The wanted text may be only a part of the message, so a case can leave out the rule or an
    // offset.
    EXPECT_NE(built.error.find(c.error), std::string::npos)
        << "got: " << built.error << "\nwanted: " << c.error;
  }

  lexgen::LexRules rules;
  rules.conditions = {"A", "B"};
  rules.rules = {{{0}, "\"a\""}};
  EXPECT_EQ(lexgen::build_automaton(rules).error, "condition B has no rule");
  // With no condition listed, A and B are both without a rule as well, so the fault of the rule
  // itself has to be reported ahead of theirs.
  rules.rules = {{{}, "\"a\""}};
  EXPECT_EQ(lexgen::build_automaton(rules).error,
            "rule 1 (\"a\"): no start condition");
}

TEST(Generator, ScannerRulesBuildCleanly) {
  lexgen::BuildResult built =
      lexgen::build_automaton(lexgen::scanner_lex_rules());
  ASSERT_TRUE(built.ok()) << built.error;
  // Minimising merges states and never changes the classes.
  lexgen::BuildResult unminimised =
      lexgen::build_automaton(lexgen::scanner_lex_rules(), false);
  EXPECT_LE(built.automaton.state_count, unminimised.automaton.state_count);
  EXPECT_EQ(built.automaton.class_count, unminimised.automaton.class_count);
}

// Each stage's listing opens with the sizes of what that stage built, and
// the automaton's listing is the one the tables were written from.
TEST(Generator, EveryStageCanBeDumped) {
  const lexgen::LexRules rules = lexgen::scanner_lex_rules();
  const lexgen::EmitOptions options = lexgen::scanner_emit_options();
  lexgen::Stages s;
  std::string error;
  ASSERT_TRUE(lexgen::build_stages(rules, true, s, error)) << error;
  auto count = [](auto n) { return std::to_string(n); };
  // The sizes come from the stages built above, except that the last two lines take the state
  // count and row width from the compiled tables. They therefore fail when the rules have changed
  // and the tables were not written again. A row is two entries wider than the number of classes.
  const std::pair<std::string, std::string> first_lines[] = {
      {"patterns", count(rules.conditions.size()) + " conditions, " +
                       count(rules.macros.size()) + " macros, " +
                       count(rules.rules.size()) + " rules"},
      {"nfa", count(s.nfa.states.size()) + " states, " +
                  count(s.nfa.sets.size()) + " byte sets"},
      {"classes", count(s.classes.count) + " classes"},
      {"dfa", count(s.dfa.rule.size()) + " states over " +
                  count(s.classes.count) + " classes"},
      {"minimal", count(s.minimal.rule.size()) + " states over " +
                      count(s.classes.count) + " classes"},
      {"automaton", count(s.classes.count) + " classes, " +
                        count(tables::state_count) + " states"},
      {"rows", count(tables::state_count) + " rows of " +
                   count(tables::row_width) +
                   " entries: " + count(s.classes.count) +
                   " transitions, the rule and tag, the stay bit"},
  };
  // The loop indexes stage_names by position, so the counts must agree before it starts.
  ASSERT_EQ(std::size(first_lines), std::size(lexgen::stage_names));
  for (std::size_t i = 0; i < std::size(first_lines); ++i) {
    const auto& [stage, line] = first_lines[i];
    EXPECT_EQ(stage, lexgen::stage_names[i]);
    std::string text;
    ASSERT_TRUE(lexgen::dump_stage(rules, options, stage, text, error))
        << error;
    EXPECT_EQ(text.substr(0, text.find('\n')), line) << stage;
  }
  std::string text;
  // An unknown stage must fail with a message that lists the valid names in their order, so a new
  // stage changes this text too.
  EXPECT_FALSE(lexgen::dump_stage(rules, options, "dfa2", text, error));
  EXPECT_EQ(error,
            "no stage dfa2; the stages are patterns nfa classes dfa minimal "
            "automaton rows");
}

}  // namespace
}  // namespace kestrane::testing
