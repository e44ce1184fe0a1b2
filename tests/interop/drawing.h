// Drawings that Yosys' show makes through Graphviz, read as SVG: which
// boxes they hold. A drawing's bytes change with the Graphviz version, so
// drawings are compared by their boxes, never byte for byte.
#pragma once

#include <map>
#include <string>

#include "blif.h"

namespace kestrane::interop {

// The boxes of a drawing (its cell nodes), counted by the cell type each
// one is labelled with; throws std::runtime_error on a box without one.
std::map<std::string, int> boxes_by_type(const std::string& svg);

// The boxes Yosys makes of a netlist: one box of its cell for each .subckt
// and a $lut for each cover, except that a constant and a copy of one
// signal (the single row "1 1") are connections, not boxes.
std::map<std::string, int> expected_boxes(const Blif& blif);

}  // namespace kestrane::interop
