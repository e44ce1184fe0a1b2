#include "cell_behaviour.h"

#include <stdexcept>

#include "language/storage_readings.h"

namespace kestrane::interop {
namespace {

using Action = StorageAction;

}  // namespace

ReadingModel::ReadingModel(std::size_t kind, cells::BlifChanges changes)
    : kind_(kind), changes_(changes) {
  for (const std::string& pin : cells::cell_inputs(kind)) inputs_[pin] = false;
  if (storage_readings[kind].set == Action::master_on_c && !changes_.any())
    settle_stages();
}

bool ReadingModel::in(const char* pin) const {
  auto at = inputs_.find(pin);
  return at != inputs_.end() && at->second;
}

// What opens the element; c alone where ce is read apart from it.
bool ReadingModel::gate() const {
  if (changes_.ce_at_edge || changes_.ce_unused) return in("c");
  switch (storage_readings[kind_].gate) {
    case StorageGate::c:
      return in("c");
    case StorageGate::c_and_ce:
      return in("c") && in("ce");
    case StorageGate::c_or_ce:
      return in("c") || in("ce");
  }
  return false;
}

bool ReadingModel::at_level(bool gate) const {
  return storage_readings[kind_].level == StorageLevel::high ? gate : !gate;
}

void ReadingModel::settle_stages() {
  const bool high = storage_readings[kind_].level == StorageLevel::high;
  const bool g = gate();
  const bool set = in("s") && (high ? !in("c") : in("c"));
  for (int pass = 0; pass < 4; ++pass) {
    if (high ? !g : g)
      master_ = in("d") || set;
    else if (set)
      master_ = true;
    else if (in("r"))
      master_ = false;
    if (high ? g : !g)
      q_ = master_;
    else if (in("r"))
      q_ = false;
  }
}

void ReadingModel::set(const std::string& pin, bool value) {
  auto at = inputs_.find(pin);
  if (at == inputs_.end()) throw std::logic_error("no pin " + pin);
  const StorageReading& r = storage_readings[kind_];
  const bool gate_before = gate();
  // Only one input changes at a time: at an edge of c, ce is what it was.
  const bool enabled = !changes_.ce_at_edge || in("ce");
  at->second = value;
  if (r.set == Action::master_on_c && !changes_.any()) {
    settle_stages();
    return;
  }
  const bool set_at_once = r.set == Action::at_once && !changes_.s_at_clock;
  const bool reset_at_once = r.reset == Action::at_once && !changes_.r_at_clock;
  const bool s = in("s"), rr = in("r"), d = in("d");
  if (r.element == StorageElement::latch) {
    const bool clock = at_level(in("c"));
    if (set_at_once && s)
      q_ = true;
    else if (clock && changes_.s_at_clock && s)
      q_ = true;
    else if (clock && changes_.r_at_clock && rr)
      q_ = false;
    else if (at_level(gate()))
      q_ = d;
    else if (reset_at_once && rr)
      q_ = false;
    return;
  }
  // An edge of the gate, or of c alone where ce is read at it: there the
  // inputs moved to the clock act whatever ce is, and ce holds the rest.
  const bool edge = !at_level(gate_before) && at_level(gate());
  const bool next = r.set == Action::at_clock || changes_.s_with_d ? s || d : d;
  if (set_at_once && s)
    q_ = true;
  else if (reset_at_once && rr)
    q_ = false;
  else if (edge && changes_.s_at_clock && s)
    q_ = true;
  else if (edge && changes_.r_at_clock && rr)
    q_ = false;
  else if (edge && enabled)
    q_ = next;
}

}  // namespace kestrane::interop
