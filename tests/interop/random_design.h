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

}  // namespace kestrane::interop
