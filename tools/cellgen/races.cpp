/*
 * Turns the race records of a kind into one table cell of markdown prose, with a phrase per race,
 * in table order, joined by semicolons.
 */
#include "races.h"

#include "language/storage_races.h"

namespace kestrane::cells {

std::string races_text(std::size_t k) {
  const KindRaces& races = storage_races[k];
  if (races.empty()) return "none";
  // With a gate other than c alone, the phrases name ce as a possible source of the edge.
  const bool gated = storage_readings[k].gate != StorageGate::c;
  std::string text;
  for (const PinRace& race : races) {
    if (!text.empty()) text += "; ";
    // Tested first, since this wording ignores race.pin; the last branch takes every pin but s.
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
