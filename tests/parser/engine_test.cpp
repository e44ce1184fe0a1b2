// The engine that parsegen writes as code against the engine over the packed
// tables of the same automaton: on every token stream both must give the
// same result and report, read the same tokens, and run the same actions at
// the same reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "language/storage_kinds.h"
#include "netlist/netlist.h"
#include "parser/parser.h"
#include "table_engine.h"
#include "test_sink.h"
#include "token_feed.h"

namespace kestrane {
namespace {

using Tokens = std::vector<int>;

using testing::action_observer;
using testing::feed_source;
using token_feed::feed_calls;
using token_feed::feed_tokens;

std::vector<std::string> events;

// The point, kind, pin and flag, and how many tokens had been read.
void observe(ActionPoint point, int kind, int pin, bool lookahead_read) {
  events.push_back(std::to_string(static_cast<int>(point)) + "/" +
                   std::to_string(kind) + "/" + std::to_string(pin) +
                   (lookahead_read ? "*@" : "@") + std::to_string(feed_calls));
}

struct Outcome {
  int result = -1;
  std::size_t reads = 0;
  std::string out;
  std::vector<std::string> events;
  bool operator==(const Outcome&) const = default;
};

// Every name reads as name.
Outcome run(int (*engine)(), const Tokens& tokens, bool observed,
            const std::string& name = "n") {
  reset_netlist();
  feed_source.name = name;
  feed_source.line_value = 7;
  feed_tokens = &tokens;
  feed_calls = 0;
  events.clear();
  action_observer = observed ? observe : nullptr;
  Outcome r;
  ::testing::internal::CaptureStdout();
  r.result = engine();
  r.out = ::testing::internal::GetCapturedStdout();
  r.reads = feed_calls;
  r.events = events;
  return r;
}

std::string text_of(const Tokens& tokens) {
  std::string text;
  for (int t : tokens) {
    if (!text.empty()) text += ' ';
    if (t > ' ' && t < 127)
      text += static_cast<char>(t);
    else
      text += "@" + std::to_string(t);
  }
  return text;
}

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    action_observer = nullptr;
    reset_netlist();
    feed_source.line_value = 1;
  }

  // Returns the generated engine's run, for checks of the cases' reach.
  Outcome expect_same(const Tokens& tokens, bool observed = true) {
    const Outcome code = run(testing::parse_feed, tokens, observed);
    const Outcome tables = run(testing::parse_feed_by_tables, tokens, observed);
    if (code != tables) {
      ADD_FAILURE() << text_of(tokens);
      EXPECT_EQ(code.result, tables.result);
      EXPECT_EQ(code.reads, tables.reads);
      EXPECT_EQ(code.out, tables.out);
      EXPECT_EQ(code.events, tables.events);
    }
    return code;
  }
};

// Pragma token then the body's tokens, names as NAME.
Tokens storage_element(int kind) {
  Tokens tokens{first_storage_token + kind};
  for_each_body_item(
      kind, [&](const BodyItem& item) { tokens.push_back(item.token); });
  return tokens;
}

// Random designs of every statement kind.
class DesignMaker {
 public:
  explicit DesignMaker(unsigned seed) : random_(seed) {}

  Tokens design(int statements) {
    Tokens tokens;
    for (int i = 0; i < statements; ++i) statement(tokens);
    return tokens;
  }

  int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random_);
  }

  // Any token at all: the grammar's, codes no rule has, and ends of input.
  int any_token() {
    static const int others[] = {0,
                                 -1,
                                 -7,
                                 INT_MIN,
                                 1,
                                 2,
                                 97,
                                 257,
                                 291,
                                 1000,
                                 INT_MAX,
                                 STRAY_CHAR,
                                 COMMENT,
                                 EQUAL_FOR_STATE,
                                 EQUALS_FOR_STATES};
    static const char chars[] = "!&()01;=|";
    switch (below(4)) {
      case 0:
        return others[below(std::size(others))];
      case 1:
        return first_storage_token + below(storage_kind_count);
      case 2:
        return NAME;
      default:
        return chars[below(sizeof chars - 1)];
    }
  }

  // Replaces, inserts or drops tokens, or cuts the stream short.
  void mutate(Tokens& tokens) {
    const int at = tokens.empty() ? 0 : below(static_cast<int>(tokens.size()));
    switch (below(4)) {
      case 0:
        if (!tokens.empty()) tokens[at] = any_token();
        break;
      case 1:
        tokens.insert(tokens.begin() + at, any_token());
        break;
      case 2:
        if (!tokens.empty()) tokens.erase(tokens.begin() + at);
        break;
      default:
        tokens.resize(at);
        break;
    }
  }

 private:
  void statement(Tokens& tokens) {
    switch (below(6)) {
      case 0:
        tokens.push_back(COMMENT);
        break;
      case 1:
        tokens.push_back(below(2) ? EQUAL_FOR_STATE : EQUALS_FOR_STATES);
        break;
      case 2: {
        const Tokens element = storage_element(below(storage_kind_count));
        tokens.insert(tokens.end(), element.begin(), element.end());
        break;
      }
      default:
        tokens.insert(tokens.end(), {NAME, '='});
        expression(tokens, 0);
        tokens.push_back(';');
        break;
    }
  }

  void expression(Tokens& tokens, int depth) {
    const int products = 1 + below(3);
    for (int p = 0; p < products; ++p) {
      if (p > 0) tokens.push_back('|');
      const int factors = 1 + below(4);
      for (int f = 0; f < factors; ++f) {
        if (f > 0) tokens.push_back('&');
        factor(tokens, depth);
      }
    }
  }

  void factor(Tokens& tokens, int depth) {
    switch (below(depth < 3 ? 7 : 5)) {
      case 0:
        tokens.push_back('0');
        break;
      case 1:
        tokens.push_back('1');
        break;
      case 2:
      case 3:
        tokens.push_back(NAME);
        break;
      case 4:
        tokens.insert(tokens.end(), {'!', NAME});
        break;
      case 5:
        tokens.push_back('(');
        expression(tokens, depth + 1);
        tokens.push_back(')');
        break;
      default:
        tokens.insert(tokens.end(), {'!', '('});
        expression(tokens, depth + 1);
        tokens.push_back(')');
        break;
    }
  }

  std::mt19937 random_;
};

TEST_F(EngineTest, RandomDesignsAndTheirMutations) {
  DesignMaker maker(20240611);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    Tokens tokens = maker.design(1 + maker.below(6));
    const int mutations = i % 4;
    for (int m = 0; m < mutations; ++m) maker.mutate(tokens);
    accepted += expect_same(tokens, i % 5 != 0).result == 0;
  }
  // Both kinds of ending have been met often.
  EXPECT_GT(accepted, 500);
  EXPECT_LT(accepted, 2500);
}

TEST_F(EngineTest, RandomTokenStreams) {
  DesignMaker maker(7);
  for (int i = 0; i < 2000; ++i) {
    Tokens tokens;
    const int length = maker.below(12);
    for (int t = 0; t < length; ++t) tokens.push_back(maker.any_token());
    expect_same(tokens);
  }
}

// Each storage body with every position changed, dropped or made the end,
// so that each state of the bodies meets its error.
TEST_F(EngineTest, StorageBodiesChangedAtEachPosition) {
  const int replacements[] = {NAME, '=',     '&', '|',
                              '!',  '(',     ')', ';',
                              '0',  COMMENT, 0,   first_storage_token};
  for (int k = 0; k < storage_kind_count; ++k) {
    const Tokens element = storage_element(k);
    EXPECT_EQ(expect_same(element).result, 0) << k;
    for (std::size_t at = 0; at < element.size(); ++at) {
      for (int token : replacements) {
        Tokens changed = element;
        changed[at] = token;
        expect_same(changed);
      }
      Tokens dropped = element;
      dropped.erase(dropped.begin() + static_cast<long>(at));
      expect_same(dropped);
    }
  }
}

// Long chains and deep nesting of random shape around the stack limit: the
// limit must fall on the same token, with the same actions before it.
TEST_F(EngineTest, DepthsAroundTheLimit) {
  DesignMaker maker(99);
  int refused = 0;
  for (int i = 0; i < 60; ++i) {
    Tokens tokens{NAME, '='};
    int open = 0;
    const int steps = 2300 + maker.below(1400);
    for (int s = 0; s < steps; ++s) {
      switch (maker.below(5)) {
        case 0:
          tokens.push_back('(');
          ++open;
          break;
        case 1:
          tokens.insert(tokens.end(), {'!', '('});
          ++open;
          break;
        case 2:
          tokens.insert(tokens.end(), {NAME, '|'});
          break;
        default:
          tokens.insert(tokens.end(), {NAME, '&'});
          break;
      }
    }
    tokens.push_back(NAME);
    tokens.insert(tokens.end(), open, ')');
    tokens.push_back(';');
    refused += expect_same(tokens, i % 2 == 0).result == 2;
  }
  EXPECT_GT(refused, 10);
  EXPECT_LT(refused, 50);
}

// The body that the actions of a run write, with the queue's blocks of
// block bytes: a run of records that checks the queue's room once at its
// start meets the end of a block at each of its records in turn.
std::string body_of(int (*engine)(), const Tokens& tokens, std::size_t block,
                    const std::string& name) {
  const std::size_t saved = ActionQueue::block_size;
  ActionQueue::block_size = block;
  std::FILE* file = std::tmpfile();
  body_file.attach(::dup(fileno(file)));
  run(engine, tokens, false, name);
  finish_actions();
  EXPECT_TRUE(body_file.close());
  ActionQueue::block_size = saved;
  std::string body;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) body += static_cast<char>(c);
  std::fclose(file);
  return body;
}

// Names of the lengths around the queue's 16-byte moves of a text. The
// token text keeps the buffer of its longest name: the first design meets
// its short-string buffer, the later ones a grown one.
TEST_F(EngineTest, BodiesAlikeForEveryBlockSize) {
  DesignMaker maker(5);
  for (int i = 0; i < 8; ++i) {
    const Tokens tokens = maker.design(3 + maker.below(6));
    for (std::size_t length : {1, 7, 15, 16, 17, 40}) {
      const std::string name(length, static_cast<char>('a' + i));
      const std::string body =
          body_of(testing::parse_feed_by_tables, tokens, 1 << 16, name);
      EXPECT_NE(body.find(name), std::string::npos);
      for (std::size_t block = 1; block < 12; ++block)
        EXPECT_EQ(body_of(testing::parse_feed, tokens, block, name), body)
            << block << ": " << text_of(tokens);
    }
  }
}

// The 16-byte move of a short text against the plain copy, from a string
// short and from one grown long before.
TEST(QueuedText, SixteenByteMoveCopiesTheText) {
  // The move is taken only where an empty string's buffer holds 16 bytes;
  // elsewhere a text's buffer may hold no more than the text.
  if (token_text_room < 16) GTEST_SKIP() << "exact copies on this library";
  EXPECT_GE(std::string().capacity() + 1, token_text_room);
  std::string grown(100, 'g');
  for (std::size_t n = 0; n <= 16; ++n)
    for (bool heap : {false, true}) {
      std::string text(n, 'x');
      for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i);
      if (heap) {
        grown.assign(text);
        text.swap(grown);
      }
      char moved[64], copied[64];
      std::memset(moved, '.', sizeof moved);
      std::memset(copied, '.', sizeof copied);
      queued::copy_text16(moved, text.data());
      copy_short(copied, text.data(), n);
      EXPECT_EQ(std::string(moved, n), std::string(copied, n)) << n << heap;
      EXPECT_EQ(moved[16], '.');
      if (heap) text.swap(grown);
    }
}

// The states that push without a read between check the room for all of
// their pushes at once: nesting and chains shifted against each other put
// the limit on every push of those runs in turn.
TEST_F(EngineTest, LimitOnEachPushOfARun) {
  int refused = 0;
  for (int nested = 2490; nested < 2502; ++nested)
    for (int negated = 0; negated < 4; ++negated)
      for (int anded = 0; anded < 3; ++anded) {
        Tokens tokens{NAME, '='};
        for (int i = 0; i < anded; ++i)
          tokens.insert(tokens.end(), {NAME, '&'});
        for (int i = 0; i < nested; ++i) {
          if (i < negated) tokens.push_back('!');
          tokens.push_back('(');
        }
        tokens.push_back(NAME);
        tokens.insert(tokens.end(), nested, ')');
        tokens.push_back(';');
        refused += expect_same(tokens, (nested + negated) % 2 == 0).result == 2;
      }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 12 * 4 * 3);
}

}  // namespace
}  // namespace kestrane
