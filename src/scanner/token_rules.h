// The token rules of the input language, in priority order: the longest
// text that a rule of the current start condition matches wins, and of
// rules that match that same text the earliest. lexgen compiles this list
// into the scanner's automaton at build time (pattern syntax in
// tools/lexgen/lexgen.h); the scanner runs the action of the rule that the
// automaton accepts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "language/storage_kinds.h"
#include "language/token_spellings.h"
#include "language/tokens.h"

namespace kestrane {

// Start conditions. All are exclusive: in each only its own rules apply.
enum StartCondition : int {
  NORMAL,
  COMMENT_TEXT,
  INDEX_LIST,
  SKIPPED_SECTION,
};
inline constexpr int start_condition_count = 4;
inline constexpr std::array<std::string_view, start_condition_count>
    start_condition_names = {"NORMAL", "COMMENT_TEXT", "INDEX_LIST",
                             "SKIPPED_SECTION"};

// What a rule does with its match. Text that goes into token_text ends at
// the first zero byte of the match, so token_text stays a C string.
enum class RuleAction : unsigned char {
  RETURN,              // return the rule's token
  IGNORE,              // nothing
  NEW_LINE,            // add 1 to line_number
  OPEN_SKIPPED,        // enter SKIPPED_SECTION
  CLOSE_SKIPPED,       // enter NORMAL; return the token
  OPEN_COMMENT,        // token_text := "#"; enter COMMENT_TEXT
  APPEND,              // append the match to token_text
  CLOSE_COMMENT,       // enter NORMAL; add 1 to line_number; return the token
  BRACE,               // token_text := "# " and the brace; return the token
  NAME_TEXT,           // token_text := the match; return the token
  NAME_CUT,            // token_text := the match cut at its "("; return it
  OPEN_LIST,           // token_text := the match; enter INDEX_LIST
  EXTENDED,            // token_text := the escaped match; return the token
  EXTENDED_CUT,        // as EXTENDED, cut at the first "("
  EXTENDED_OPEN_LIST,  // token_text := the escaped match; enter INDEX_LIST
  CLOSE_LIST,          // append the match; enter NORMAL; return the token
  ECHO,                // write the match to standard output
};

// The rules that the match loop takes by itself, without run_action: the
// frequent ones. lexgen stores the tag of each state's rule beside the
// state's transitions, so telling them apart costs no further load.
enum RuleTag : unsigned char {
  TAKEN_BY_ACTION,  // run_action runs the rule
  TAG_IGNORE,       // IGNORE
  TAG_NEW_LINE,     // NEW_LINE
  TAG_RETURN,       // RETURN
  TAG_NAME_TEXT,    // NAME_TEXT
};

struct TokenRule {
  unsigned conditions;       // bit (1 << c) for each StartCondition c
  std::string_view pattern;  // lexgen pattern
  std::string_view literal;  // text matched as written after the pattern
  std::string_view tail;     // lexgen pattern after the literal
  RuleAction action;
  int token;  // what the rule returns; 0 for a rule that returns nothing
};

struct PatternMacro {
  std::string_view name;
  std::string_view pattern;
};

inline constexpr auto pattern_macros = std::to_array<PatternMacro>({
    // A letter or "_", then letters, digits and "_".
    {"ID", "[A-Za-z_] [A-Za-z0-9_]*"},
    // A backslash, items that are one byte other than a backslash (newline
    // included) or two backslashes, and a closing backslash.
    {"XNAME", R"("\\" ([^\\] | "\\\\")* "\\")"},
    {"WS", R"([ \t]*)"},
    {"REST", R"([^\n]*)"},
    {"DIGITS", "[0-9]+"},
});

namespace token_rules_detail {

// Calls rule(conditions, pattern, action[, token[, literal[, tail]]]) for
// each rule in order of priority; the rules are counted and stored from
// these calls.
template <class Rule>
constexpr void list_token_rules(Rule&& rule) {
  using enum RuleAction;
  constexpr unsigned normal = 1u << NORMAL, comment = 1u << COMMENT_TEXT,
                     index_list = 1u << INDEX_LIST,
                     skipped = 1u << SKIPPED_SECTION;
  constexpr unsigned any = normal | comment | index_list | skipped;

  // The patterns are raw strings delimited by p, so that they may hold )".
  rule(normal, R"p("0")p", RETURN, '0');
  rule(normal, R"p("1")p", RETURN, '1');
  rule(normal, R"p("(")p", RETURN, '(');
  rule(normal, R"p(")")p", RETURN, ')');
  rule(normal, R"p("=")p", RETURN, '=');
  rule(normal, R"p("&")p", RETURN, '&');
  rule(normal, R"p("|")p", RETURN, '|');
  rule(normal, R"p("!!")p", IGNORE);  // a double negation is dropped
  rule(normal, R"p("!")p", RETURN, '!');
  rule(normal, R"p(";")p", RETURN, ';');
  for (int i = 0; i < storage_kind_count; ++i) {  // one per kind
    rule(normal, R"p("--" {WS})p", RETURN, first_storage_token + i,
         storage_kinds[i].pragma);
  }
  rule(normal, R"p("--" {WS})p", RETURN, EQUAL_FOR_STATE, equal_for_state_words,
       "{REST}");
  rule(normal, R"p("--" {WS})p", OPEN_SKIPPED, 0, section_opener_words,
       "{REST}");
  rule(skipped, R"p([^\n])p", IGNORE);
  rule(skipped, R"p("\n")p", NEW_LINE);
  rule(skipped, R"p("--" {WS})p", CLOSE_SKIPPED, EQUALS_FOR_STATES,
       section_closer_words);
  rule(normal, R"p("--")p", OPEN_COMMENT);
  rule(comment, "{REST}", APPEND);
  rule(comment, R"p("\n")p", CLOSE_COMMENT, COMMENT);
  rule(normal, R"p("}")p", BRACE, COMMENT);
  rule(normal, R"p("{")p", BRACE, COMMENT);
  rule(normal, "{ID}", NAME_TEXT, NAME);
  rule(normal, R"p({ID} "(t)")p", NAME_CUT, NAME);
  rule(normal, R"p({ID} "(t-1)")p", NAME_CUT, NAME);
  rule(normal, R"p({ID} "(")p", OPEN_LIST);
  rule(normal, "{XNAME}", EXTENDED, NAME);
  rule(normal, R"p({XNAME} "(t)")p", EXTENDED_CUT, NAME);
  rule(normal, R"p({XNAME} "(t-1)")p", EXTENDED_CUT, NAME);
  rule(normal, R"p({XNAME} "(")p", EXTENDED_OPEN_LIST);
  rule(index_list, R"p("t")p", IGNORE);
  rule(index_list, R"p("t-1")p", IGNORE);
  rule(index_list, R"p("t" {WS} ",")p", IGNORE);
  rule(index_list, R"p("t-1" {WS} ",")p", IGNORE);
  rule(index_list, "{DIGITS}", APPEND);
  rule(index_list, "{ID}", APPEND);
  rule(index_list, "{XNAME}", APPEND);  // not escaped
  rule(index_list, R"p(",")p", APPEND);
  rule(index_list, R"p(")")p", CLOSE_LIST, NAME);
  rule(normal, R"p("\n")p", NEW_LINE);
  rule(normal, R"p([ \t])p", IGNORE);
  rule(normal, R"p([^\n])p", RETURN, STRAY_CHAR);
  // A byte that no rule above takes; only INDEX_LIST has such bytes.
  rule(any, R"p([^\n] | "\n")p", ECHO);
}

consteval int count_token_rules() {
  int n = 0;
  list_token_rules([&](unsigned, std::string_view, RuleAction, int = 0,
                       std::string_view = {}, std::string_view = {}) { ++n; });
  return n;
}

}  // namespace token_rules_detail

inline constexpr int token_rule_count = token_rules_detail::count_token_rules();

namespace token_rules_detail {

consteval std::array<TokenRule, token_rule_count> make_token_rules() {
  std::array<TokenRule, token_rule_count> rules{};
  int n = 0;
  list_token_rules([&](unsigned conditions, std::string_view pattern,
                       RuleAction action, int token = 0,
                       std::string_view literal = {},
                       std::string_view tail = {}) {
    rules[n++] = {conditions, pattern, literal, tail, action, token};
  });
  return rules;
}

}  // namespace token_rules_detail

// Rule r (counted from 1) is token_rules[r - 1].
inline constexpr std::array<TokenRule, token_rule_count> token_rules =
    token_rules_detail::make_token_rules();

// The tag of a rule with this action.
constexpr RuleTag rule_tag(RuleAction action) {
  switch (action) {
    case RuleAction::IGNORE:
      return TAG_IGNORE;
    case RuleAction::NEW_LINE:
      return TAG_NEW_LINE;
    case RuleAction::RETURN:
      return TAG_RETURN;
    case RuleAction::NAME_TEXT:
      return TAG_NAME_TEXT;
    default:
      return TAKEN_BY_ACTION;
  }
}

// The leads of the rules that the first byte of a match can finish by
// itself (lexgen's lead table, scanner_tables::lead): the blanks and line
// ends between tokens are passed over in one loop, and a one-byte token
// returns at once. LEAD_SKIP and LEAD_NEW_LINE are 0 and 1, so that one
// compare tells them from every other lead; both are below any row offset, as
// is LEAD_GENERAL, and a token's lead lies above every row offset.
enum : std::uint32_t {
  LEAD_SKIP,
  LEAD_NEW_LINE,
  LEAD_GENERAL,
};
inline constexpr int lead_token_shift = 16;

constexpr std::uint32_t rule_lead(const TokenRule& rule) {
  switch (rule.action) {
    case RuleAction::IGNORE:
      return LEAD_SKIP;
    case RuleAction::NEW_LINE:
      return LEAD_NEW_LINE;
    case RuleAction::RETURN:
      return static_cast<std::uint32_t>(rule.token) << lead_token_shift;
    default:
      return LEAD_GENERAL;
  }
}

}  // namespace kestrane
