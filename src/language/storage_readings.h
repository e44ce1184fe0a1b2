// How each storage body reads as a circuit (storage_readings.def): what each
// name position stands for, so that writers of designs fill the unmarked
// positions the way an upstream tool does, and the behaviour that gives.
#pragma once

#include <array>
#include <string_view>

#include "language/storage_kinds.h"

namespace kestrane {

struct StorageReading {
  enum class Element { latch, flip_flop };
  enum class Gate { c, c_and_ce, c_or_ce };
  enum class Level { low, high };
  enum class Action { none, at_once, at_clock, master_on_c };

  std::string_view token;
  // One word per body name position: a pin name or nK, the node that the
  // equation whose output stands at iK defines.
  std::string_view roles;
  Element element;
  Gate gate;
  Level level;
  Action set;
  Action reset;
};

inline constexpr std::array<StorageReading, storage_kind_count>
    storage_readings = {{
#define STORAGE_READING(token, roles, element, gate, level, set, reset) \
  {#token,                                                              \
   roles,                                                               \
   StorageReading::Element::element,                                    \
   StorageReading::Gate::gate,                                          \
   StorageReading::Level::level,                                        \
   StorageReading::Action::set,                                         \
   StorageReading::Action::reset},
#include "language/storage_readings.def"
    }};

static_assert(
    [] {
      for (std::size_t k = 0; k < storage_kinds.size(); ++k)
        if (storage_readings[k].token != storage_kinds[k].token) return false;
      return true;
    }(),
    "storage_readings.def must list the kinds of storage_kinds.def in order");

// The role of body position `position` (1 for i1) of a kind: "d", "c",
// "ce", "s", "r", "q" or "nK"; empty past the last position.
constexpr std::string_view reading_role(std::size_t kind, int position) {
  std::string_view roles = storage_readings[kind].roles;
  for (int p = 1; !roles.empty(); ++p) {
    const std::size_t blank = roles.find(' ');
    if (p == position) return roles.substr(0, blank);
    roles = blank == std::string_view::npos ? "" : roles.substr(blank + 1);
  }
  return {};
}

// K of a role "nK"; 0 for a pin.
constexpr int reading_node(std::string_view role) {
  if (role.size() < 2 || role[0] != 'n') return 0;
  int k = 0;
  for (char c : role.substr(1)) k = k * 10 + (c - '0');
  return k;
}

}  // namespace kestrane
