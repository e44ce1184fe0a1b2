// The LALR(1) engine over the tables that parsegen writes from grammar.h.

#include "parser/parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "netlist/netlist.h"
#include "parse_tables.h"
#include "scanner/scanner.h"

namespace kestrane {

int (*token_source)() = next_token;
void (*action_observer)(ActionPoint point, int kind, int pin,
                        bool lookahead_read) = nullptr;

void report_parse_error() {
  std::printf("Error in line %lld!!!\n", line_number);
}

namespace {

namespace pt = parse_tables;

constexpr int initial_capacity = 200;
constexpr int max_capacity = 10000;

// Any int: 0 and below end the input, codes beyond the table are tokens no
// rule accepts.
inline unsigned terminal_of(int code) {
  if (code <= 0) return 0;
  if (code > pt::max_token_code) return pt::undefined_terminal;
  return pt::token_terminal[code];
}

// Runs what the production is bound to, after showing it to the observer.
void run_action(const pt::ProductionEntry& production, bool lookahead_read) {
  const auto point = static_cast<ActionPoint>(production.action - 1);
  if (action_observer) {
    const bool pin = point == ActionPoint::Pin;
    action_observer(point, pin ? production.kind : -1,
                    pin ? production.pin : -1, lookahead_read);
  }
  switch (point) {
    case ActionPoint::S1:
      write_comment_line();
      break;
    case ActionPoint::S2:
      mark_library_used();
      break;
    case ActionPoint::S3:
      write_state_marker();
      break;
    case ActionPoint::S4:
      write_equations_marker();
      break;
    case ActionPoint::E1:
      set_output_name();
      break;
    case ActionPoint::E2:
      start_expression();
      break;
    case ActionPoint::E3:
      write_cover();
      break;
    case ActionPoint::E4:
      start_product();
      break;
    case ActionPoint::E5:
      end_product();
      break;
    case ActionPoint::F1:
      add_literal(1);
      break;
    case ActionPoint::F2:
      add_constant(0);
      break;
    case ActionPoint::F3:
      add_constant(1);
      break;
    case ActionPoint::F4:
      open_subexpression();
      break;
    case ActionPoint::F5:
      close_subexpression(1);
      break;
    case ActionPoint::F6:
      add_literal(2);
      break;
    case ActionPoint::F7:
      open_subexpression();
      break;
    case ActionPoint::F8:
      close_subexpression(2);
      break;
    case ActionPoint::Pin:
      connect_pin(production.kind, production.pin);
      break;
  }
}

// The parse stack: 16-bit states, first in the parser's own frame, then on
// the heap, doubling up to max_capacity.
struct ParseStack {
  std::uint16_t initial[initial_capacity];
  std::unique_ptr<std::uint16_t[]> grown;
  std::uint16_t* bottom = initial;
  int capacity = initial_capacity;
};

// Called when a push has filled the stack: doubles it and gives the top
// entry's new place, or null when it is at its maximum already.
[[gnu::noinline]] std::uint16_t* grow(ParseStack& s, std::uint16_t* top) {
  if (s.capacity == max_capacity) return nullptr;
  const int bigger = std::min(2 * s.capacity, max_capacity);
  auto storage = std::make_unique<std::uint16_t[]>(bigger);
  std::copy(s.bottom, s.bottom + s.capacity, storage.get());
  top = storage.get() + (top - s.bottom);
  s.grown = std::move(storage);
  s.bottom = s.grown.get();
  s.capacity = bigger;
  return top;
}

}  // namespace

int parse_design() {
  ParseStack stack;
  std::uint16_t* top = stack.bottom;  // the top entry
  std::uint16_t* last = stack.bottom + stack.capacity - 1;
  unsigned state = 0;
  *top = 0;
  int lookahead = -1;  // terminal, or -1 while the slot is empty

  // Pushes state; false when the stack would reach its maximum.
  auto push = [&] {
    *++top = static_cast<std::uint16_t>(state);
    if (top == last) [[unlikely]] {
      top = grow(stack, top);
      if (!top) return false;
      last = stack.bottom + stack.capacity - 1;
    }
    return true;
  };

  for (;;) {
    const pt::StateEntry entry = pt::states[state];
    unsigned p;  // the production to reduce by
    if (entry.base == pt::no_row) {
      p = entry.default_move - pt::state_count;
    } else {
      if (lookahead < 0)
        lookahead = static_cast<int>(terminal_of(token_source()));
      // Both loads stay in the arrays, so the choice needs no branch.
      const unsigned slot = entry.base + static_cast<unsigned>(lookahead);
      const unsigned row_move = pt::action[slot];
      const unsigned move =
          pt::check[slot] == state ? row_move : entry.default_move;
      if (move < pt::state_count) {
        // The end of input is never shifted (it accepts): the slot empties.
        lookahead = -1;
        state = move;
        if (!push()) break;
        continue;
      }
      if (move == pt::error_move) {
        report_parse_error();
        return 1;
      }
      p = move - pt::state_count;
      if (p == 0) return 0;
    }

    const pt::ProductionEntry& production = pt::productions[p];
    if (production.action) run_action(production, lookahead >= 0);
    top -= production.length;
    state = production.goto_state;
    if (state == pt::look_up_goto) {
      const unsigned lhs = production.lhs;
      const unsigned slot = pt::goto_base[lhs] + *top;
      const unsigned row_state = pt::goto_value[slot];
      state = pt::goto_check[slot] == lhs ? row_state : pt::goto_default[lhs];
    }
    if (!push()) break;
  }
  report_parse_error();
  return 2;
}

}  // namespace kestrane
