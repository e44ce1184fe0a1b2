/*
 * Produces two traces of output values for the same sequence of single input flips and reports
 * where they first differ. One comes from the source equations, compiled once to numbered signals
 * and evaluated again after each flip, with stored bits living in the signal values between flips.
 * The other comes from BLIF text turned into one Verilog module per design, driven by a generated
 * bench whose printed lines are sorted back into traces by design number. The walk is drawn
 * beforehand, and both sides must get the same walk and port order for entries to correspond.
 */
#include "sequential.h"

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "blif.h"
#include "tools.h"

namespace kestrane::interop {

// Needs at least one input when steps is not 0, and a quiet entry for each input. The value vector
// follows the level each input has after the flips so far, starting from 0 as both simulations do.
Walk random_walk(std::size_t inputs, const std::vector<bool>& quiet,
                 std::size_t steps, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<bool> value(inputs, false);
  Walk walk;
  while (walk.size() < steps) {
    std::size_t i = rng() % inputs;
    // A turn passed over adds no step, so the walk still reaches its full length. The second draw
    // happens only for a quiet input at 0; changing when draws are made changes the walk that a
    // seed gives.
    if (quiet[i] && !value[i] && rng() % 4 != 0) continue;
    value[i] = !value[i];
    walk.push_back(i);
  }
  return walk;
}

namespace {

// Sets marks for the inputs named anywhere in the expression and clears none, so calls for several
// pins add up in one vector.
void mark_names(const Expr& e, const Ports& ports, std::vector<bool>& marks) {
  for (std::size_t i = 0; i < ports.inputs.size(); ++i)
    if (e.kind == Expr::Kind::name && ports.inputs[i] == e.name)
      marks[i] = true;
  for (const Expr& o : e.operands) mark_names(o, ports, marks);
}

}  // namespace

std::vector<bool> set_and_reset_inputs(const Design& design,
                                       const Ports& ports) {
  std::vector<bool> quiet(ports.inputs.size(), false);
  for (const StorageStatement& s : design.storage)
    for (const Pin& pin : s.kind->pins)
      if (pin.name == "s" || pin.name == "r") {
        // A default Expr is of kind name, so the bare pin name can go through mark_names like a
        // whole equation. Pin positions count from 1 and names from 0.
        Expr name;
        name.name = s.names[static_cast<std::size_t>(pin.position - 1)];
        mark_names(name, ports, quiet);
        // Goes one equation deep: a name inside e.value that is itself the output of an equation
        // is not followed further.
        for (const Equation& e : design.equations)
          if (e.output == name.name) mark_names(e.value, ports, quiet);
      }
  return quiet;
}

// Expressions over signal numbers, evaluated where they stand.
struct SourceSimulation::Compiled {
  struct Node {
    Expr::Kind kind;
    int signal = 0;  // name
    bool value = false;
    std::vector<Node> operands;
  };
  // Maps a name to its index in values. The two grow together, so the size of values is always the
  // next free number.
  std::map<std::string, int> signals;
  std::vector<char> values;
  std::vector<int> inputs;
  std::vector<std::pair<int, Node>> equations;

  int signal(const std::string& name) {
    // For a known name emplace changes nothing and the old number is returned. A new name, say the
    // third, gets number 2, and the push_back gives it its slot, starting at 0.
    auto [it, added] = signals.emplace(name, static_cast<int>(values.size()));
    if (added) values.push_back(0);
    return it->second;
  }

  // Copies the tree with names resolved to numbers, so that eval needs no map lookups. A name met
  // before its own equation gets its number here, and the equation finds the same one later.
  Node compile(const Expr& e) {
    Node n;
    n.kind = e.kind;
    if (e.kind == Expr::Kind::name) n.signal = signal(e.name);
    n.value = e.value;
    for (const Expr& o : e.operands) n.operands.push_back(compile(o));
    return n;
  }

  bool eval(const Node& n) const {
    switch (n.kind) {
      case Expr::Kind::name:
        return values[static_cast<std::size_t>(n.signal)];
      case Expr::Kind::constant:
        return n.value;
      case Expr::Kind::negation:
        return !eval(n.operands[0]);
      case Expr::Kind::group:
        return eval(n.operands[0]);
      case Expr::Kind::conjunction:
        for (const Node& o : n.operands)
          if (!eval(o)) return false;
        return true;
      case Expr::Kind::disjunction:
        for (const Node& o : n.operands)
          if (eval(o)) return true;
        return false;
    }
    // Not reached for the enumerators of Kind, each of which returns above.
    return false;
  }
};

SourceSimulation::SourceSimulation(const Design& design,
                                   const std::vector<std::string>& inputs)
    : compiled_(new Compiled) {
  // Inputs are registered first, so one that no equation mentions still has a signal and can be
  // set and read.
  for (const std::string& in : inputs)
    compiled_->inputs.push_back(compiled_->signal(in));
  // Takes in_order and not equations, because the storage bodies hold the feedback that makes
  // latches and flip-flops keep their state.
  for (const Equation& e : design.in_order) {
    int out = compiled_->signal(e.output);
    compiled_->equations.emplace_back(out, compiled_->compile(e.value));
  }
  settle();
}

SourceSimulation::~SourceSimulation() { delete compiled_; }

// Evaluates from the present values, not from 0, which is how stored state survives from one step
// to the next. The bound grows with the design: 10 signals allow 48 passes. An oscillating loop
// would otherwise never end.
void SourceSimulation::settle() {
  // A settling design changes each signal a few times at most.
  const std::size_t passes = 4 * compiled_->values.size() + 8;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    bool changed = false;
    for (const auto& [out, value] : compiled_->equations) {
      char v = compiled_->eval(value);
      if (compiled_->values[static_cast<std::size_t>(out)] != v) {
        compiled_->values[static_cast<std::size_t>(out)] = v;
        changed = true;
      }
    }
    if (!changed) return;
  }
  throw std::runtime_error("the design does not settle");
}

// Settles before returning, so each call is one complete step and two inputs cannot change
// together.
void SourceSimulation::set(std::size_t input, bool value) {
  compiled_->values[static_cast<std::size_t>(compiled_->inputs[input])] = value;
  settle();
}

bool SourceSimulation::input(std::size_t input) const {
  return compiled_->values[static_cast<std::size_t>(compiled_->inputs[input])];
}

// Knows the inputs and the names that occur in the equations; another name throws instead of
// reading as 0.
bool SourceSimulation::value(const std::string& name) const {
  auto it = compiled_->signals.find(name);
  if (it == compiled_->signals.end())
    throw std::runtime_error("no signal " + name);
  return compiled_->values[static_cast<std::size_t>(it->second)];
}

Trace source_trace(const Design& design, const Ports& ports, const Walk& walk) {
  SourceSimulation sim(design, ports.inputs);
  auto outputs = [&] {
    std::string row;
    for (const std::string& out : ports.outputs)
      row += sim.value(out) ? '1' : '0';
    return row;
  };
  // The entry before the first flip makes the trace one longer than the walk: entry k follows flip
  // k - 1.
  Trace trace{outputs()};
  for (std::size_t input : walk) {
    sim.set(input, !sim.input(input));
    trace.push_back(outputs());
  }
  return trace;
}

namespace {

// An escaped identifier: any name of the netlist, ended by a blank.
std::string id(const std::string& name) { return "\\" + name + " "; }

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Each row becomes a product and the rows are joined by or. With inputs a, b and c, the cube 1-0
// gives a & ~c, since a dash leaves its input out. A row of dashes alone matches everything and
// becomes 1'b1.
std::string cover_expression(const Cover& cover) {
  std::string sum;
  for (const Cover::Row& row : cover.rows) {
    std::string product;
    for (std::size_t i = 0; i < row.cube.size(); ++i) {
      if (row.cube[i] == '-') continue;
      product += (product.empty() ? "" : " & ") +
                 std::string(row.cube[i] == '0' ? "~" : "") +
                 id(cover.inputs[i]);
    }
    sum += (sum.empty() ? "" : " | ") +
           (product.empty() ? "1'b1" : "(" + product + ")");
  }
  // A cover without rows is constant 0. This return must come before rows[0] is read.
  if (sum.empty()) return "1'b0";
  // Rows with value 0 list where the output is 0, so their sum is inverted. The first row decides
  // for the whole cover.
  bool off_set = cover.rows[0].value == '0';
  return off_set ? "~(" + sum + ")" : sum;
}

}  // namespace

// Needs at least one input and one output, since the vector bounds are the sizes less one: three
// inputs give [2:0].
std::string netlist_module(const std::string& text, const Ports& ports,
                           const std::string& module) {
  Blif blif = read_blif(text);
  std::string v = "module " + module + "(input [" +
                  std::to_string(ports.inputs.size() - 1) + ":0] in, output [" +
                  std::to_string(ports.outputs.size() - 1) + ":0] out);\n";
  std::vector<std::string> wires;
  // Records each name once, in order of first use, because Verilog refuses a second declaration of
  // the same wire.
  auto wire = [&](const std::string& name) {
    if (std::find(wires.begin(), wires.end(), name) == wires.end())
      wires.push_back(name);
  };
  std::string body;
  for (std::size_t i = 0; i < ports.inputs.size(); ++i) {
    wire(ports.inputs[i]);
    body += "  assign " + id(ports.inputs[i]) + "= in[" + std::to_string(i) +
            "];\n";
  }
  for (std::size_t i = 0; i < ports.outputs.size(); ++i) {
    wire(ports.outputs[i]);
    body += "  assign out[" + std::to_string(i) +
            "] = " + id(ports.outputs[i]) + ";\n";
  }
  for (const Cover& cover : blif.covers) {
    wire(cover.output);
    for (const std::string& in : cover.inputs) wire(in);
    body +=
        "  assign " + id(cover.output) + "= " + cover_expression(cover) + ";\n";
  }
  for (std::size_t k = 0; k < blif.subckts.size(); ++k) {
    // Word 0 is the .subckt keyword, word 1 the cell, and the rest are pin=net pairs: s=pre
    // becomes .s(pre), with pre written as an escaped identifier.
    std::vector<std::string> w = words(blif.subckts[k].line);
    std::vector<std::string> formals;
    std::string connections;
    for (std::size_t i = 2; i < w.size(); ++i) {
      std::size_t eq = w[i].find('=');
      std::string formal = w[i].substr(0, eq), actual = w[i].substr(eq + 1);
      if (std::find(formals.begin(), formals.end(), formal) != formals.end())
        continue;  // the second c of the CE latches, a node of the body
      formals.push_back(formal);
      wire(actual);
      connections += std::string(connections.empty() ? "" : ", ") + "." +
                     formal + "(" + id(actual) + ")";
    }
    body +=
        "  " + w[1] + " cell" + std::to_string(k) + " (" + connections + ");\n";
  }
  // The declarations are known only once the body is built, yet must stand ahead of it, so the two
  // texts are kept apart until here.
  for (const std::string& name : wires) v += "  wire " + id(name) + ";\n";
  return v + body + "endmodule\n";
}

std::optional<std::vector<Trace>> netlist_traces(
    const std::vector<NetlistRun>& runs, const std::string& cells_file) {
  std::string designs;
  // The names must be design0, design1 and so on in the order of runs, as the bench instantiates
  // them by that number.
  for (std::size_t d = 0; d < runs.size(); ++d)
    designs += netlist_module(runs[d].blif, runs[d].ports,
                              "design" + std::to_string(d));
  return module_traces(designs, runs, cells_file);
}

// All designs share one bench, each with its own initial block running in parallel. Their output
// lines interleave, so each line starts with its design's number. Each run needs a walk of at
// least one step, as the bench's array ends at the walk's size less one.
std::optional<std::vector<Trace>> module_traces(
    const std::string& designs, const std::vector<NetlistRun>& runs,
    const std::string& cells_file, Simulator simulator) {
  auto iverilog = find_iverilog();
  auto vvp = find_vvp();
  auto verilator = find_verilator();
  if (simulator == Simulator::icarus && (!iverilog || !vvp))
    return std::nullopt;
  if (simulator == Simulator::verilator && !verilator) return std::nullopt;
  ScratchDir dir;
  std::string bench = "module bench;\n";
  for (std::size_t d = 0; d < runs.size(); ++d) {
    const NetlistRun& run = runs[d];
    std::string n = std::to_string(d);
    std::string m = "design" + n;
    std::ostringstream flips;
    // Written in hexadecimal because $readmemh reads it so: input 10 is written as a.
    for (std::size_t i : run.walk) flips << std::hex << i << "\n";
    dir.write("walk" + n + ".txt", flips.str());
    // The high index, not the count: four inputs give 3. The constant one has the same width as
    // the input vector, so for input 2 the shift gives 0100 and the xor flips that bit alone.
    std::string width = std::to_string(run.ports.inputs.size() - 1);
    std::string steps = std::to_string(run.walk.size());
    std::string last = std::to_string(run.walk.size() - 1);
    // Inputs start at 0 where they are declared, so time 0 makes no edge.
    // The flip writes the whole vector: Verilator misses an edge that a
    // write of one bit at a varying index makes.
    bench += "  reg [" + width + ":0] in" + n + " = 0;\n  reg [" + width +
             ":0] one" + n + " = 1;\n  wire [" +
             std::to_string(run.ports.outputs.size() - 1) + ":0] out" + n +
             ";\n  " + m + " d" + n + "(in" + n + ", out" + n +
             ");\n  integer walk" + n + " [0:" + last + "];\n  integer k" + n +
             ";\n  initial begin\n    $readmemh(\"walk" + n + ".txt\", walk" +
             n + ");\n    #1 $display(\"" + n + " %b\", out" + n +
             ");\n    for (k" + n + " = 0; k" + n + " < " + steps + "; k" + n +
             " = k" + n + " + 1) begin\n      in" + n + " = in" + n +
             " ^ (one" + n + " << walk" + n + "[k" + n +
             "]);\n      #1 $display(\"" + n + " %b\", out" + n +
             ");\n    end\n  end\n";
  }
  bench += "endmodule\n";
  dir.write("designs.v", designs);
  dir.write("bench.v", bench);
  ToolRun sim;
  if (simulator == Simulator::icarus) {
    ToolRun compile = run_tool({*iverilog, "-o", "bench.vvp", "-s", "bench",
                                "bench.v", "designs.v", cells_file},
                               dir.path());
    if (compile.status != 0)
      throw std::runtime_error("iverilog failed:\n" + compile.output);
    // The bench has no $finish; the run ends when no events are left. With -n a $stop ends it too,
    // instead of waiting at a prompt.
    sim = run_tool({*vvp, "-n", "bench.vvp"}, dir.path());
    if (sim.status != 0) throw std::runtime_error("vvp failed:\n" + sim.output);
  } else {
    // The lint is another test's: here only the behaviour counts.
    ToolRun compile =
        run_tool({*verilator, "--binary", "--timing", "-Wno-fatal", "-Wno-lint",
                  "-Wno-style", "-Wno-UNOPTFLAT", "--top-module", "bench", "-o",
                  "bench", "bench.v", "designs.v", cells_file},
                 dir.path());
    if (compile.status != 0)
      throw std::runtime_error("verilator failed:\n" + compile.output);
    // Verilator puts its build in obj_dir by default, under the name given with -o.
    sim = run_tool({dir.path() + "/obj_dir/bench"}, dir.path());
    if (sim.status != 0)
      throw std::runtime_error("the Verilator build failed:\n" + sim.output);
  }
  // A design that prints nothing keeps an empty trace, which first_difference then shows as
  // (none).
  std::vector<Trace> traces(runs.size());
  std::istringstream in(sim.output);
  for (std::string line; std::getline(in, line);) {
    // Verilator's closing report, if any.
    if (line.rfind("- ", 0) == 0) continue;
    // A line holds the design number and the output bits: "1 011" adds 110 to the trace of design
    // 1. Other text stops the run with an error, so stray messages cannot pass as values.
    std::vector<std::string> w = words(line);
    std::size_t d = 0;
    if (w.size() != 2 || !(std::istringstream(w[0]) >> d) || d >= runs.size())
      throw std::runtime_error("vvp said: " + line);
    // %b prints the last output first.
    traces[d].emplace_back(w[1].rbegin(), w[1].rend());
  }
  return traces;
}

std::string first_difference(const Trace& want, const Trace& got,
                             const Ports& ports, const Walk& walk) {
  // Runs to the longer length, so a trace that stops early counts as a difference. An x or z from
  // the simulator differs from both 0 and 1 and is reported as well.
  for (std::size_t step = 0; step < std::max(want.size(), got.size()); ++step) {
    std::string w = step < want.size() ? want[step] : "(none)";
    std::string g = step < got.size() ? got[step] : "(none)";
    if (w == g) continue;
    std::string text = "step " + std::to_string(step);
    // Entry 0 has no flip before it, and step 3 is the result of walk[2].
    if (step > 0 && step <= walk.size())
      text += " (" + ports.inputs[walk[step - 1]] + " flipped)";
    text += ": outputs";
    for (const std::string& out : ports.outputs) text += " " + out;
    return text + "\n  source  " + w + "\n  netlist " + g;
  }
  return {};
}

}  // namespace kestrane::interop
