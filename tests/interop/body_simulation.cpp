#include "body_simulation.h"

#include <random>
#include <stdexcept>

#include "cells.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"

namespace kestrane::interop {

namespace {

// Turns one equation's items, names already read as roles, into postfix:
// expression = term { '|' term }, term = factor { '&' factor },
// factor = '!' factor | '(' expression ')' | name.
class ExpressionReader {
 public:
  ExpressionReader(const std::vector<int>& items, std::vector<int>& out)
      : items_(items), out_(out) {}
  void expression() {
    term();
    while (peek() == -'|') {
      ++at_;
      term();
      out_.push_back(-3);
    }
  }

 private:
  int peek() const { return at_ < items_.size() ? items_[at_] : 0; }
  void term() {
    factor();
    while (peek() == -'&') {
      ++at_;
      factor();
      out_.push_back(-2);
    }
  }
  void factor() {
    const int item = items_.at(at_++);
    if (item == -'!') {
      factor();
      out_.push_back(-1);
    } else if (item == -'(') {
      expression();
      if (items_.at(at_++) != -')') throw std::logic_error("unbalanced body");
    } else if (item >= 0) {
      out_.push_back(item);
    } else {
      throw std::logic_error("unexpected item in a body");
    }
  }
  const std::vector<int>& items_;
  std::vector<int>& out_;
  std::size_t at_ = 0;
};

}  // namespace

BodySimulation::BodySimulation(std::size_t kind) {
  const StorageReading& reading = storage_readings[kind];
  auto signal = [&](std::string_view role) {
    auto [it, added] = signals_.try_emplace(std::string(role),
                                            static_cast<int>(signals_.size()));
    return it->second;
  };
  // Items of the equation being read: signals as their index, characters
  // as their negated code; the output name comes first, then '='.
  std::vector<int> items;
  for_each_body_item(static_cast<int>(kind), [&](const BodyItem& item) {
    if (item.token == NAME) {
      items.push_back(signal(reading_role(reading, item.position)));
    } else if (item.token == ';') {
      Equation eq{items.at(0), {}};
      std::vector<int> right(items.begin() + 2, items.end());
      ExpressionReader(right, eq.program).expression();
      equations_.push_back(eq);
      items.clear();
    } else {
      items.push_back(-item.token);
    }
  });
  q_ = signal("q");
  values_.assign(signals_.size(), false);
  settle();
}

void BodySimulation::set(const std::string& pin, bool value) {
  values_.at(static_cast<std::size_t>(signals_.at(pin))) = value;
  settle();
}

void BodySimulation::settle() {
  std::vector<bool> stack;
  // A body of n equations that settles does so in far fewer passes.
  for (int pass = 0; pass < 1000; ++pass) {
    bool changed = false;
    for (const Equation& eq : equations_) {
      stack.clear();
      for (int op : eq.program) {
        if (op >= 0) {
          stack.push_back(values_[static_cast<std::size_t>(op)]);
        } else if (op == op_not) {
          stack.back() = !stack.back();
        } else {
          const bool b = stack.back();
          stack.pop_back();
          stack.back() = op == op_and ? stack.back() && b : stack.back() || b;
        }
      }
      const std::size_t out = static_cast<std::size_t>(eq.output);
      if (values_[out] != stack.back()) {
        values_[out] = stack.back();
        changed = true;
      }
    }
    if (!changed) return;
  }
  throw std::runtime_error("a body does not settle");
}

Stimulus random_stimulus(std::size_t kind, int steps, unsigned seed) {
  Stimulus s{cells::cell_inputs(kind), {}};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0,
                                          static_cast<int>(s.pins.size()) - 1);
  for (int i = 0; i < steps; ++i) s.flips.push_back(pick(random));
  return s;
}

std::string reference_trace(std::size_t kind, const Stimulus& stimulus) {
  BodySimulation body(kind);
  std::vector<bool> values(stimulus.pins.size(), false);
  std::string trace;
  for (int flip : stimulus.flips) {
    const std::size_t pin = static_cast<std::size_t>(flip);
    values[pin] = !values[pin];
    body.set(stimulus.pins[pin], values[pin]);
    trace += body.q() ? '1' : '0';
  }
  return trace;
}

}  // namespace kestrane::interop
