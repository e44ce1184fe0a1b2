// The LALR(1) engine over the packed tables, the way the translator ran
// before parsegen wrote the engine as code. Both come from one automaton;
// the tests hold the generated engine against this one.
#pragma once

#include "parse_tables.h"
#include "parser/parse_stack.h"

namespace kestrane::testing {

// As parse_with: the same results, reads, actions and stack limit.
template <class Sink>
int parse_by_tables(typename Sink::Source& source) {
  namespace pt = parse_tables;
  engine::ParseStack stack;
  std::uint16_t* top = stack.bottom;  // the top entry
  std::uint16_t* last = stack.last();
  unsigned state = 0;
  *top = 0;
  int lookahead = -1;  // terminal, or -1 while the slot is empty
  Sink sink(source);

  // Pushes state; false when the stack would reach its maximum.
  auto push = [&] {
    *++top = static_cast<std::uint16_t>(state);
    return engine::make_room(stack, top, last);
  };

  for (;;) {
    unsigned p;  // the production to reduce by
    if (pt::reads_no_token(state)) {
      p = pt::move_of(state, 0) - pt::state_count;
    } else {
      if (lookahead < 0)
        lookahead = static_cast<int>(pt::terminal_of(sink.read_lookahead()));
      const unsigned move =
          pt::move_of(state, static_cast<unsigned>(lookahead));
      if (move < pt::state_count) {
        // The end of input is never shifted (it accepts): the slot empties.
        lookahead = -1;
        state = move;
        if (!push()) break;
        continue;
      }
      if (move == pt::error_move) {
        sink.sync();
        sink.report_error();
        return 1;
      }
      p = move - pt::state_count;
      if (p == 0) {
        sink.sync();
        return 0;
      }
    }

    const pt::ProductionEntry& production = pt::productions[p];
    if (production.action)
      sink.run_action(static_cast<ActionPoint>(production.action - 1),
                      production.kind, production.pin, lookahead >= 0);
    top -= production.length;
    state = pt::goto_of(production, *top);
    if (!push()) break;
  }
  sink.sync();
  sink.report_error();
  return 2;
}

}  // namespace kestrane::testing
