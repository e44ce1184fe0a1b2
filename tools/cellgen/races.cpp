#include "races.h"

#include "language/storage_readings.h"

namespace kestrane::cells {

std::vector<PinRace> kind_races(std::size_t k) {
  const StorageReading& r = storage_readings[k];
  if (r.element == StorageElement::latch) return {};
  std::vector<std::string> edge = {"c"};
  if (r.gate != StorageGate::c) edge.push_back("ce");
  std::vector<PinRace> races;
  // A set taken with d into the master: the edge may close the master
  // before the set has reached it.
  if (r.set == StorageAction::at_clock)
    races.push_back({edge, false, "s", "d"});
  // A set on c reaches the master whichever way c turns, and the gated
  // clock turns with it.
  if (r.set == StorageAction::master_on_c)
    races.push_back({{"c"}, true, "s", "", true, false});
  // The master lets d and s win over a reset only once they are in; the
  // edge may let the reset's term in first.
  if (r.reset == StorageAction::at_clock)
    races.push_back({edge, false, "r", ""});
  return races;
}

std::string races_text(std::size_t k) {
  const std::vector<PinRace> races = kind_races(k);
  if (races.empty()) return "none";
  const bool gated = storage_readings[k].gate != StorageGate::c;
  std::string text;
  for (const PinRace& race : races) {
    if (!text.empty()) text += "; ";
    if (race.both_edges)
      text +=
          "`s` = 1 races either edge of `c` while `ce` = 1: in order `q` "
          "is 1 after the edge of the gate and 0 after the other; "
          "another order gives the other value";
    else if (race.pin == "s")
      text += std::string("`s` = 1 with `d` = 0 races the edge") +
              (gated ? " (of `c` or `ce`)" : "") +
              ": in order `q` takes 1, in another 0";
    else
      text += std::string("`r` = 1 races the edge") +
              (gated ? " (of `c` or `ce`)" : "") +
              " where `q` takes 1: in order `r` has no effect, in another "
              "it clears `q`";
  }
  return text;
}

}  // namespace kestrane::cells
