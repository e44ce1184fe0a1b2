// From the automaton to parse_design written as C++: a block per state and
// per whether the lookahead slot is full when the state is entered, except
// for the storage-element bodies, which become rows of data that one loop
// walks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables.h"

namespace kestrane::parsegen {

// A production spelled by states that each have one move (shift its next
// terminal, or run the action point that comes next), entered by a shift:
// a storage-element body.
struct BodyChain {
  int production = 0;
  int start = 0;            // the state that predicts it
  std::vector<int> states;  // at each position, then the one that reduces it
  int exit = 0;             // the state its lhs enters from start
  int kind = 0;             // the storage kind its pin actions name
  int depth = 0;            // the most entries the stack holds at start
  std::vector<std::uint16_t> steps;  // as parse_tables::BodyRow reads them
};

// The chains of the automaton, in order of their productions; false, with
// error, when a chain could fill the parse stack, which its row does not
// check.
bool body_chains(const Construction& construction,
                 std::vector<BodyChain>& chains, std::string& error);

// The source of parse_design; false, with error, when the automaton has a
// shape the code cannot take (the start state entered again, a move on the
// terminal that stands for the undefined codes, a chain that could fill the
// stack).
bool engine_text(const Construction& construction, std::string& text,
                 std::string& error);

}  // namespace kestrane::parsegen
