// Designs with storage elements run step by step on both sides of the
// translation: the source read as logic, and the netlist with the Verilog
// cells in Icarus Verilog, under the same changes of one input at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reference.h"

namespace kestrane::interop {

// The values of the outputs after each step, one character (0, 1, or what
// the simulator printed) per output in the order of the ports; entry 0 is
// before the first change.
using Trace = std::vector<std::string>;

// The inputs to flip, one per step, as indexes into the ports' inputs.
using Walk = std::vector<std::size_t>;

// A seeded walk of `steps` changes. Inputs in `quiet` (set and reset
// pins) are mostly 0: one that is 0 is raised at a quarter of its turns.
Walk random_walk(std::size_t inputs, const std::vector<bool>& quiet,
                 std::size_t steps, std::uint32_t seed);

// Which inputs drive an s or r pin of some storage statement, directly or
// through the equation of the name there.
std::vector<bool> set_and_reset_inputs(const Design& design,
                                       const Ports& ports);

// The source as logic: every equation, those of storage bodies included,
// evaluated in the order written, each taking effect at once, pass after
// pass until a whole pass changes nothing. All signals start at 0 and
// settle once with every input 0. Throws when a step does not settle.
class SourceSimulation {
 public:
  SourceSimulation(const Design& design,
                   const std::vector<std::string>& inputs);
  ~SourceSimulation();
  SourceSimulation(const SourceSimulation&) = delete;
  SourceSimulation& operator=(const SourceSimulation&) = delete;

  void set(std::size_t input, bool value);
  bool input(std::size_t input) const;
  bool value(const std::string& name) const;

 private:
  struct Compiled;
  void settle();
  Compiled* compiled_;
};

Trace source_trace(const Design& design, const Ports& ports, const Walk& walk);

// One netlist and the walk to run it through.
struct NetlistRun {
  std::string blif;
  Ports ports;
  Walk walk;
};

// The traces of many netlists from one run of Icarus Verilog with the
// Verilog cells of `cells_file`; nothing when Icarus Verilog is not
// installed. Each netlist becomes a module of its own: covers as assign
// statements, each .subckt an instance of its cell, connected by name,
// where a pin named twice keeps its first connection. Throws with the
// simulator's messages when it fails.
std::optional<std::vector<Trace>> netlist_traces(
    const std::vector<NetlistRun>& runs, const std::string& cells_file);

enum class Simulator { icarus, verilator };

// The same for Verilog modules already written: designs defines a module
// designN(in, out) for the N-th run, whose blif is not read. Nothing when
// the simulator is not installed.
std::optional<std::vector<Trace>> module_traces(
    const std::string& designs, const std::vector<NetlistRun>& runs,
    const std::string& cells_file, Simulator simulator = Simulator::icarus);

// The netlist as a Verilog module with ports `in` and `out`, bit i of each
// the i-th of the ports' inputs or outputs.
std::string netlist_module(const std::string& blif, const Ports& ports,
                           const std::string& module);

// The first step where two traces differ, as text; empty when they agree.
std::string first_difference(const Trace& want, const Trace& got,
                             const Ports& ports, const Walk& walk);

}  // namespace kestrane::interop
