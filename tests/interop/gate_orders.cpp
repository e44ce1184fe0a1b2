/*
 * Finds the input changes of a storage body after which the final q depends on which gate switches
 * first. A whole state is one 32-bit word with a bit per signal, so inputs and gates together may
 * number at most 32. read_gates assigns the bits; order_races then walks the stable states from a
 * work list, flips one input at a time and compares q across the ends from every_order with the q
 * from in_order.
 */
#include "gate_orders.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>

#include "body_simulation.h"
#include "cells.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "reference.h"

namespace kestrane::interop {
namespace {

// The body's gates over numbered signals: the inputs first, then one
// signal per gate.
struct Gates {
  std::vector<std::string> inputs;
  std::vector<Equation> equations;
  std::map<std::string, std::size_t> signal;
  std::size_t q = 0;

  bool eval(const Expr& e, std::uint32_t values) const {
    switch (e.kind) {
      case Expr::Kind::name:
        return values >> signal.at(e.name) & 1u;
      case Expr::Kind::constant:
        return e.value;
      case Expr::Kind::negation:
        return !eval(e.operands[0], values);
      case Expr::Kind::group:
        return eval(e.operands[0], values);
      case Expr::Kind::conjunction:
        for (const Expr& o : e.operands)
          if (!eval(o, values)) return false;
        return true;
      case Expr::Kind::disjunction:
        for (const Expr& o : e.operands)
          if (eval(o, values)) return true;
        return false;
    }
    return false;
  }
  std::size_t gate_signal(std::size_t g) const {
    return signal.at(equations[g].output);
  }
  // A gate is excited while its output bit differs from its equation, so flipping that bit in fire
  // gives it the equation's value.
  bool excited(std::size_t g, std::uint32_t values) const {
    return eval(equations[g].value, values) !=
           static_cast<bool>(values >> gate_signal(g) & 1u);
  }
  std::uint32_t fire(std::size_t g, std::uint32_t values) const {
    return values ^ (1u << gate_signal(g));
  }

  // The equations in the order written, pass after pass.
  std::uint32_t in_order(std::uint32_t values) const {
    // A gate sees the firings of earlier gates in the same pass. A body that still changes in the
    // 64th pass counts as oscillating and throws.
    for (int pass = 0; pass < 64; ++pass) {
      bool changed = false;
      for (std::size_t g = 0; g < equations.size(); ++g)
        if (excited(g, values)) values = fire(g, values), changed = true;
      if (!changed) return values;
    }
    throw std::runtime_error("the body does not settle in order");
  }

  // Every stable state that some order of firing reaches.
  std::set<std::uint32_t> every_order(std::uint32_t values) const {
    // With n = !a and y = (a & n) | y, raising a from n=1, y=0 excites both gates: n first ends
    // with y=0, y first latches y=1, so both states are returned. Recording states in seen ends
    // the search on cycles; a body that only oscillates gives an empty set.
    std::set<std::uint32_t> seen = {values}, stable;
    std::vector<std::uint32_t> open = {values};
    while (!open.empty()) {
      const std::uint32_t v = open.back();
      open.pop_back();
      bool any = false;
      for (std::size_t g = 0; g < equations.size(); ++g) {
        if (!excited(g, v)) continue;
        any = true;
        const std::uint32_t next = fire(g, v);
        if (seen.insert(next).second) open.push_back(next);
      }
      if (!any) stable.insert(v);
    }
    return stable;
  }
};

Gates read_gates(std::size_t kind) {
  const std::string body = body_in_roles(kind);
  Gates gates;
  gates.inputs = cells::cell_inputs(kind);
  gates.equations = read_design(body).in_order;
  // Inputs are numbered first so that input i is bit i, which order_races relies on when it shifts
  // by pin. The size is taken before the insertion, so numbers run from 0 without gaps.
  for (const std::string& in : gates.inputs)
    gates.signal.emplace(in, gates.signal.size());
  for (const Equation& e : gates.equations)
    gates.signal.emplace(e.output, gates.signal.size());
  gates.q = gates.signal.at("q");
  return gates;
}

}  // namespace

std::vector<OrderRace> order_races(std::size_t kind) {
  const Gates gates = read_gates(kind);
  const std::size_t inputs = gates.inputs.size();
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> open;
  for (std::uint32_t start : gates.every_order(0))
    if (seen.insert(start).second) open.push_back(start);
  std::vector<OrderRace> races;
  while (!open.empty()) {
    const std::uint32_t v = open.back();
    open.pop_back();
    for (std::size_t pin = 0; pin < inputs; ++pin) {
      const std::uint32_t changed = v ^ (1u << pin);
      const std::set<std::uint32_t> ends = gates.every_order(changed);
      // in_order also fires one excited gate at a time, so its result is among ends; other differs
      // from it exactly when the ends disagree on q.
      const bool q_in_order = gates.in_order(changed) >> gates.q & 1u;
      bool other = q_in_order;
      for (std::uint32_t end : ends) {
        // Ends are queued even without a race, since later changes start from them.
        if (seen.insert(end).second) open.push_back(end);
        if (static_cast<bool>(end >> gates.q & 1u) != q_in_order)
          other = !q_in_order;
      }
      if (other == q_in_order) continue;
      OrderRace race;
      // Only inputs are recorded, so stable states that differ just in gate outputs can yield
      // equal entries.
      for (std::size_t p = 0; p < inputs; ++p)
        race.before[gates.inputs[p]] = v >> p & 1u;
      race.pin = gates.inputs[pin];
      race.rises = changed >> pin & 1u;
      race.q_in_order = q_in_order;
      race.q_other = other;
      races.push_back(race);
    }
  }
  return races;
}

}  // namespace kestrane::interop
