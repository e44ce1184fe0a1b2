/*
 * Runs a shift-reduce parse from packed tables. Each turn of the loop picks a move for the current
 * state, then either pushes the next state or runs the production's action, pops its right side
 * and pushes the goto state. The result is 0 on acceptance, 1 on a syntax error and 2 when a push
 * fails, with the writer synced before each return.
 */
#include "table_engine.h"

#include <cstdint>

#include "parse_tables.h"
#include "parser/engine.h"
#include "parser/parser.h"

namespace kestrane::testing {

namespace pt = parse_tables;

int parse_design_by_tables() {
  engine::ParseStack stack;
  std::uint16_t* top = stack.bottom;  // the top entry
  std::uint16_t* last = stack.last();
  unsigned state = 0;
  *top = 0;
  int lookahead = -1;  // terminal, or -1 while the slot is empty
  queued::Writer writer;

  // Pushes state; false when the stack would reach its maximum.
  auto push = [&] {
    *++top = static_cast<std::uint16_t>(state);
    return engine::make_room(stack, top, last);
  };

  for (;;) {
    const pt::StateEntry entry = pt::states[state];
    unsigned p;  // the production to reduce by
    if (entry.base == pt::no_row) {
      p = entry.default_move - pt::state_count;
    } else {
      // States without a row skip this read, so they reduce with the slot possibly still empty.
      if (lookahead < 0)
        lookahead =
            static_cast<int>(pt::terminal_of(engine::read_code(writer)));
      const unsigned slot = entry.base + static_cast<unsigned>(lookahead);
      // Rows share the packed array; a slot owned by another state means the default move.
      const unsigned move =
          pt::check[slot] == state ? pt::action[slot] : entry.default_move;
      // Smaller values are states to shift to; with 100 states, move 103 reduces by production 3.
      if (move < pt::state_count) {
        // The end of input is never shifted (it accepts): the slot empties.
        lookahead = -1;
        state = move;
        if (!push()) break;
        continue;
      }
      if (move == pt::error_move) {
        writer.sync();
        report_parse_error();
        return 1;
      }
      p = move - pt::state_count;
      if (p == 0) {
        writer.sync();
        return 0;
      }
    }

    const pt::ProductionEntry& production = pt::productions[p];
    if (production.action)
      engine::run_action(writer,
                         static_cast<ActionPoint>(production.action - 1),
                         production.kind, production.pin, lookahead >= 0);
    top -= production.length;
    state = production.goto_state;
    if (state == pt::look_up_goto) {
      const unsigned lhs = production.lhs;
      // After the pop, *top is the uncovered state, which selects the goto.
      const unsigned slot = pt::goto_base[lhs] + *top;
      state = pt::goto_check[slot] == lhs ? pt::goto_value[slot]
                                          : pt::goto_default[lhs];
    }
    if (!push()) break;
  }
  writer.sync();
  report_parse_error();
  return 2;
}

}  // namespace kestrane::testing
