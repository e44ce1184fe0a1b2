// What parse_design, which parsegen writes as code, is made of: the parse
// stack (parse_stack.h), the token read and the calls behind the action
// points. The table engine that the tests hold it against uses the same
// pieces.
#pragma once

#include <cstdint>

#include "netlist/netlist.h"
#include "parser/parse_stack.h"
#include "parser/parser.h"

namespace kestrane::engine {

// The next token code; every code of 0 and below is the end of input, and
// all of them become 0.
[[gnu::always_inline]] inline int read_token() {
  const int code = token_source();
  return code < 0 ? 0 : code;
}

// Whether the next token is code, a code above 0, for a state that shifts
// that one token and has no other move.
[[gnu::always_inline]] inline bool next_token_is(int code) {
  return token_source() == code;
}

// Runs what an action point is bound to, after showing it to the observer.
// With constant arguments it folds to the one call.
[[gnu::always_inline]] inline void run_action(ActionPoint point, int kind,
                                              int pin, bool lookahead_read) {
  if (action_observer) [[unlikely]] {
    const bool is_pin = point == ActionPoint::Pin;
    action_observer(point, is_pin ? kind : -1, is_pin ? pin : -1,
                    lookahead_read);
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
      connect_pin(kind, pin);
      break;
  }
}

}  // namespace kestrane::engine
