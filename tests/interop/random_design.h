// Seeded random combinational designs: a few output equations of 1 to 12
// literals over at most 12 inputs, with "&", "|", "!", parentheses, the
// constants 0 and 1, products that hold a name both plain and complemented,
// internal signals, comment lines and untidy spacing. The same seed gives
// the same design everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::interop {

struct GeneratedDesign {
  std::string source;        // the design file
  std::string entity_index;  // its topent.idx
  std::string first_output;  // an output that is never an input
};

GeneratedDesign random_design(std::uint32_t seed);

// Seeded random designs with storage elements: 2 to 6 statements, the
// first of kind `first_kind`, their bodies written as the readings say,
// among equations in any order. So that no change of one input can reach
// a clock, gate, set or reset pin as a glitch, or race against the edge it
// makes, each of these pins is a primary input or a cover of primary inputs
// with no parentheses (one .names); the pins of one statement use distinct
// inputs; a data input may use the output of a flip-flop only when the two
// statements share no such input (or are the same flip-flop); and latch
// outputs feed only outputs, so that no loop runs through an open latch.
// Every statement output is an output of the design, as are a few
// equations of them and of the data inputs.
GeneratedDesign random_sequential_design(std::uint32_t seed,
                                         std::size_t first_kind);

}  // namespace kestrane::interop
