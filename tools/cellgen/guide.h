// The man page's guide to the kinds and the generated blocks of the README
// and the man page: a ready statement per kind, the pin lists, and the
// table of what Yosys' flows make of each cell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrane::cells {

// The name that a ready statement gives each role of a body: d, clk, en,
// set, rst, q, and q_nK for the node nK.
std::string ready_name(const std::string& role);

// Kind k's pragma line and its equations, one to a line, with the names
// of ready_name: a statement a user can copy and rename. A role of `tied`
// takes the name `zero` instead.
std::string ready_statement(std::size_t k, const std::string& tied = "");

// The guide's example of a tied-off pin: the set of
// flip-flop(R,S,C_high,D) on a signal that an equation drives to 0.
std::size_t tie_off_kind();
std::string tie_off_example();
std::string tie_off_example_roff();

// The pin connections that the ready statement of kind k gives, as the
// .subckt line writes them: "d=d c=clk q=q".
std::string ready_connections(std::size_t k);

// The README's pin table: pragma, cell, pins in line order, the model's
// inputs, the clocking of its .latch.
std::string pin_table_markdown();

// The man page's lists: each pragma with its cell; each cell with the
// clocking of its .latch and its pins (the bodies' list is
// storage_bodies_roff, beside the readings).
std::string pragma_list_roff();
std::string cell_pin_list_roff();

// The BLIF model of a cell as the man page shows it; empty for no cell.
std::string cell_model_roff(const std::string& cell);

// The guide's ready statements, one per kind.
std::string ready_statements_roff();

// The synthesis flows of the table, as Yosys names their passes.
const std::vector<std::string>& synthesis_flows();

// The Yosys script that synthesises the cell of kind k, read as the
// design from cells.v, with flow, and prints its statistics.
std::string synthesis_script(std::size_t k, const std::string& flow);

// What a run of that script made: its storage cells ("2 LDCE"), or why
// the flow refused the cell ("refused: ...").
std::string synthesis_summary(const std::string& log);

// The table, from one summary per kind and flow, in the order of
// synthesis_flows.
std::string synthesis_roff(const std::vector<std::vector<std::string>>& rows);

}  // namespace kestrane::cells
