// The translator's netlist body read back as items: the covers, the cells'
// instances and the comment lines, in their order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::exporter {

struct Cover {
  std::vector<std::string> inputs;
  std::string output;
  // Each row as written: one of '0', '1', '-' per input, then its value.
  std::vector<std::pair<std::string, char>> rows;
};

struct Instance {
  std::string cell;
  // Each pin once, at its first connection: a CE latch's body names its
  // clock pin a second time for the gated clock inside the cell.
  std::vector<std::pair<std::string, std::string>> pins;
};

struct Item {
  enum class Kind { comment, cover, instance, other };
  Kind kind = Kind::other;
  std::string text;  // a comment without its '#', or a line kept as it is
  Cover cover;
  Instance instance;
};

std::vector<Item> read_body(std::string_view body);

// A model of a cell library, by name.
struct CellModel {
  std::string_view text;  // the whole model or module, with its line end
  std::vector<std::string_view> inputs;
  std::vector<std::string_view> outputs;
};

// The model of latch.inc's text; none when the name is unknown.
std::optional<CellModel> find_blif_cell(std::string_view library,
                                        std::string_view name);
// The module of kestrane_cells.v's text with the comment that heads it.
std::string_view find_verilog_cell(std::string_view library,
                                   std::string_view name);

}  // namespace kestrane::exporter
