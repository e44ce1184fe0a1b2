// The grammar of the input language, as data for parsegen, which turns it
// into the parse tables at build time.
#pragma once

#include <string_view>

#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane::grammar {

// One rule per line: "lhs -> symbols". Terminals are the character tokens in
// quotes and the named tokens in upper case; nonterminals are in lower case.
// A [label] between symbols is an action point: a symbol of its own that
// matches the empty string and takes one parse-stack entry. A [label] at the
// end is the action of the rule itself, run when it is reduced.
//
// The rule with K stands for one rule per storage kind K of storage_kinds:
// K is that kind's pragma token, and element_body(K) has one rule, the
// tokens of the kind's body, with an action point [K/iN] after each name
// that the body marks with '*'.
inline constexpr std::string_view rules[] = {
    "design_file -> statement_list",
    "statement_list -> statement_list statement",
    "statement_list ->",
    "statement -> COMMENT [S1]",
    "statement -> storage_element [S2]",
    "statement -> section_marker",
    "statement -> NAME [E1] '=' expression ';'",
    "section_marker -> EQUAL_FOR_STATE [S3]",
    "section_marker -> EQUALS_FOR_STATES [S4]",
    "storage_element -> K element_body(K)",
    "expression -> [E2] sum [E3]",
    "sum -> [E4] product [E5] sum_tail",
    "sum_tail -> '|' sum",
    "sum_tail ->",
    "product -> factor '&' product",
    "product -> factor",
    "factor -> NAME [F1]",
    "factor -> '0' [F2]",
    "factor -> '1' [F3]",
    "factor -> '(' [F4] expression ')' [F5]",
    "factor -> '!' NAME [F6]",
    "factor -> '!' '(' [F7] expression ')' [F8]",
};

// The tokens besides the storage-element pragmas, with their numbers.
// STRAY_CHAR is in no rule: wherever it comes it is a syntax error.
struct Terminal {
  std::string_view name;
  int code;
};
inline constexpr Terminal terminals[] = {
    {"'!'", '!'},
    {"'&'", '&'},
    {"'('", '('},
    {"')'", ')'},
    {"'0'", '0'},
    {"'1'", '1'},
    {"';'", ';'},
    {"'='", '='},
    {"'|'", '|'},
    {"COMMENT", COMMENT},
    {"NAME", NAME},
    {"EQUAL_FOR_STATE", EQUAL_FOR_STATE},
    {"EQUALS_FOR_STATES", EQUALS_FOR_STATES},
    {"STRAY_CHAR", STRAY_CHAR},
};

// The highest token number; codes above it, and codes no terminal has, are
// tokens that no rule accepts.
inline constexpr int max_token_code = STRAY_CHAR;

// The labels of the action points outside the storage-element bodies.
struct Label {
  std::string_view name;
  ActionPoint point;
};
inline constexpr Label labels[] = {
    {"S1", ActionPoint::S1}, {"S2", ActionPoint::S2}, {"S3", ActionPoint::S3},
    {"S4", ActionPoint::S4}, {"E1", ActionPoint::E1}, {"E2", ActionPoint::E2},
    {"E3", ActionPoint::E3}, {"E4", ActionPoint::E4}, {"E5", ActionPoint::E5},
    {"F1", ActionPoint::F1}, {"F2", ActionPoint::F2}, {"F3", ActionPoint::F3},
    {"F4", ActionPoint::F4}, {"F5", ActionPoint::F5}, {"F6", ActionPoint::F6},
    {"F7", ActionPoint::F7}, {"F8", ActionPoint::F8},
};

}  // namespace kestrane::grammar
