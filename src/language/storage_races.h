// Where a storage body's result depends on the order in which its gates
// switch. Read as gates with delays of their own, a body whose set or
// reset is taken at the clock (or a set on the ungated c) lets that input
// race the clock's edge through the master: which gate switches first
// decides q. The cells follow the equations evaluated in the order
// written. Derived from the reading alone, for the behaviour table and for
// the checker, which notes where a design drives racing inputs together.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "language/storage_readings.h"

namespace kestrane {

struct PinRace {
  // The inputs whose change makes the edge: c, and ce where the gate is
  // c & ce; only c where the set reaches the master on the ungated c.
  std::array<std::string_view, 2> clock_pin_names{};
  std::size_t clock_pin_count = 0;
  // Whether both edges of c race (with ce = 1), not only the edge at which
  // the element takes its master's value.
  bool both_edges = false;
  std::string_view pin;  // the input that races the edge while it is 1
  std::string_view low;  // an input that must be 0 for the race to show
  // q after the edge in order, and after another order: at the element's
  // edge, and at the other edge where both race.
  bool q_in_order = true;
  bool q_in_order_other_edge = false;

  constexpr std::span<const std::string_view> clock_pins() const {
    return {clock_pin_names.data(), clock_pin_count};
  }
};

// A kind races at most with its set and its reset.
struct KindRaces {
  std::array<PinRace, 2> list{};
  std::size_t count = 0;

  constexpr const PinRace* begin() const { return list.data(); }
  constexpr const PinRace* end() const { return list.data() + count; }
  constexpr bool empty() const { return count == 0; }
};

// The races of a reading; none for the latches, the plain and CE
// flip-flops and the kinds whose set and reset both act at once.
constexpr KindRaces reading_races(const StorageReading& r) {
  KindRaces races;
  if (r.element == StorageElement::latch) return races;
  PinRace at_edge;
  at_edge.clock_pin_names[at_edge.clock_pin_count++] = "c";
  if (r.gate != StorageGate::c)
    at_edge.clock_pin_names[at_edge.clock_pin_count++] = "ce";
  // A set taken with d into the master: the edge may close the master
  // before the set has reached it.
  if (r.set == StorageAction::at_clock) {
    PinRace& race = races.list[races.count++] = at_edge;
    race.pin = "s";
    race.low = "d";
  }
  // A set on c reaches the master whichever way c turns, and the gated
  // clock turns with it.
  if (r.set == StorageAction::master_on_c) {
    PinRace& race = races.list[races.count++];
    race.clock_pin_names[race.clock_pin_count++] = "c";
    race.both_edges = true;
    race.pin = "s";
  }
  // The master lets d and s win over a reset only once they are in; the
  // edge may let the reset's term in first.
  if (r.reset == StorageAction::at_clock) {
    PinRace& race = races.list[races.count++] = at_edge;
    race.pin = "r";
  }
  return races;
}

inline constexpr std::array<KindRaces, storage_kind_count> storage_races = [] {
  std::array<KindRaces, storage_kind_count> races{};
  for (std::size_t k = 0; k < storage_kind_count; ++k)
    races[k] = reading_races(storage_readings[k]);
  return races;
}();

// Each racing pin and each pin of its edge is a pin of the kind.
constexpr bool races_name_pins() {
  for (std::size_t k = 0; k < storage_kind_count; ++k)
    for (const PinRace& race : storage_races[k]) {
      if (!kind_has_pin(pin_layouts[k], race.pin)) return false;
      for (const std::string_view pin : race.clock_pins())
        if (!kind_has_pin(pin_layouts[k], pin)) return false;
    }
  return true;
}
static_assert(races_name_pins(), "a race names a pin its kind lacks");

}  // namespace kestrane
