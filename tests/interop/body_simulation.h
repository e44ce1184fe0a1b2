// The plain reference for the cells: a storage body read as logic under its
// roles (storage_readings.def), simulated as the source of a design is
// (SourceSimulation): after every input change the equations are evaluated
// in the order written, each taking effect at once, pass after pass until a
// whole pass changes nothing; feedback included.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sequential.h"

namespace kestrane::interop {

// The body of a kind as a design of its own, each name its role's word.
std::string body_in_roles(std::size_t kind);

class BodySimulation {
 public:
  // Every signal starts at 0 and settles once with every input 0.
  explicit BodySimulation(std::size_t kind);

  // Sets one pin of the cell and settles; throws when the equations do not
  // settle.
  void set(const std::string& pin, bool value);
  bool q() const { return simulation_->value("q"); }

 private:
  std::vector<std::string> pins_;
  // The body as a design of its own, its names the role words.
  std::unique_ptr<SourceSimulation> simulation_;
};

// One pin of a cell flipped at each step, at random from a seed.
struct Stimulus {
  std::vector<std::string> pins;  // the cell's inputs
  std::vector<int> flips;         // the index of the pin flipped at each step
};
Stimulus random_stimulus(std::size_t kind, int steps, unsigned seed);

// q after each step of the stimulus, as '0' and '1', from any model of a
// cell with set(pin, value) and q().
template <class Model>
std::string trace_of(Model& model, const Stimulus& stimulus) {
  std::vector<bool> values(stimulus.pins.size(), false);
  std::string trace;
  for (int flip : stimulus.flips) {
    const std::size_t pin = static_cast<std::size_t>(flip);
    values[pin] = !values[pin];
    model.set(stimulus.pins[pin], values[pin]);
    trace += model.q() ? '1' : '0';
  }
  return trace;
}

// The trace of the stimulus from the body.
std::string reference_trace(std::size_t kind, const Stimulus& stimulus);

}  // namespace kestrane::interop
