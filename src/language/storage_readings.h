// How each storage body reads as a circuit (storage_readings.def): the role
// of every name of the body and the behaviour that reading gives, held
// against the table of kinds at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "language/storage_kinds.h"

namespace kestrane {

enum class StorageElement : unsigned char { latch, flip_flop };
// What opens the element.
enum class StorageGate : unsigned char { c, c_and_ce, c_or_ce };
enum class StorageLevel : unsigned char { low, high };
// When a set or a reset acts.
enum class StorageAction : unsigned char {
  none,
  at_once,
  at_clock,
  master_on_c
};

struct StorageReading {
  std::string_view token;
  // One word per body name: a pin (d, c, ce, s, r, q) or nK, the node that
  // the equation whose output is at position K defines.
  std::string_view roles;
  StorageElement element;
  StorageGate gate;
  StorageLevel level;
  StorageAction set;
  StorageAction reset;
};

// The rows of storage_readings.def as written, in any order.
inline constexpr StorageReading reading_rows[] = {
#define STORAGE_READING(token, roles, element, gate, level, set, reset) \
  {#token,                                                              \
   roles,                                                               \
   StorageElement::element,                                             \
   StorageGate::gate,                                                   \
   StorageLevel::level,                                                 \
   StorageAction::set,                                                  \
   StorageAction::reset},
#include "language/storage_readings.def"
};

// The one row of each kind, joined by token name, so that a kind and its
// reading are each one line wherever they stand. A kind with no row or
// with two, or a row of no kind, fails to compile (a throw in a constant
// expression).
inline constexpr std::array<StorageReading, storage_kind_count>
    storage_readings = [] {
      std::array<StorageReading, storage_kind_count> joined{};
      for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
        int found = 0;
        for (const StorageReading& row : reading_rows)
          if (row.token == storage_kinds[k].token) joined[k] = row, ++found;
        if (found != 1) throw "a kind without exactly one reading";
      }
      for (const StorageReading& row : reading_rows) {
        bool known = false;
        for (const StorageKind& kind : storage_kinds)
          known = known || kind.token == row.token;
        if (!known) throw "a reading of no kind";
      }
      return joined;
    }();

// The role word of body position `position` (1 for i1); empty past the
// last word.
constexpr std::string_view reading_role(const StorageReading& reading,
                                        int position) {
  std::string_view rest = reading.roles;
  for (int at = 1;; ++at) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    rest = rest.substr(start);
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    if (at == position) return word;
    if (end == std::string_view::npos) return {};
    rest = rest.substr(end);
  }
}

constexpr int reading_role_count(const StorageReading& reading) {
  int count = 0;
  while (!reading_role(reading, count + 1).empty()) ++count;
  return count;
}

// K of a node word nK; 0 for a pin.
constexpr int role_node(std::string_view role) {
  if (role.size() < 2 || role[0] != 'n') return 0;
  int k = 0;
  for (char c : role.substr(1)) {
    if (c < '0' || c > '9') return 0;
    k = k * 10 + (c - '0');
  }
  return k;
}

constexpr bool kind_has_pin(const PinLayout& layout, std::string_view pin) {
  for (int p = 0; p < layout.count; ++p)
    if (layout.names[static_cast<std::size_t>(p)] == pin) return true;
  return false;
}

// What is wrong with a reading of a kind whose pins are laid out as
// `layout`, or null when nothing is.
constexpr const char* reading_fault(const StorageKind& kind,
                                    const PinLayout& layout,
                                    const StorageReading& reading) {
  if (reading.token != kind.token) return "not in the order of the kinds";
  if (reading_role_count(reading) != layout.name_count)
    return "role count differs from the body's name count";
  std::array<bool, 64> defines{};  // positions that an equation defines
  int previous = 0;
  const char* fault = nullptr;
  decode_body(kind.body, [&](const BodyItem& item) {
    if (item.token == NAME) previous = item.position;
    if (item.token == '=' && previous < 64)
      defines[static_cast<std::size_t>(previous)] = true;
  });
  decode_body(kind.body, [&](const BodyItem& item) {
    if (item.token != NAME || fault) return;
    const std::string_view role = reading_role(reading, item.position);
    const int node = role_node(role);
    if (node) {
      if (node >= 64 || !defines[static_cast<std::size_t>(node)] ||
          reading_role(reading, node) != role)
        fault = "a node that no equation at its position defines";
    } else if (!kind_has_pin(layout, role)) {
      fault = "a role that is neither a node nor a pin of the kind";
    }
    if (item.pin < 0 || fault) return;
    const std::string_view pin =
        layout.names[static_cast<std::size_t>(item.pin)];
    // The one marked name that may stand for a node: a second c pin, which
    // the CE latches connect to their gated clock.
    const bool second_c =
        pin == "c" && node &&
        item.position !=
            layout.positions[static_cast<std::size_t>(layout.clock_pin)];
    if (role != pin && !second_c)
      fault = "a marked name whose role is not its pin";
  });
  if (fault) return fault;
  if ((reading.gate != StorageGate::c) != kind_has_pin(layout, "ce"))
    return "a gate with ce where the kind has no ce pin, or none with one";
  if ((reading.set != StorageAction::none) != kind_has_pin(layout, "s"))
    return "a set where the kind has no s pin, or none with one";
  if ((reading.reset != StorageAction::none) != kind_has_pin(layout, "r"))
    return "a reset where the kind has no r pin, or none with one";
  if (reading.reset == StorageAction::master_on_c)
    return "only a set reaches the master on c";
  if ((reading.element == StorageElement::latch) !=
      kind.pragma.starts_with("latch("))
    return "the element is not the pragma's";
  if ((reading.level == StorageLevel::high) !=
      (kind.pragma.find("C_high") != std::string_view::npos))
    return "the level is not the pragma's";
  return nullptr;
}

constexpr bool readings_hold() {
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    if (const char* fault = reading_fault(storage_kinds[k], pin_layouts[k],
                                          storage_readings[k]))
      throw fault;
  return true;
}
static_assert(readings_hold(), "storage_readings.def disagrees with the kinds");

}  // namespace kestrane
