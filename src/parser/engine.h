// What parse_design, which parsegen writes as code, is made of: the parse
// stack, the token read and the calls behind the action points. The table
// engine that the tests hold it against uses the same pieces.
#pragma once

#include <cstdint>
#include <memory>

#include "netlist/netlist.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane::engine {

inline constexpr int initial_capacity = 200;
inline constexpr int max_capacity = 10000;

// 16-bit states, first in the parser's own frame, then on the heap,
// doubling up to max_capacity. The generated engine writes only the entries
// that a goto reads; the others keep a zero.
struct ParseStack {
  std::uint16_t initial[initial_capacity] = {};
  std::unique_ptr<std::uint16_t[]> grown;
  std::uint16_t* bottom = initial;
  int capacity = initial_capacity;

  std::uint16_t* last() const { return bottom + capacity - 1; }
};

// Called when a push has filled the stack: doubles it and gives the top
// entry's new place, or null when it is at its maximum already.
std::uint16_t* grow(ParseStack& stack, std::uint16_t* top);

// Called after a push: false when the push has filled the stack at its
// maximum. top and last stay the caller's registers: only the rare growth
// leaves them.
[[gnu::always_inline]] inline bool make_room(ParseStack& stack,
                                             std::uint16_t*& top,
                                             std::uint16_t*& last) {
  if (top == last) [[unlikely]] {
    top = grow(stack, top);
    if (!top) return false;
    last = stack.last();
  }
  return true;
}

// The next token code; every code of 0 and below is the end of input, and
// all of them become 0.
[[gnu::always_inline]] inline int read_token() {
  const int code = token_source();
  return code < 0 ? 0 : code;
}

// Queues the action an action point is bound to, with the text of the
// token just read, after showing the point to the observer. With constant
// arguments it folds to the one record.
[[gnu::always_inline]] inline void run_action(ActionPoint point, int kind,
                                              int pin, bool lookahead_read) {
  if (action_observer) [[unlikely]] {
    const bool is_pin = point == ActionPoint::Pin;
    action_observer(point, is_pin ? kind : -1, is_pin ? pin : -1,
                    lookahead_read);
  }
  queue_action(point, kind, pin, token_text);
}

}  // namespace kestrane::engine
