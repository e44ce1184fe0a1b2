// The input engine: tokens across refills and buffer growth, reads of any
// size, the stop rule, standard input, and the fatal read error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scan_harness.h"
#include "scanner/scanner.h"

namespace kestrane::testing {
namespace {

using namespace std::string_literals;

// Constructs of every kind, zero bytes and line ends among them.
const std::string& mixed_text() {
  static const std::string text =
      "abc_def(t-1) = !a & (b | 0);\n"
      "\\a\nb#c\\(3,t-1 ,x)\n"
      "--flip-flop(CE,S,C_high,R,D)\n"
      "--  equal for state s\n"
      "-- comment \0 text\n"s
      "--equals for\nx\n--equals for states;"
      "a(1\0 2)"s
      "!!!b\0\\x\\(t) q(t) {\n--\n}2\r"
      // Matches that back up over the bytes they read past.
      "-- \t latch(CE,C_low\n--equal for sta\nb(t   x)"
      "\\no closing backslash"s;
  return text;
}

void expect_same(const ScanResult& got, const ScanResult& want) {
  EXPECT_EQ(describe(got.tokens, true), describe(want.tokens, true));
  EXPECT_EQ(visible(got.echoed), visible(want.echoed));
  EXPECT_EQ(got.final_line, want.final_line);
  EXPECT_TRUE(got.zero_repeats);
}

// Reads hand the engine 8192 bytes at a time; put every byte of the text on
// each side of the first three read boundaries.
TEST(InputEngine, TokensAcrossReadBoundaries) {
  const std::string& text = mixed_text();
  ScanResult alone = scan(text);
  ASSERT_FALSE(alone.tokens.empty());
  for (std::size_t boundary : {8192u, 16384u, 24576u}) {
    for (std::size_t before = 0; before <= text.size(); ++before) {
      SCOPED_TRACE("boundary " + std::to_string(boundary) + ", " +
                   std::to_string(before) + " bytes before it");
      ScanResult padded = scan(std::string(boundary - before, ' ') + text);
      expect_same(padded, alone);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

struct LongToken {
  std::string name;
  std::string source;  // the token's text in the input
  int token;
  std::string text;  // what token_text must hold
};

// A token of length about n of each kind that builds a text.
std::vector<LongToken> long_tokens(std::size_t n) {
  std::vector<LongToken> tokens;
  std::string letters;
  for (std::size_t i = 0; i < n; ++i) letters += "ab_7Z"[i % 5];
  letters[0] = 'q';
  tokens.push_back({"name", letters, NAME, letters});

  std::string comment;
  for (std::size_t i = 0; i < n; ++i) comment += "x #(\\!-"[i % 7];
  tokens.push_back({"comment", "--" + comment + "\n", COMMENT, "#" + comment});

  std::string extended, escaped;
  for (std::size_t i = 0; i < n; ++i) {
    char c = "a#\n "[i % 4];
    extended += c;
    escaped += c == '#' ? "\\#" : std::string(1, c);
  }
  tokens.push_back({"extended name", "\\" + extended + "\\", NAME,
                    "\\\\" + escaped + "\\\\"});

  std::string blanks;
  for (std::size_t i = 0; i < n; ++i) blanks += " \t"[i % 2];
  tokens.push_back({"pragma cut short", "--" + blanks + "latch(C_lo\n", COMMENT,
                    "#" + blanks + "latch(C_lo"});

  std::string digits;
  for (std::size_t i = 0; i < n; ++i) digits += static_cast<char>('0' + i % 10);
  tokens.push_back({"index list", "a(" + digits + ",x,t-1 ,7)", NAME,
                    "a(" + digits + ",x,7)"});
  return tokens;
}

// Tokens longer than the read block and than the buffer: the buffer grows
// and each token comes out whole, with the tokens around it.
TEST(InputEngine, TokensLongerThanTheBuffer) {
  for (std::size_t n : {8191u, 8192u, 8193u, 16381u, 16382u, 16383u, 16384u,
                        16385u, 32768u, 100001u, 250000u}) {
    for (const LongToken& t : long_tokens(n)) {
      for (std::size_t lead : {0u, 1u, 5000u, 8191u}) {
        SCOPED_TRACE(t.name + " of " + std::to_string(n) + " after " +
                     std::to_string(lead) + " blanks");
        ScanResult r =
            scan(std::string(lead, ' ') + "x " + t.source + " ;\n-- end\n");
        ASSERT_EQ(r.tokens.size(), 4u);
        EXPECT_EQ(r.tokens[0].text, "x");
        EXPECT_EQ(r.tokens[1].token, t.token);
        EXPECT_TRUE(r.tokens[1].text == t.text)
            << "length " << r.tokens[1].text.size() << ", expected "
            << t.text.size();
        EXPECT_EQ(r.tokens[2].token, ';');
        EXPECT_EQ(r.tokens[3].text, "# end");
        EXPECT_EQ(r.echoed, "");
      }
    }
  }
}

// The input arrives through a pipe in pieces of random size, so reads
// return short counts at arbitrary places: the tokens must not change.
TEST(InputEngine, ShortReadsGiveTheSameTokens) {
  std::string text = mixed_text();
  for (const LongToken& t : long_tokens(20000)) text += " " + t.source + "\n";
  text += mixed_text();
  ScanResult whole = scan(text);

  for (std::size_t largest : {1u, 7u, 64u, 9000u}) {
    SCOPED_TRACE("pieces of up to " + std::to_string(largest) + " bytes");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&, largest] {
      std::mt19937 random(static_cast<unsigned>(largest));
      std::uniform_int_distribution<std::size_t> piece(1, largest);
      for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(piece(random), text.size() - at);
        ssize_t written = ::write(ends[1], text.data() + at, n);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
      }
      ::close(ends[1]);
    });
    ScanResult piecewise = scan_input(ends[0]);
    writer.join();
    ::close(ends[0]);
    expect_same(piecewise, whole);
  }
}

// A state from which no text goes on ends the token without reading the byte
// after it. On a pipe that has nothing more to give, such a read fails, and
// the scanner would stop with status 2.
TEST(InputEngineDeathTest, StopsWithoutReadingPastAFinishedToken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int ends[2];
        if (::pipe(ends) != 0) std::exit(3);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        const char text[] = "a;b(3)--latch(C_low,D)";
        if (::write(ends[1], text, sizeof text - 1) != sizeof text - 1) {
          std::exit(3);
        }
        reset_scanner();
        scanner_input = ends[0];
        bool right = next_token() == NAME && next_token() == ';' &&
                     next_token() == NAME && token_text == "b(3)" &&
                     next_token() == first_storage_token;
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InputEngineDeathTest, ReadErrorIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(
      {
        reset_scanner();
        scanner_input = fd;
        next_token();
      },
      ::testing::ExitedWithCode(2), "^input in flex scanner failed\n$");
  ::close(fd);
}

TEST(InputEngine, ReadsStandardInputWhenNoInputIsSet) {
  int fd = memfd_with("s = t;");
  int saved = ::dup(STDIN_FILENO);
  ::dup2(fd, STDIN_FILENO);
  reset_scanner();
  ASSERT_EQ(scanner_input, -1);
  std::vector<int> tokens;
  for (int token; (token = next_token()) != END_OF_INPUT;) {
    tokens.push_back(token);
  }
  EXPECT_EQ(scanner_input, STDIN_FILENO);
  reset_scanner();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(tokens, (std::vector<int>{NAME, '=', NAME, ';'}));
}

}  // namespace
}  // namespace kestrane::testing
