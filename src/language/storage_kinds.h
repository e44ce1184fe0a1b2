// The kinds of latch and flip-flop (storage_kinds.def) and the one
// reader of their body notation, from which the scanner's pragma rules, the
// grammar's storage-element bodies and the .subckt writers are all derived.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "language/tokens.h"

namespace kestrane {

struct StorageKind {
  std::string_view pragma;  // text after "--" and optional blanks/tabs
  std::string_view
      token;  // token name; its number is first_storage_token + index
  std::string_view cell;  // library cell written on the .subckt line
  std::string_view pins;  // pin names in line order, one per '*' of body
  int clock;              // body name position iN whose name is the clock
  // The equations that must follow the pragma, token by token. iN is the
  // N-th NAME of the body; a '*' after it marks a pin connection.
  std::string_view body;
};

inline constexpr std::array<StorageKind, storage_kind_count> storage_kinds = {{
#define STORAGE_KIND(token, pragma, cell, pins, clock, body) \
  {pragma, #token, cell, pins, clock, body},
#include "language/storage_kinds.def"
}};

// One token of a body.
struct BodyItem {
  int token;              // NAME or the character's code
  std::string_view text;  // as written, without a mark: "i12", "&"
  int position = 0;       // of a name: N of iN
  int pin = -1;           // of a marked name: its ordinal among the marked
};

// Why a row cannot be used; code none when it can.
struct BodyFault {
  enum Code : unsigned char {
    none,
    name_without_number,   // text: "i"
    name_out_of_order,     // text: the name; expected: its due position
    unexpected_character,  // text: the character
    too_many_pins,
    marks_differ_from_pins,  // found marks, expected pins
    clock_not_a_c_pin,
  } code = none;
  std::string_view text;
  int expected = 0;
  int found = 0;
};

// Reads a body item by item, calling on_item(const BodyItem&) for each in
// order, and stops at the first fault. marks receives the number of marked
// names, names the number of names.
template <typename OnItem>
constexpr BodyFault decode_body(std::string_view body, OnItem&& on_item,
                                int* marks = nullptr, int* names = nullptr) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  int named = 0;
  int marked = 0;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == 'i') {
      std::size_t j = i + 1;
      int number = 0;
      for (; j < body.size() && is_digit(body[j]); ++j)
        if (number <= named + 1) number = number * 10 + (body[j] - '0');
      const std::string_view text = body.substr(i, j - i);
      if (j == i + 1) return {BodyFault::name_without_number, text, 0, 0};
      if (number != ++named)
        return {BodyFault::name_out_of_order, text, named, 0};
      const bool mark = j < body.size() && body[j] == '*';
      on_item(BodyItem{NAME, text, number, mark ? marked++ : -1});
      i = j + (mark ? 1 : 0);
    } else if (character_tokens.find(c) != std::string_view::npos &&
               !is_constant_token(c)) {
      on_item(
          BodyItem{static_cast<unsigned char>(c), body.substr(i, 1), 0, -1});
      ++i;
    } else {
      return {BodyFault::unexpected_character, body.substr(i, 1), 0, 0};
    }
  }
  if (marks) *marks = marked;
  if (names) *names = named;
  return {};
}

// The pins of one kind: pin k is the k-th word of `pins` and connects the
// name at the k-th marked position of `body`.
struct PinLayout {
  static constexpr int max_pins = 8;
  std::array<std::string_view, max_pins> names{};
  std::array<int, max_pins> positions{};
  int count = 0;
  int clock_pin = -1;  // the pin whose name is recorded as clock
  int name_count = 0;  // names in the body, marked or not
};

// Decodes a whole row into its layout, calling on_item for each body item
// as decode_body does.
template <typename OnItem>
constexpr BodyFault decode_kind(const StorageKind& kind, PinLayout& layout,
                                OnItem&& on_item) {
  layout = {};
  std::string_view pins = kind.pins;
  while (!pins.empty()) {
    const std::size_t blank = pins.find(' ');
    if (layout.count == PinLayout::max_pins)
      return {BodyFault::too_many_pins, {}, 0, 0};
    layout.names[layout.count++] = pins.substr(0, blank);
    pins = blank == std::string_view::npos ? "" : pins.substr(blank + 1);
  }
  int marks = 0;
  const BodyFault fault = decode_body(
      kind.body,
      [&](const BodyItem& item) {
        if (item.pin >= 0 && item.pin < layout.count) {
          layout.positions[item.pin] = item.position;
          if (item.position == kind.clock) layout.clock_pin = item.pin;
        }
        on_item(item);
      },
      &marks, &layout.name_count);
  if (fault.code != BodyFault::none) return fault;
  if (marks != layout.count)
    return {BodyFault::marks_differ_from_pins, {}, layout.count, marks};
  if (layout.clock_pin < 0 || layout.names[layout.clock_pin] != "c")
    return {BodyFault::clock_not_a_c_pin, {}, 0, 0};
  return {};
}

// Fails to compile (a throw in a constant expression) when a row is
// malformed.
constexpr PinLayout make_pin_layout(const StorageKind& kind) {
  PinLayout layout;
  if (decode_kind(kind, layout, [](const BodyItem&) {}).code != BodyFault::none)
    throw "malformed storage kind";
  return layout;
}

inline constexpr std::array<PinLayout, storage_kind_count> pin_layouts = [] {
  std::array<PinLayout, storage_kind_count> layouts{};
  for (std::size_t k = 0; k < storage_kinds.size(); ++k)
    layouts[k] = make_pin_layout(storage_kinds[k]);
  return layouts;
}();

// Calls on_item for each item of the body of storage_kinds[kind].
template <typename OnItem>
constexpr void for_each_body_item(int kind, OnItem&& on_item) {
  decode_body(storage_kinds[static_cast<std::size_t>(kind)].body, on_item);
}

// The fault in words, for a generator's error message.
inline std::string fault_text(const BodyFault& fault) {
  const std::string text(fault.text);
  switch (fault.code) {
    case BodyFault::none:
      return "no fault";
    case BodyFault::name_without_number:
      return "'i' without a number in the body";
    case BodyFault::name_out_of_order:
      return "name " + text + " where i" + std::to_string(fault.expected) +
             " was expected";
    case BodyFault::unexpected_character:
      return "unexpected '" + text + "' in the body";
    case BodyFault::too_many_pins:
      return "more than " + std::to_string(PinLayout::max_pins) + " pins";
    case BodyFault::marks_differ_from_pins:
      return std::to_string(fault.found) + " marked names but " +
             std::to_string(fault.expected) + " pins";
    case BodyFault::clock_not_a_c_pin:
      return "the clock is not a marked name of a c pin";
  }
  return {};
}

}  // namespace kestrane
