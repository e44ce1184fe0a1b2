// The shipped cell libraries, as cellgen wrote them, built into the program.
#pragma once

#include <string_view>

namespace kestrane::exporter {

std::string_view verilog_cells();  // kestrane_cells.v
std::string_view blif_cells();     // latch.inc

}  // namespace kestrane::exporter
