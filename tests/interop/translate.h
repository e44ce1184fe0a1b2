// Running the translator on a design, and the bundled examples.
#pragma once

#include <string>
#include <vector>

#include "reference.h"

namespace kestrane::interop {

struct Translation {
  bool ok = false;
  std::string blif;
  std::string report;  // what went wrong, for the failure message
};

// Translates `source` as NAME.txt with `entity_index` as topent.idx.
Translation translate(const std::string& name, const std::string& source,
                      const std::string& entity_index);

struct Example {
  std::string name;
  std::string source;        // NAME.txt
  std::string entity_index;  // topent.idx
};

// The folders of examples/ in name order: those whose design holds storage
// elements, or those whose design is combinational.
std::vector<std::string> example_names(bool with_storage);
Example example(const std::string& name);

// Whether a design holds storage elements; a design the reference reader
// cannot read counts as both, so that its tests report why.
bool has_storage(const std::string& source);
bool is_combinational(const std::string& source);

// A design name as a test name: letters, digits and underscores.
std::string test_name(const std::string& design);

// Inputs and outputs for ABC: every name of the design, the ports and the
// netlist gets an alias.
Aliases aliases_for(const Design& design, const Ports& ports,
                    const std::string& blif);

}  // namespace kestrane::interop
