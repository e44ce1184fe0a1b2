// What kestrane-export writes: the translator's netlist of a design as a
// Verilog module with vector ports, or as a BLIF that holds its cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/netlist_text.h"

namespace kestrane::exporter {

// A port of the model: one name, or a bus of the bits name(low)..name(high).
struct Port {
  std::string name;
  bool bus = false;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

struct Model {
  std::string name;
  std::vector<Port> inputs;
  std::vector<Port> outputs;
  std::string body;         // as the translator wrote it
  std::vector<Item> items;  // the body read back
};

// The translator's body of the design that fd reads: its parse with the
// netlist's sink, every action run. False when the parse fails.
bool translate_body(int fd, std::string& body);

// Ports for a design without an index: what is read and never driven
// comes in, what is driven and never read goes out, temporaries aside.
void derive_ports(Model& model);

// A name as a Verilog identifier: itself, a bit of a bus port, or escaped.
std::string verilog_name(const Model& model, std::string_view name);

// Verilog-2005; with cells, the modules of the cells it uses follow it.
std::string write_verilog(const Model& model, bool cells);

// The netlist with no .search or .clock, each pin connected once, and the
// models of the cells it uses after it.
std::string write_blif(const Model& model);

}  // namespace kestrane::exporter
