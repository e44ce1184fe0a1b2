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

// Whether kind k's BLIF model behaves as its equations under a simulator
// that honours each .latch type.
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
