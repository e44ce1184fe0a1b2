// What parsegen built, as a parser generator's report lists it: the
// grammar, the terminals with their token codes, the nonterminals,
// conflicts and default reductions, each state with its items and moves,
// the storage-element chains written as rows, and the sizes of the tables.
#pragma once

#include <string>
#include <vector>

#include "engine_code.h"
#include "tables.h"

namespace kestrane::parsegen {

std::string report_text(const Construction& construction,
                        const std::vector<BodyChain>& chains);

// One line: the counts of what was built.
std::string summary_line(const Construction& construction,
                         const std::vector<BodyChain>& chains);

}  // namespace kestrane::parsegen
