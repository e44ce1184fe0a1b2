// The grammar of the input language, as data for parsegen, which turns it
// into the parse tables at build time.
#pragma once

#include <string_view>

namespace kestrane::grammar {

// One rule per line: "lhs -> symbols". Terminals are the character tokens in
// quotes and the named tokens in upper case; nonterminals are in lower case.
// A [label] between symbols is an action point: a symbol of its own that
// matches the empty string and takes one parse-stack entry. A [label] at the
// end is the action of the rule itself, run when it is reduced. The labels
// are those of language/action_points.def, each placed once; the terminals
// are the tokens of language/tokens.h.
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

}  // namespace kestrane::grammar
