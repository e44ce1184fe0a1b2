// A kind's behaviour as its reading states it (storage_readings.def: the
// element, its gate and level, when a set and a reset act), written as a
// model of the cell with set(pin, value) and q(), and the same with the
// changes that the behaviour table says the BLIF model makes. Held to the
// body read as logic on one side and to the BLIF model on the other, it
// shows that each row of the table says all that differs.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "cells.h"

namespace kestrane::interop {

class ReadingModel {
 public:
  explicit ReadingModel(std::size_t kind, cells::BlifChanges changes = {});

  void set(const std::string& pin, bool value);
  bool q() const { return q_; }

 private:
  bool in(const char* pin) const;
  bool gate() const;
  bool at_level(bool gate) const;
  // The pair whose set reaches the master on the ungated c, as its two
  // latch stages; only with none of its changes.
  void settle_stages();

  std::size_t kind_;
  cells::BlifChanges changes_;
  std::map<std::string, bool> inputs_;
  bool q_ = false;
  bool master_ = false;
};

}  // namespace kestrane::interop
