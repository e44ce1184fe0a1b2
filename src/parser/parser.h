// The LALR(1) parser over the token stream; runs the netlist actions.
#pragma once

#include "language/action_points.h"

namespace kestrane {

// 0: accepted; 1: syntax error (reported); 2: parse stack limit (reported).
int parse_design();

// Writes "Error in line %d!!!\n" with line_number to standard output.
void report_parse_error();

// Where parse_design takes its tokens; next_token unless a test says other.
extern int (*token_source)();

// When set, called before each action runs: the point, for Pin the kind
// index and the pin's ordinal among the body's marked names, and whether
// the token after the point had already been read. For tests.
extern void (*action_observer)(ActionPoint point, int kind, int pin,
                               bool lookahead_read);

}  // namespace kestrane
