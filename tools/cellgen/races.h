// Where a storage body's result depends on the order in which its gates
// switch. Read as gates with delays of their own, a body whose set or
// reset is taken at the clock (or a set on the ungated c) lets that input
// race the clock's edge through the master: which gate switches first
// decides q. The models follow the equations evaluated in the order
// written. Derived from the reading alone, for the behaviour table and for
// a checker that warns where a design drives racing inputs together.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrane::cells {

struct PinRace {
  // The inputs whose change makes the edge: c, and ce where the gate is
  // c & ce; only c where the set reaches the master on the ungated c.
  std::vector<std::string> clock_pins;
  // Whether both edges of c race (with ce = 1), not only the edge at which
  // the element takes its master's value.
  bool both_edges = false;
  std::string pin;  // the input that races the edge while it is 1: s or r
  std::string low;  // an input that must be 0 for the race to show, if any
  // q after the edge in order, and after another order: at the element's
  // edge, and at the other edge where both race.
  bool q_in_order = true;
  bool q_in_order_other_edge = false;
};

// The races of kind k; none for the latches, the plain and CE flip-flops
// and the kinds whose set and reset both act at once.
std::vector<PinRace> kind_races(std::size_t k);

// The races as the behaviour table states them; "none" when there are
// none.
std::string races_text(std::size_t k);

}  // namespace kestrane::cells
