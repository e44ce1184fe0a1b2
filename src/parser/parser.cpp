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

void run_action(const pt::ProductionEntry& production, bool lookahead_read) {
  const auto point = static_cast<ActionPoint>(production.action - 1);
  if (action_observer) {
    const bool pin = point == ActionPoint::Pin;
    action_observer(point, pin ? production.kind : -1,
                    pin ? production.pin : -1, lookahead_read);
  }
  switch (point) {
    case ActionPoint::S1: write_comment_line(); break;
    case ActionPoint::S2: mark_library_used(); break;
    case ActionPoint::S3: write_state_marker(); break;
    case ActionPoint::S4: write_equations_marker(); break;
    case ActionPoint::E1: set_output_name(); break;
    case ActionPoint::E2: start_expression(); break;
    case ActionPoint::E3: write_cover(); break;
    case ActionPoint::E4: start_product(); break;
    case ActionPoint::E5: end_product(); break;
    case ActionPoint::F1: add_literal(1); break;
    case ActionPoint::F2: add_constant(0); break;
    case ActionPoint::F3: add_constant(1); break;
    case ActionPoint::F4: open_subexpression(); break;
    case ActionPoint::F5: close_subexpression(1); break;
    case ActionPoint::F6: add_literal(2); break;
    case ActionPoint::F7: open_subexpression(); break;
    case ActionPoint::F8: close_subexpression(2); break;
    case ActionPoint::Pin: connect_pin(production.kind, production.pin); break;
  }
}

}  // namespace

int parse_design() {
  // The stack lives in this frame until it outgrows its first capacity.
  std::uint16_t initial[initial_capacity];
  std::unique_ptr<std::uint16_t[]> grown;
  std::uint16_t* stack = initial;
  int capacity = initial_capacity;
  int top = 0;  // index of the top entry
  stack[0] = 0;
  int lookahead = -1;  // terminal, or -1 while the slot is empty

  for (;;) {
    const unsigned state = stack[top];
    const pt::StateEntry entry = pt::states[state];
    unsigned move = entry.default_move;
    if (entry.base != pt::no_row) {
      if (lookahead < 0) lookahead = static_cast<int>(terminal_of(token_source()));
      const unsigned slot = entry.base + static_cast<unsigned>(lookahead);
      if (pt::check[slot] == state) move = pt::action[slot];
    }

    unsigned next;
    if (move < pt::state_count) {
      // The end of input is never shifted (it accepts), so the slot empties.
      lookahead = -1;
      next = move;
    } else if (move == pt::error_move) {
      report_parse_error();
      return 1;
    } else {
      const unsigned p = move - pt::state_count;
      if (p == 0) return 0;
      const pt::ProductionEntry& production = pt::productions[p];
      if (production.action) run_action(production, lookahead >= 0);
      top -= production.length;
      const unsigned from = stack[top];
      const unsigned slot = pt::goto_base[production.lhs] + from;
      next = pt::goto_check[slot] == production.lhs
                 ? pt::goto_value[slot]
                 : pt::goto_default[production.lhs];
    }

    stack[++top] = static_cast<std::uint16_t>(next);
    if (top + 1 == capacity) {
      if (capacity == max_capacity) {
        report_parse_error();
        return 2;
      }
      const int bigger = std::min(2 * capacity, max_capacity);
      auto storage = std::make_unique<std::uint16_t[]>(bigger);
      std::copy(stack, stack + capacity, storage.get());
      grown = std::move(storage);
      stack = grown.get();
      capacity = bigger;
    }
  }
}

}  // namespace kestrane
