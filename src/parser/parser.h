// The LALR(1) parser over the token stream; runs the netlist actions.
#pragma once

namespace kestrane {

// 0: accepted; 1: syntax error (reported); 2: parse stack limit (reported).
int parse_design();

// Writes "Error in line %d!!!\n" with line_number to standard output.
void report_parse_error();

// Where parse_design takes its tokens; next_token unless a test says other.
extern int (*token_source)();

// The labelled action points of the grammar. Pin is the K/iN point of a
// storage-element body.
enum class ActionPoint {
  S1,
  S2,
  S3,
  S4,
  E1,
  E2,
  E3,
  E4,
  E5,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  Pin,
};

// When set, called before each action runs: the point, for Pin the kind
// index and the pin's ordinal among the body's marked names, and whether
// the token after the point had already been read. For tests.
extern void (*action_observer)(ActionPoint point, int kind, int pin,
                               bool lookahead_read);

}  // namespace kestrane
