// A sink of the parse engine that only reads: no action runs, so a parse
// with it tells whether its tokens form a design, and where they stop.
// Tokens gives next(), each code of the parse in turn and 0 at the end.
#pragma once

#include <cstddef>

#include "language/action_points.h"

namespace kestrane {

template <class Tokens>
class SilentSink {
 public:
  using Source = Tokens;
  explicit SilentSink(Tokens& tokens) : tokens_(tokens) {}
  int read_lookahead() { return tokens_.next(); }
  bool body_token_is(int code) { return tokens_.next() == code; }
  void run_action(ActionPoint, int, int, bool) {}
  void run_action_in_room(ActionPoint, bool) {}
  bool has_room(std::size_t) const { return true; }
  void sync() {}
  void report_error() {}

 private:
  Tokens& tokens_;
};

}  // namespace kestrane
