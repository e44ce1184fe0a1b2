// The sink of the parse engine that the translator runs: each action point
// becomes a record of the netlist's queue, with the text of the token just
// read. Tokens is what gives the tokens: the scanner, or a test's list;
// it says whether a code below 0, an end of input too, may come.
#pragma once

#include <cstddef>
#include <string>

#include "language/action_points.h"
#include "netlist/netlist.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {

template <class Tokens>
class NetlistSink {
 public:
  using Source = Tokens;
  explicit NetlistSink(Tokens& tokens) : tokens_(tokens) {}

  // The next token code as the automaton's lookahead: every code of 0 and
  // below is the end of input, and all of them become 0. The queue takes
  // the writer's position first: the scanner may end the process, which
  // then runs every record queued.
  [[gnu::always_inline]] int read_lookahead() {
    writer_.sync();
    queued::queue.check_handed_over();
    const int code = tokens_.next();
    if constexpr (!Tokens::gives_negative_codes) return code;
    return code < 0 ? 0 : code;
  }

  // Whether the next token is code, a code above 0, for a state that
  // shifts that one token and has no other move. The caller has handed the
  // queue every record it wrote (a body's row syncs after each of its few
  // actions).
  [[gnu::always_inline]] bool body_token_is(int code) {
    queued::queue.check_handed_over();
    return tokens_.next() == code;
  }

  // Queues the action an action point is bound to, with the text of the
  // token just read. With constant arguments it folds to the one record.
  [[gnu::always_inline]] void run_action(ActionPoint point, int kind, int pin,
                                         bool) {
    queue_action<token_text_room>(writer_, point, kind, pin,
                                  tokens_.text_view());
  }

  // run_action for a point that carries nothing, in a run that has checked
  // the queue's room for its records at its start.
  [[gnu::always_inline]] void run_action_in_room(ActionPoint point, bool) {
    queued::add_in_room(writer_, point);
  }

  // Whether the queue has room for n records that carry nothing.
  [[gnu::always_inline]] bool has_room(std::size_t n) const {
    return writer_.has_room(n);
  }
  // Hands the queue the records written so far.
  [[gnu::always_inline]] void sync() { writer_.sync(); }

  void report_error() { report_parse_error(tokens_.line()); }

 protected:
  queued::Writer writer_;  // the queue's position, written back by sync
  Tokens& tokens_;
};

}  // namespace kestrane
