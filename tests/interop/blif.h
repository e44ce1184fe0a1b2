// What the tests need to know of a BLIF file: a reader for one model,
// an evaluator over all input values, and two edits made on the text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reference.h"

namespace kestrane::interop {

struct Cover {
  std::vector<std::string> inputs;
  std::string output;
  struct Row {
    std::string cube;  // one of 0, 1, - per input
    char value = '1';
  };
  std::vector<Row> rows;
};

struct Subckt {
  std::string line;  // as written, with its line feed
  std::string cell;
};

struct Blif {
  bool search_line = false;  // .search latch.inc
  std::string model;
  std::vector<std::string> inputs, outputs, clocks;
  std::vector<Cover> covers;
  std::vector<Subckt> subckts;
  std::vector<std::string> comments;  // "#" lines, without the line feed
};

// Reads the first model; throws std::runtime_error on what BLIF does not
// allow or this reader does not know.
Blif read_blif(const std::string& text);

// The value of a signal for every assignment of the inputs: bit m of the
// table is the value when input i has the value of bit i of m.
class TruthTable {
 public:
  explicit TruthTable(int inputs = 0, bool value = false);
  static TruthTable input(int inputs, int index);

  TruthTable operator&(const TruthTable& other) const;
  TruthTable operator|(const TruthTable& other) const;
  TruthTable operator~() const;
  bool operator==(const TruthTable& other) const = default;

  // The first assignment, as a bit mask, where the two differ; -1 if none.
  std::int64_t first_difference(const TruthTable& other) const;

 private:
  void trim();
  int inputs_;
  std::vector<std::uint64_t> words_;
};

// The value of each equation output of a design, over the given inputs;
// equation outputs used by other equations are evaluated where used.
std::map<std::string, TruthTable> evaluate(
    const Design& design, const std::vector<std::string>& inputs);

// The value of each output of a combinational netlist, over its inputs in
// the order given (which must be the netlist's inputs in any order).
std::map<std::string, TruthTable> evaluate(
    const Blif& blif, const std::vector<std::string>& inputs);

// The text with every name on .inputs, .outputs and .names lines replaced
// by its alias; names that have none stay.
std::string rename(const std::string& text, const Aliases& aliases);

// The text with one row of the cover of `output` changed: its first 0 or 1
// inverted, or its output value when it has none. Throws if there is no
// such row.
std::string flip_row(const std::string& text, const std::string& output,
                     std::size_t row);

// The logic around the cells alone: the text without its .search, .clock
// and .subckt lines, and with the given ports in place of its own, so that
// cell outputs can be made inputs and cell inputs outputs.
std::string cut_at_cells(const std::string& text,
                         const std::vector<std::string>& inputs,
                         const std::vector<std::string>& outputs);

// The text without its .search and .clock lines.
std::string strip_search_and_clock(const std::string& text);

}  // namespace kestrane::interop
