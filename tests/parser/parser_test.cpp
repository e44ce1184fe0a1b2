#include "parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "language/storage_kinds.h"
#include "netlist/netlist.h"
#include "test_sink.h"
#include "token_feed.h"

namespace kestrane {
namespace {

// A token stream written as text: a word in lower case is a NAME, a word
// in upper case the named token of that name; "@N" is the raw code N, and
// any other character is its own code. "^" marks the token at
// which the parse has to stop; at the end it marks the end of input.
struct Source {
  std::vector<int> tokens;
  int stop = -1;
};

int named_token(std::string_view word) {
  const int code = token_code(word);
  if (code < 0) ADD_FAILURE() << "unknown token " << word;
  return code;
}

Source source(std::string_view text) {
  Source s;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t j = i + 1;
    if (c == '^') {
      s.stop = static_cast<int>(s.tokens.size());
    } else if (std::isalpha(c)) {
      while (
          j < text.size() &&
          (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
        ++j;
      std::string_view word = text.substr(i, j - i);
      s.tokens.push_back(std::islower(c) ? int{NAME} : named_token(word));
    } else if (c == '@') {
      while (j < text.size() &&
             !std::isspace(static_cast<unsigned char>(text[j])))
        ++j;
      s.tokens.push_back(static_cast<int>(
          std::stoll(std::string(text.substr(i + 1, j - i - 1)))));
    } else if (!std::isspace(c)) {
      s.tokens.push_back(c);
    }
    i = j;
  }
  return s;
}

// The body of a storage kind as a source: the pragma, then its tokens.
std::string element(int kind) {
  std::string text(storage_kinds[kind].token);
  for_each_body_item(kind, [&](const BodyItem& item) {
    text += ' ';
    text += item.text;
  });
  return text;
}

using testing::action_observer;
using testing::feed_source;
using testing::parse_feed;
using token_feed::feed_calls;
using token_feed::feed_tokens;

std::vector<std::string> events;

// "E5*" when the token after the point had been read; pins as "K.P".
void observe(ActionPoint point, int kind, int pin, bool lookahead_read) {
  std::string e = point == ActionPoint::Pin
                      ? std::to_string(kind) + "." + std::to_string(pin)
                      : std::string(action_point_label(point));
  if (lookahead_read) e += '*';
  events.push_back(e);
}

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& e : list) text += (text.empty() ? "" : " ") + e;
  return text;
}

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_netlist();
    feed_source.name = "n";
    feed_source.line_value = 7;
    action_observer = observe;
  }
  void TearDown() override {
    action_observer = nullptr;
    reset_netlist();
    feed_source.line_value = 1;
  }

  // Parses the tokens; the report, if any, goes to out.
  int parse(const Source& s, std::string& out) {
    feed_tokens = &s.tokens;
    feed_calls = 0;
    events.clear();
    ::testing::internal::CaptureStdout();
    const int result = parse_feed();
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Accepted, silently, reading the end of input exactly once.
  void expect_accepted(const std::string& text, const std::string& actions) {
    Source s = source(text);
    std::string out;
    EXPECT_EQ(parse(s, out), 0) << text;
    EXPECT_EQ(out, "") << text;
    EXPECT_EQ(feed_calls, s.tokens.size() + 1) << text;
    EXPECT_EQ(joined(events), actions) << text;
  }

  // Rejected at the marked token with one report, reading nothing after it.
  void expect_rejected(const std::string& text, int result = 1) {
    Source s = source(text);
    ASSERT_GE(s.stop, 0) << "no ^ in " << text;
    std::string out;
    EXPECT_EQ(parse(s, out), result) << text;
    EXPECT_EQ(out, "Error in line 7!!!\n") << text;
    EXPECT_EQ(feed_calls, static_cast<std::size_t>(s.stop) + 1) << text;
  }
};

TEST_F(ParserTest, ActionsOfAnEquationInOrder) {
  expect_accepted("x = a & !b | (c) ;",
                  "E1 E2 E4 F1 F6 E5* E4 F4 E2 E4 F1 E5* E3* F5 E5* E3*");
}

TEST_F(ParserTest, AcceptedSources) {
  struct Case {
    const char* text;
    const char* actions;
  } cases[] = {
      {"", ""},
      {"COMMENT EQUAL_FOR_STATE EQUALS_FOR_STATES EQUALS_FOR_STATES COMMENT",
       "S1 S3 S4 S4 S1"},
      {"y = 0 | 1 ;", "E1 E2 E4 F2 E5* E4 F3 E5* E3*"},
      {"y = !(a | b) & !c ;",
       "E1 E2 E4 F7 E2 E4 F1 E5* E4 F1 E5* E3* F8 F6 E5* E3*"},
      {"y = ((a)) ;",
       "E1 E2 E4 F4 E2 E4 F4 E2 E4 F1 E5* E3* F5 E5* E3* F5 "
       "E5* E3*"},
      {"a = b ; COMMENT LATCH_C_LOW_D i = i & !i ; i = !i & !i ; i = i | "
       "(!i & i) ; c = d ;",
       "E1 E2 E4 F1 E5* E3* S1 0.0 0.1 0.2 S2 E1 E2 E4 F1 E5* E3*"},
      // Only the marked names count: these need not repeat each other.
      {"LATCH_C_HIGH_D q = d & c ; x = y & !z ; o = p | (!r & s) ; "
       "EQUAL_FOR_STATE",
       "1.0 1.1 1.2 S2 S3"},
  };
  for (const Case& c : cases) expect_accepted(c.text, c.actions);
}

TEST_F(ParserTest, EveryStorageBodyGivesItsPinsThenS2) {
  for (int k = 0; k < storage_kind_count; ++k) {
    std::string actions;
    for (int p = 0; p < pin_layouts[k].count; ++p)
      actions += std::to_string(k) + "." + std::to_string(p) + " ";
    expect_accepted(element(k), actions + "S2");
  }
}

TEST_F(ParserTest, SyntaxErrors) {
  const char* const cases[] = {
      // Equations.
      "x = ^;",
      "x = ( ^) ;",
      "x = ! ^0 ;",
      "x = ! ^1 ;",
      "x = ! ^! a ;",
      "x = a & ^;",
      "x = a | ^;",
      "x ^x = a ;",
      "x = a ^y = b ;",
      "x = (a ^;",
      "x = a ^) ;",
      "x = a & b ^",
      "x = ^",
      "x ^",
      // A token that cannot start a statement.
      "^= a ;",
      "^;",
      "^)",
      "^0",
      "^&",
      // Tokens that no rule has.
      "^STRAY_CHAR",
      "x = a ^STRAY_CHAR ;",
      "x = a ^@2 b ;",
      "^@97",
      "^@256",
      "^@257",
      "^@291",
      "^@2147483647",
      "x = a & ^@-2147483648",
      "x = a & ^@-1",
      // Two errors give one report, for the first.
      "^= ; = ;",
      // Storage-element bodies.
      "LATCH_C_LOW_D i = i & !i ; i = !i & !i ; i = i | (!i & i) ^& i ;",
      "LATCH_C_LOW_D i = i & !i ; i = !i & !i ; i = i | (!i ^) ;",
      "LATCH_C_LOW_D i = i & !i ; i = !i & !i ; i = i | (!i & i) ^",
      "LATCH_C_LOW_D i = i & !i ; i = !i & !i ; ^COMMENT i = i | (!i & i) ;",
      "LATCH_C_LOW_D i = i & ^i ; i = !i & !i ; i = i | (!i & i) ;",
      "LATCH_C_LOW_D i = ^0 & !i ; i = !i & !i ; i = i | (!i & i) ;",
      "LATCH_C_HIGH_D i = i & i ; i = i & !i ; i = i ^& i ;",
      "LATCH_CE_C_LOW_D i = i | i ; i = i & !i ; i = !i & !i ; i = i | "
      "(!i & i) ; ^STRAY_CHAR",
      "LATCH_CE_C_LOW_D i = i | i ; i = i & ^i ; i = !i & !i ; i = i | "
      "(!i & i) ;",
      // The equations in another order.
      "FLIP_FLOP_C_LOW_D i = !i & i ; i = ^i | (!i & i) ; i = !i & !i ; "
      "i = i & i ; i = i & !i ; i = i | (!i & i) ;",
      "FLIP_FLOP_CE_S_C_HIGH_R_D i = i & i ; i = i ^& !i ; i = i | (i & i) ;",
      "LATCH_C_LOW_D ^",
      "LATCH_C_LOW_D ^LATCH_C_LOW_D",
      "LATCH_R_S_C_LOW_D i = i | (i & !i) ; i = i | (!i & !i) ; i = i | "
      "(!i & i) ^) ;",
  };
  for (const char* text : cases) expect_rejected(text);
}

// Actions whose reductions do not depend on the offending token have run;
// none runs after it.
TEST_F(ParserTest, ActionsRunUpToTheError) {
  struct Case {
    const char* text;
    const char* actions;
  } cases[] = {
      {"x = a ^b ;", "E1 E2 E4 F1 E5* E3*"},
      {"x = (a & ^;", "E1 E2 E4 F4 E2 E4 F1"},
      {"LATCH_C_LOW_D i = i & !i ; i = !i & ^i ;", "0.0 0.1"},
      {"x = a ; ^STRAY_CHAR COMMENT", "E1 E2 E4 F1 E5* E3*"},
  };
  for (const Case& c : cases) {
    expect_rejected(c.text);
    EXPECT_EQ(joined(events), c.actions) << c.text;
  }
}

TEST_F(ParserTest, ReportCarriesTheScannersLine) {
  ::testing::internal::CaptureStdout();
  report_parse_error(123456789012LL);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error in line 123456789012!!!\n");
}

// The statement list does not deepen the stack.
TEST_F(ParserTest, ManyStatements) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "x = a ; COMMENT ";
  Source s = source(text);
  std::string out;
  action_observer = nullptr;
  EXPECT_EQ(parse(s, out), 0);
  EXPECT_EQ(out, "");
}

// The stack holds at most 9999 entries. Before the first factor of an
// equation it holds 7 (start, statement list, NAME, E1, "=", E2, E4); each
// further "&" operand adds 2, each "|" operand 4 (E5, "|", E4 and the
// product) and each pair of parentheses 4 ("(", F4, E2, E4).
TEST_F(ParserTest, DepthLimit) {
  auto and_chain = [](int names) {
    std::string text = "x = a";
    for (int i = 1; i < names; ++i) text += " & a";
    return text;
  };
  auto or_chain = [](int products) {
    std::string text = "x = a";
    for (int i = 1; i < products; ++i) text += " | a";
    return text;
  };
  auto nested = [](int pairs) {
    return "x = " + std::string(pairs, '(') + "a" + std::string(pairs, ')');
  };
  struct Case {
    std::string text;  // the last "a" is the token whose push fails
    int result;
  } cases[] = {
      {and_chain(4996), 0}, {and_chain(4997), 2}, {or_chain(2498), 0},
      {or_chain(2499), 2},  {nested(2497), 0},    {nested(2498), 2},
  };
  action_observer = nullptr;
  for (Case& c : cases) {
    reset_netlist();
    if (c.result == 0) {
      expect_accepted(c.text + " ;", "");
    } else {
      const std::size_t last = c.text.rfind('a');
      c.text.insert(last, "^");
      expect_rejected(c.text + " ;", 2);
    }
  }
}

// The name whose push fails runs no action: the stack limit stops the
// parse at once.
TEST_F(ParserTest, NoActionForTheTokenThatMeetsTheLimit) {
  std::string text = "x = ";
  for (int i = 0; i < 4996; ++i) text += "a & ";
  expect_rejected(text + "^a ;", 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "F1"), 4996);
  EXPECT_EQ(events.back(), "F1");
}

}  // namespace
}  // namespace kestrane
