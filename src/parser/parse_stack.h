// The parse stack of parse_design and of the table engine of the tests. Its
// first capacity is also what parsegen holds the storage-element rows
// against: a row runs without a check because it cannot fill it.
#pragma once

#include <cstdint>
#include <memory>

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

// Whether n pushes from top leave the stack short of full, so that none of
// them needs make_room.
[[gnu::always_inline]] inline bool has_room(const std::uint16_t* top,
                                            const std::uint16_t* last, int n) {
  // As addresses: top + n need not point into the stack.
  return reinterpret_cast<std::uintptr_t>(top) + sizeof *top * n <
         reinterpret_cast<std::uintptr_t>(last);
}

// make_room before the push rather than after it, for a push that a run
// may also make without the check: false when the push would fill the
// stack at its maximum.
[[gnu::always_inline]] inline bool room_for_push(ParseStack& stack,
                                                 std::uint16_t*& top,
                                                 std::uint16_t*& last) {
  if (last - top == 1) [[unlikely]] {
    top = grow(stack, top);
    if (!top) return false;
    last = stack.last();
  }
  return true;
}

}  // namespace kestrane::engine
