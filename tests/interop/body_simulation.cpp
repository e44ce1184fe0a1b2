/*
 * Writes a storage kind's body out as a small design in role words, simulates it, and records q
 * under seeded random pin flips as the trace other cell models are compared with.
 */
#include "body_simulation.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "cells.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "reference.h"

namespace kestrane::interop {

std::string body_in_roles(std::size_t kind) {
  const StorageReading& reading = storage_readings[kind];
  std::string body;
  for_each_body_item(static_cast<int>(kind), [&](const BodyItem& item) {
    body +=
        item.token == NAME ? reading_role(reading, item.position) : item.text;
    // Keeps neighbouring words apart when read_design reads the text back.
    body += ' ';
  });
  return body;
}

BodySimulation::BodySimulation(std::size_t kind)
    : pins_(cells::cell_inputs(kind)) {
  const std::string body = body_in_roles(kind);
  simulation_ = std::make_unique<SourceSimulation>(read_design(body), pins_);
}

void BodySimulation::set(const std::string& pin, bool value) {
  auto at = std::find(pins_.begin(), pins_.end(), pin);
  if (at == pins_.end()) throw std::logic_error("no pin " + pin);
  // The position in pins_ is the simulation's input index, because the constructor passed it this
  // same list.
  simulation_->set(static_cast<std::size_t>(at - pins_.begin()), value);
}

Stimulus random_stimulus(std::size_t kind, int steps, unsigned seed) {
  Stimulus s{cells::cell_inputs(kind), {}};
  std::mt19937 random(seed);
  // Both bounds are inclusive, so three pins give 0 to 2; a kind needs at least one pin.
  std::uniform_int_distribution<int> pick(0,
                                          static_cast<int>(s.pins.size()) - 1);
  for (int i = 0; i < steps; ++i) s.flips.push_back(pick(random));
  return s;
}

std::string reference_trace(std::size_t kind, const Stimulus& stimulus) {
  // Starts afresh with every pin 0, as trace_of assumes.
  BodySimulation body(kind);
  return trace_of(body, stimulus);
}

}  // namespace kestrane::interop
