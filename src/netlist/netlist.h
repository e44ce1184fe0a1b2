// Netlist generation: the actions that write the BLIF body during the parse,
// and the run-wide records they keep.
#pragma once

#include <cstdint>

#include "netlist/name_table.h"
#include "netlist/output_stream.h"

namespace kestrane {

// Receives every line of the netlist body.
extern OutputStream body_file;

// Distinct clock names of all storage elements, in order of first use.
extern NameTable clock_table;

// Set once the design holds a storage element: the output then names the
// cell library.
extern int latch_library_used;

// The number of the next intermediate signal; never reset within a run.
extern std::int64_t temp_counter;

// Comment lines, section markers and the library flag.
void write_comment_line();      // S1
void mark_library_used();       // S2
void write_state_marker();      // S3
void write_equations_marker();  // S4

// Combinational equations.
void set_output_name();              // E1
void start_expression();             // E2
void write_cover();                  // E3
void start_product();                // E4
void end_product();                  // E5
void add_literal(int code);          // F1 (code 1), F6 (code 2)
void add_constant(int value);        // F2 (0), F3 (1)
void open_subexpression();           // F4, F7
void close_subexpression(int code);  // F5 (code 1), F8 (code 2)

// Storage elements: the name just read is the pin-th marked name of the body
// of storage_kinds[kind].
void connect_pin(int kind, int pin);

// Releases every record of a run and puts the run-wide state back as at
// program start.
void reset_netlist();

}  // namespace kestrane
