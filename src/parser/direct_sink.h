// The sink of the parse engine that runs each netlist action where its
// action point is reached, on the parse's own thread, into the records and
// the body of one translation: a whole one, or one piece of it.
#pragma once

#include <cstddef>
#include <string_view>

#include "language/action_points.h"
#include "netlist/actions.h"
#include "netlist/netlist.h"
#include "parser/parser.h"

namespace kestrane {

// What one parse translates: its tokens, and the records and the body that
// its actions write. error_line, when set, takes the line of a syntax
// error instead of its report.
template <class Tokens>
struct Translation {
  Tokens& tokens;
  NetlistRecords& records;
  OutputStream& body;
  long long* error_line = nullptr;
};

template <class Tokens>
class DirectSink {
 public:
  using Source = Translation<Tokens>;
  explicit DirectSink(Source& source)
      : actions_(source.records, source.body),
        tokens_(source.tokens),
        error_line_(source.error_line) {}

  [[gnu::always_inline]] int read_lookahead() {
    const int code = tokens_.next();
    if constexpr (!Tokens::gives_negative_codes) return code;
    return code < 0 ? 0 : code;
  }
  [[gnu::always_inline]] bool body_token_is(int code) {
    return tokens_.next() == code;
  }

  // With a constant point, as the engine gives it, this folds to the one
  // action.
  [[gnu::always_inline]] void run_action(ActionPoint point,
                                         [[maybe_unused]] int kind,
                                         [[maybe_unused]] int pin, bool) {
    [[maybe_unused]] const std::string_view text = tokens_.text_view();
    switch (point) {
#define ACTION_POINT(label, carries, action) \
  case ActionPoint::label:                   \
    actions_.action;                         \
    break;
#include "language/action_points.def"
    }
  }
  [[gnu::always_inline]] void run_action_in_room(ActionPoint point,
                                                 bool lookahead_read) {
    run_action(point, 0, 0, lookahead_read);
  }
  [[gnu::always_inline]] bool has_room(std::size_t) const { return true; }
  [[gnu::always_inline]] void sync() {}

  void report_error() {
    if (error_line_ != nullptr)
      *error_line_ = tokens_.line();
    else
      report_parse_error(tokens_.line());
  }

 private:
  NetlistActions actions_;
  Tokens& tokens_;
  long long* error_line_;
};

}  // namespace kestrane
