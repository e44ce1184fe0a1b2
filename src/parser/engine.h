// What parse_design, which parsegen writes as code, is made of: the parse
// stack (parse_stack.h), the token read and the calls behind the action
// points. The table engine that the tests hold it against uses the same
// pieces.
//
// The tests build the same engine a second time with KESTRANE_PARSER_HOOKS,
// which adds the token source and the observer below; the translator's
// engine reads next_token and pays nothing for them.
#pragma once

#include <cstdint>

#include "language/action_points.h"
#include "netlist/netlist.h"
#include "parser/parse_stack.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {

#ifdef KESTRANE_PARSER_HOOKS
// Where parse_design takes its tokens.
inline int (*token_source)() = next_token;

// When set, called before each action runs: the point, for Pin the kind
// index and the pin's ordinal among the body's marked names, and whether
// the token after the point had already been read.
inline void (*action_observer)(ActionPoint point, int kind, int pin,
                               bool lookahead_read) = nullptr;
#endif

namespace engine {

// The four token reads differ in what they do with the queue and with the
// code: code_from_source reads the code alone; read_code hands the queue
// the writer's position first; read_lookahead also makes every end code 0;
// body_token_is compares for a body's row, which has handed over already.

// The next token code as the scanner (or a test's source) gives it.
[[gnu::always_inline]] inline int code_from_source() {
  queued::queue.check_handed_over();
#ifdef KESTRANE_PARSER_HOOKS
  return token_source();
#else
  return next_token();
#endif
}

// The same, once the queue has taken the writer's position: the scanner
// may end the process, which then runs every record queued.
[[gnu::always_inline]] inline int read_code(const queued::Writer& w) {
  w.sync();
  return code_from_source();
}

// The next token code as the automaton's lookahead: every code of 0 and
// below is the end of input, and all of them become 0.
[[gnu::always_inline]] inline int read_lookahead(const queued::Writer& w) {
  const int code = read_code(w);
  return code < 0 ? 0 : code;
}

// Whether the next token is code, a code above 0, for a state that shifts
// that one token and has no other move. The caller has handed the queue
// every record it wrote (a body's row syncs after each of its few actions).
[[gnu::always_inline]] inline bool body_token_is(int code) {
  return code_from_source() == code;
}

// Shows an action point to the observer if any.
[[gnu::always_inline]] inline void observe(const queued::Writer& w,
                                           ActionPoint point, int kind, int pin,
                                           bool lookahead_read) {
#ifdef KESTRANE_PARSER_HOOKS
  if (action_observer) {
    const bool is_pin = point == ActionPoint::Pin;
    w.sync();
    action_observer(point, is_pin ? kind : -1, is_pin ? pin : -1,
                    lookahead_read);
  }
#else
  (void)w, (void)point, (void)kind, (void)pin, (void)lookahead_read;
#endif
}

// Queues the action an action point is bound to, with the text of the
// token just read, after showing the point to the observer. With constant
// arguments it folds to the one record.
[[gnu::always_inline]] inline void run_action(queued::Writer& w,
                                              ActionPoint point, int kind,
                                              int pin, bool lookahead_read) {
  observe(w, point, kind, pin, lookahead_read);
  queue_action<token_text_room>(w, point, kind, pin, token_text);
}

// run_action for a point that carries nothing, in a run that has checked
// the queue's room for its records at its start.
[[gnu::always_inline]] inline void run_action_in_room(queued::Writer& w,
                                                      ActionPoint point,
                                                      bool lookahead_read) {
  observe(w, point, 0, 0, lookahead_read);
  queued::add_in_room(w, point);
}

}  // namespace engine

}  // namespace kestrane
