// The shipped cell library, written from the table of kinds and the
// readings of their bodies: the Verilog models, the BLIF models (latch.inc)
// and the table of what each cell does, for the README and the man page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrane::cells {

// The pins of kind k other than q, each once, in line order.
std::vector<std::string> cell_inputs(std::size_t k);

// The ports of kind k's model: its pins, each once, in line order.
std::vector<std::string> cell_ports(std::size_t k);

// One module per cell, in the order of the kinds.
std::string verilog_module(std::size_t k);
std::string verilog_library();

// One .model per cell; each starts on a line of its own.
std::string blif_model(std::size_t k);
std::string blif_library();

// How kind k's BLIF model, a .latch on c with covers before it, departs
// from its equations under a simulator that honours each .latch type. An
// input moved to the clock acts only where the .latch takes its input (at
// the edge of c, or while c is at the latch's level), keeping its place
// in what wins.
struct BlifChanges {
  bool ce_at_edge = false;  // a flip-flop's ce read at the edge of c
  bool ce_unused = false;   // a latch that ce alone opens, on c alone
  bool s_at_clock = false;  // a set that acted at once
  bool s_with_d = false;    // a set into the master, taken as s | d
  bool r_at_clock = false;  // a reset that acted at once; a latch's, over d
  bool any() const {
    return ce_at_edge || ce_unused || s_at_clock || s_with_d || r_at_clock;
  }
};
BlifChanges blif_changes(std::size_t k);

// What wins over what, as the behaviour table says.
enum class Wins {
  no_pair,             // the kind has no set
  latch_set_d_reset,   // s, then d while open, then r
  set_reset_clock,     // s over r over the clock, both at once
  set_clock,           // s at once over the clock; the reset never acts
  reset_set_clock,     // r at once over s and the clock: q takes s | d
  set_d_over_reset,    // q takes s | d at the clock; the reset never acts
  reset_clock_master,  // r over the clock; s over r in the master
};
Wins wins(std::size_t k);

// What q is while s and r are both 1, as the behaviour table says.
enum class BothActive {
  no_pair,              // the kind has no set
  one,                  // set over reset, both at once
  one_no_reset,         // set at once, a reset that never acts
  one_at_clock,         // q takes s | d at the clock; the reset never acts
  zero,                 // a reset at once over a set at the clock
  zero_but_open_slave,  // the same, but 1 while c = 1 and ce = 0
};
BothActive both_active(std::size_t k);

// Whether kind k's BLIF model behaves as its equations: no change at all.
bool blif_model_exact(std::size_t k);

// The behaviour table: markdown rows (with the header) and the man page's
// roff lines.
std::string behaviour_markdown();
std::string behaviour_roff();

// Kind k's body as a statement is written, one equation a line, each name
// read as its role: a pin (d, c, ce, s, r, q), where a statement names the
// signal on that pin, or nK, the internal node that the equation whose
// output is at position K defines.
std::vector<std::string> body_reading(std::size_t k);

// The man page's list of storage bodies: each kind's pragma, cell, pins and
// clock position, its body in the position notation, and its reading.
std::string storage_bodies_roff();

}  // namespace kestrane::cells
