// The LALR(1) parser over the token stream; runs the netlist actions.
#pragma once

namespace kestrane {

// 0: accepted; 1: syntax error (reported); 2: parse stack limit (reported).
int parse_design();

// Writes "Error in line %d!!!\n" with line_number to standard output.
void report_parse_error();

}  // namespace kestrane
