// The LALR(1) parser over the token stream; runs the netlist actions.
#pragma once

namespace kestrane {

// Scans and parses what the file descriptor gives, and queues the netlist
// actions. 0: accepted; 1: syntax error (reported); 2: parse stack limit
// (reported).
int parse_design(int source);

// Writes "Error in line %d!!!\n" with line to standard output.
void report_parse_error(long long line);

}  // namespace kestrane
