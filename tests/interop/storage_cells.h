// The kinds of latch and flip-flop as a consumer of the netlist sees them:
// pragma text, library cell, pins with the body position of the name each
// one connects, the clock position and the body pattern. Taken from the
// table of kinds, each pin at the marked name that its place among the
// marks gives, so that a new kind is one row of that table.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::interop {

struct Pin {
  std::string_view name;  // d, c, ce, s, r or q
  int position;           // iN: the N-th name of the body
};

struct CellKind {
  std::string_view pragma;  // text after "--"
  std::string_view cell;
  std::vector<Pin> pins;  // in the order of the .subckt line
  int clock;              // the position whose name is recorded as clock
  // The equations after the pragma; iN is the N-th name, a '*' after it
  // marks a connected name.
  std::string_view body;
};

const std::vector<CellKind>& cell_kinds();

// The kind whose pragma text is exactly `text`, or null.
const CellKind* find_kind(std::string_view text);

// The number of names in a body pattern.
int body_name_count(const CellKind& kind);

// How a BLIF .latch line names the clocking of a kind: re or fe for a
// flip-flop on the rising or falling edge, ah or al for a latch open while
// its clock is high or low.
std::string_view latch_type(std::string_view pragma);

// The models of the given cells from the shipped latch.inc, each after a
// line feed. Only cells in use: ABC warns of models that nothing calls.
std::string shipped_cells(const std::set<std::string>& cells);

}  // namespace kestrane::interop
