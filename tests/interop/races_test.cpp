// The races that the behaviour table and the checker state
// (storage_races.h, from the reading) are those that the bodies show read
// as gates with delays of their own, every order of switching followed
// (gate_orders.h): each race found is one stated, with the q stated for
// the order the models follow, and each race stated is found.
#include "races.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gate_orders.h"
#include "language/storage_kinds.h"
#include "language/storage_races.h"
#include "language/storage_readings.h"

namespace kestrane::interop {
namespace {

// Whether the gate of kind k is at its level with these inputs.
bool at_level(std::size_t k, const std::map<std::string, bool>& in) {
  const StorageReading& r = storage_readings[k];
  auto pin = [&](const char* name) {
    auto at = in.find(name);
    return at != in.end() && at->second;
  };
  const bool g = r.gate == StorageGate::c          ? pin("c")
                 : r.gate == StorageGate::c_and_ce ? pin("c") && pin("ce")
                                                   : pin("c") || pin("ce");
  return r.level == StorageLevel::high ? g : !g;
}

// Whether a race found is the stated one, q in order included.
bool is_stated(std::size_t k, const OrderRace& found, const PinRace& stated) {
  const auto pins = stated.clock_pins();
  if (std::find(pins.begin(), pins.end(), found.pin) == pins.end() ||
      !found.before.at(std::string(stated.pin)) ||
      (!stated.low.empty() && found.before.at(std::string(stated.low))))
    return false;
  std::map<std::string, bool> after = found.before;
  after[found.pin] = found.rises;
  const bool edge = !at_level(k, found.before) && at_level(k, after);
  if (!stated.both_edges) return edge && found.q_in_order == stated.q_in_order;
  if (!found.before.at("ce")) return false;
  return found.q_in_order ==
         (edge ? stated.q_in_order : stated.q_in_order_other_edge);
}

TEST(Races, EveryOrderOfTheGatesRacesWhereTheTableSays) {
  int racing_kinds = 0;
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const std::string cell(storage_kinds[k].cell);
    const std::vector<OrderRace> found = order_races(k);
    const KindRaces& stated = storage_races[k];
    racing_kinds += !found.empty();
    for (const OrderRace& f : found) {
      std::string inputs;
      for (const auto& [pin, value] : f.before)
        inputs += " " + pin + "=" + (value ? "1" : "0");
      EXPECT_TRUE(
          std::any_of(stated.begin(), stated.end(),
                      [&](const PinRace& s) { return is_stated(k, f, s); }))
          << cell << ": " << (f.rises ? "rising " : "falling ") << f.pin
          << " from" << inputs << " gives q = " << f.q_in_order
          << " in order and " << f.q_other
          << " in another, which the table does not say";
    }
    for (const PinRace& s : stated)
      EXPECT_TRUE(
          std::any_of(found.begin(), found.end(),
                      [&](const OrderRace& f) { return is_stated(k, f, s); }))
          << cell << ": no order makes " << s.pin << " race the clock";
    EXPECT_EQ(stated.empty(), cells::races_text(k) == "none") << cell;
  }
  // Each reset at the clock, and each set taken at the clock or on c.
  EXPECT_EQ(12, racing_kinds);
}

}  // namespace
}  // namespace kestrane::interop
