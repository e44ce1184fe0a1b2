// The layout of the parse tables: parsegen writes them, the engine reads
// them. Rows are packed into shared arrays: a state's move on terminal t is
// action[base + t] when check[base + t] is that state, else its default.
#pragma once

#include <cstdint>

#include "language/action_points.h"

namespace kestrane::parse_tables {

// A move: below state_count, shift to that state; from state_count on,
// reduce by production (move - state_count), where production 0 accepts.
inline constexpr std::uint16_t error_move = 0xFFFF;

// The base of a state whose only move is its default reduction: it is taken
// without reading a token.
inline constexpr std::uint16_t no_row = 0xFFFF;

// The check of a slot that no row uses.
inline constexpr std::uint16_t free_slot = 0xFFFF;

struct StateEntry {
  std::uint16_t base;          // of its row in action/check, or no_row
  std::uint16_t default_move;  // on every terminal its row does not hold
  bool operator==(const StateEntry&) const = default;
};

// The goto_state of a production whose lhs is entered from different states
// into different states.
inline constexpr std::uint16_t look_up_goto = 0xFFFF;

struct ProductionEntry {
  std::uint16_t lhs;         // nonterminal number: row of goto_base/default
  std::uint16_t goto_state;  // the state its lhs always enters, or look_up_goto
  std::uint8_t length;       // symbols on the right-hand side
  std::uint8_t action;       // 0: none; else 1 + the ActionPoint
  std::uint8_t kind;         // for ActionPoint::Pin: the storage kind
  std::uint8_t pin;          // and the ordinal of the marked name
  bool operator==(const ProductionEntry&) const = default;
};

// The state entered on nonterminal A from state s is goto_value[goto_base[A]
// + s] when goto_check there is A, else goto_default[A]. Most nonterminals
// enter one state only, which their productions carry as goto_state.

// The storage-element bodies, which parse_design walks as data: the states
// along a body each have one move, so a row holds per position of the body
// either the token code shifted there or, with action_step set, the action
// point run there (its ActionPoint, the pin, and whether the token after it
// had been read). row_end, which is no action, ends the row.
inline constexpr std::uint16_t action_step = 0x8000;
inline constexpr std::uint16_t after_read = 0x4000;
inline constexpr int max_step_point = 0x3E;
inline constexpr int max_step_pin = 0xFF;
inline constexpr std::uint16_t row_end = 0xFFFF;

constexpr std::uint16_t step_of_action(int point, int pin,
                                       bool lookahead_read = false) {
  return static_cast<std::uint16_t>(
      action_step | (lookahead_read ? after_read : 0) | point << 8 | pin);
}
// The same for a point by its name, as the generated rows write it.
constexpr std::uint16_t step_of_action(ActionPoint point, int pin,
                                       bool lookahead_read = false) {
  return step_of_action(static_cast<int>(point), pin, lookahead_read);
}
constexpr int step_point(std::uint16_t step) { return step >> 8 & 0x3F; }
constexpr int step_pin(std::uint16_t step) { return step & max_step_pin; }
constexpr bool step_read(std::uint16_t step) { return step & after_read; }

// A row starts at row_steps[begin]; kind is the storage kind its pin
// actions name.
struct BodyRow {
  std::uint16_t begin;
  std::uint8_t kind;
};

}  // namespace kestrane::parse_tables
