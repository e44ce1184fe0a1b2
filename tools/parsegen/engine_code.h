// From the automaton to parse_design written as C++: a block per state and
// per whether the lookahead slot is full when the state is entered.
#pragma once

#include <string>

#include "tables.h"

namespace kestrane::parsegen {

// The source of parse_design; false, with error, when the automaton has a
// shape the code cannot take (the start state entered again, or a move on
// the terminal that stands for the undefined codes).
bool engine_text(const Construction& construction, std::string& text,
                 std::string& error);

}  // namespace kestrane::parsegen
