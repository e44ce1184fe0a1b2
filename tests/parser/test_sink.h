// What the parser tests run the engines with: the tokens of a list
// (token_feed.h) with one text and one line for all of them, and the
// netlist sink with an observer of its action points.
#pragma once

#include <string>

#include "language/action_points.h"
#include "parser/netlist_sink.h"
#include "token_feed.h"

namespace kestrane::testing {

struct FeedTokens {
  std::string name = "n";  // the text of every NAME and COMMENT
  long long line_value = 7;
  // A list may hold any code; all below 0 end the input.
  static constexpr bool gives_negative_codes = true;
  int next() { return token_feed::feed(); }
  const std::string& text() const { return name; }
  std::string_view text_view() const { return name; }
  long long line() const { return line_value; }
};

inline FeedTokens feed_source;

// When set, called before each action runs: the point, for Pin the kind
// index and the pin's ordinal among the body's marked names, and whether
// the token after the point had already been read.
inline void (*action_observer)(ActionPoint point, int kind, int pin,
                               bool lookahead_read) = nullptr;

class ObservedSink : public NetlistSink<FeedTokens> {
 public:
  using NetlistSink::NetlistSink;
  void run_action(ActionPoint point, int kind, int pin, bool lookahead_read) {
    observe(point, kind, pin, lookahead_read);
    NetlistSink::run_action(point, kind, pin, lookahead_read);
  }
  void run_action_in_room(ActionPoint point, bool lookahead_read) {
    observe(point, 0, 0, lookahead_read);
    NetlistSink::run_action_in_room(point, lookahead_read);
  }

 private:
  void observe(ActionPoint point, int kind, int pin, bool lookahead_read) {
    if (!action_observer) return;
    const bool is_pin = point == ActionPoint::Pin;
    writer_.sync();
    action_observer(point, is_pin ? kind : -1, is_pin ? pin : -1,
                    lookahead_read);
  }
};

// The generated engine over feed_source.
int parse_feed();
// The engine over the packed tables, the same way.
int parse_feed_by_tables();

}  // namespace kestrane::testing
