// The input engine: tokens across refills and buffer growth, reads of any
// size, line ends and the end of the text as stored designs hold them, the
// stop rule, standard input, and the fatal read error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// The text with every line feed stored as carriage return plus line feed.
std::string stored(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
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

// Each carriage return plus line feed of the stored text on each side of
// the first two read boundaries, and split between them.
TEST(InputEngine, StoredLineEndsAcrossReadBoundaries) {
  const std::string& text = mixed_text();
  const std::string as_stored = stored(text);
  ScanResult alone = scan(text);
  for (std::size_t boundary : {8192u, 16384u}) {
    for (std::size_t before = 0; before <= as_stored.size(); ++before) {
      SCOPED_TRACE("boundary " + std::to_string(boundary) + ", " +
                   std::to_string(before) + " bytes before it");
      expect_same(scan(std::string(boundary - before, ' ') + as_stored), alone);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(InputEngine, StoredLineEndsAndEndOfText) {
  check({
      {"y = a;\r\nz = b;\r\n", "NAME[y] = NAME[a] ; NAME[z] = NAME[b] ;", "",
       3},
      {"-- note\r\n-- x\ry\r\n", "COMMENT[# note] COMMENT[# x\\ry]", "", 3},
      {"\\a\r\nb\\ c", "NAME[\\\\a\\nb\\\\] NAME[c]", "", 1},
      {"a(1,\r\n2)", "NAME[a(1,2)]", "\n", 1},
      {"--equals for\r\nx\r\n--equals for states", "EQUALS_FOR_STATES", "", 3},
      {"a\n\r\r\n\r\nb", "NAME[a] STRAY_CHAR NAME[b]", "", 4},
      {"a\0\r\nb"s, "NAME[a] STRAY_CHAR NAME[b]", "", 2},
      // A carriage return at the end of the text, or before its end, stays.
      {"a\r", "NAME[a] STRAY_CHAR", "", 1},
      {"-- x\r", "", "", 1},
      {"a\r\x1a\r\n", "NAME[a] STRAY_CHAR", "", 1},
      {"-- x\r\x1a\n", "", "", 1},
      // Nothing after a byte 26 is read.
      {"\x1ay = a;", "", "", 1},
      {"abc\x1a"
       "def;",
       "NAME[abc]", "", 1},
      {"\\ab\x1a\\", "STRAY_CHAR NAME[ab]", "", 1},
      {"a;\r\n\x1a\r\nb;", "NAME[a] ;", "", 2},
      {"-- c\r\n\x1a-- d\r\n", "COMMENT[# c]", "", 2},
  });
}

// A byte 26 as the last byte of a read, as the first of the next one, and
// around them, inside a token and after a carriage return.
TEST(InputEngine, EndOfTextAtReadBoundaries) {
  struct Tail {
    std::string text;  // the byte 26 is the text's seventh byte
    std::string tokens;
    long long final_line;
  };
  const std::vector<Tail> tails = {
      {"y = ab\x1a"
       "cd;\n",
       "NAME[y] = NAME[ab]", 1},
      {"y = a\r\x1a\nb", "NAME[y] = NAME[a] STRAY_CHAR", 1},
      {"y = \r\n\x1a!", "NAME[y] =", 2},
  };
  for (std::size_t boundary : {8192u, 16384u}) {
    for (std::size_t at = boundary - 3; at <= boundary + 3; ++at) {
      for (const Tail& tail : tails) {
        SCOPED_TRACE("byte 26 at " + std::to_string(at) + " in " +
                     visible(tail.text));
        ScanResult r = scan(std::string(at - 6, ' ') + tail.text);
        EXPECT_EQ(describe(r.tokens), tail.tokens);
        EXPECT_EQ(r.final_line, tail.final_line);
        EXPECT_TRUE(r.zero_repeats);
      }
    }
  }
}

// A carriage return held back at the end of a read when the buffer has
// room for one byte more only: the buffer must grow for the line feed.
TEST(InputEngine, HeldCarriageReturnInAFullBuffer) {
  for (std::size_t at = 16370; at <= 16390; ++at) {
    SCOPED_TRACE("second line end at " + std::to_string(at));
    std::string name = std::string(9000, 'a') + "\n";
    name += std::string(at - name.size() - 2, 'b') + "\n" + "c";
    ScanResult r = scan(stored("\\" + name + "\\ ;"));
    ASSERT_EQ(r.tokens.size(), 2u);
    EXPECT_TRUE(r.tokens[0].text == "\\\\" + name + "\\\\");
    EXPECT_EQ(r.tokens[1].token, ';');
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
        for (bool as_stored : {false, true}) {
          SCOPED_TRACE(t.name + " of " + std::to_string(n) + " after " +
                       std::to_string(lead) + " blanks" +
                       (as_stored ? ", line ends stored" : ""));
          std::string text =
              std::string(lead, ' ') + "x " + t.source + " ;\n-- end\n";
          ScanResult r = scan(as_stored ? stored(text) : text);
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
}

// Lines of every kind of token, more than two read blocks of them.
std::string many_lines() {
  std::string text;
  while (text.size() < 3 * 8192) {
    text +=
        "y = a & !b | (c_1 | 0);\n-- note #1\n\\ext#x\\(t) q(3,t-1 ,z) {\n"
        "--latch(C_low,D)\n";
  }
  return text;
}

// A token that made the buffer grow gives the buffer back once it is
// taken: the text after it, read into the grown buffer, must come out the
// same from the small one, through the refills after it, and the next long
// token makes the buffer grow again. Lengths at and around each size the
// buffer takes.
TEST(InputEngine, BufferGivenBackAfterALongToken) {
  const std::string lines = many_lines();
  const std::string lines_tokens = describe(scan(lines).tokens);
  for (std::size_t n : {16382u, 16383u, 16384u, 16385u, 32765u, 32766u, 32767u,
                        32768u, 65534u, 65535u, 65536u, 131072u}) {
    for (const LongToken& t : long_tokens(n)) {
      const std::string token = describe({{t.token, t.text, 0}});
      for (std::size_t lead : {0u, 4097u, 8191u}) {
        for (bool as_stored : {false, true}) {
          SCOPED_TRACE(t.name + " of " + std::to_string(n) + " after " +
                       std::to_string(lead) + " blanks" +
                       (as_stored ? ", line ends stored" : ""));
          const std::string text = std::string(lead, ' ') + "x " + t.source +
                                   " ;\n" + lines + " " + t.source + " " +
                                   t.source + "\n" + lines;
          ScanResult r = scan(as_stored ? stored(text) : text);
          const std::string want = "NAME[x] " + token + " ; " + lines_tokens +
                                   " " + token + " " + token + " " +
                                   lines_tokens;
          const std::string got = describe(r.tokens);
          if (got != want) {
            std::size_t at =
                std::mismatch(got.begin(), got.end(), want.begin(), want.end())
                    .first -
                got.begin();
            ADD_FAILURE() << "tokens differ from character " << at << ": "
                          << got.substr(at, 60) << " instead of "
                          << want.substr(at, 60);
            return;
          }
          std::size_t lines_ended = static_cast<std::size_t>(
              std::count(text.begin(), text.end(), '\n'));
          if (t.name == "extended name") {
            lines_ended -= 3 * static_cast<std::size_t>(std::count(
                                   t.source.begin(), t.source.end(), '\n'));
          }
          EXPECT_EQ(r.final_line, static_cast<long long>(lines_ended) + 1);
          EXPECT_TRUE(r.zero_repeats);
        }
      }
    }
  }
}

// Past 64 MiB the buffer grows by less than doubling.
TEST(InputEngine, CommentLongerThanTheLargeBuffer) {
  const std::size_t n = (std::size_t{80} << 20) + 3;
  std::string remark(n, 'r');
  remark[0] = 'a';
  remark[n - 1] = 'z';
  const std::string lines = many_lines();
  ScanResult r = scan("x --" + remark + "\n" + lines + "--" + remark + "\n");
  ScanResult alone = scan(lines);
  ASSERT_EQ(r.tokens.size(), alone.tokens.size() + 3);
  EXPECT_EQ(r.tokens[0].text, "x");
  EXPECT_TRUE(r.tokens[1].token == COMMENT && r.tokens[1].text == "#" + remark);
  EXPECT_TRUE(r.tokens.back().token == COMMENT &&
              r.tokens.back().text == "#" + remark);
  r.tokens.erase(r.tokens.begin(), r.tokens.begin() + 2);
  r.tokens.pop_back();
  EXPECT_EQ(describe(r.tokens), describe(alone.tokens));
}

// The input arrives through a pipe in pieces of random size, so reads
// return short counts at arbitrary places: the tokens must not change.
TEST(InputEngine, ShortReadsGiveTheSameTokens) {
  std::string text = mixed_text();
  for (const LongToken& t : long_tokens(20000)) text += " " + t.source + "\n";
  text += mixed_text();
  ScanResult whole = scan(text);

  for (std::size_t largest : {1u, 7u, 64u, 9000u}) {
    for (const std::string& piped : {text, stored(text)}) {
      SCOPED_TRACE("pieces of up to " + std::to_string(largest) + " bytes" +
                   (piped == text ? "" : ", line ends stored"));
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      std::thread writer([&, largest] {
        std::mt19937 random(static_cast<unsigned>(largest));
        std::uniform_int_distribution<std::size_t> piece(1, largest);
        for (std::size_t at = 0; at < piped.size();) {
          std::size_t n = std::min(piece(random), piped.size() - at);
          ssize_t written = ::write(ends[1], piped.data() + at, n);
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
}

// Each piece is written only once the scanner has read the one before, so
// every carriage return comes at the end of a read and its line feed at
// the start of the next.
TEST(InputEngine, PipeGivesTheLineEndInTwoPieces) {
  const std::vector<std::string> pieces = {"y = a;\r", "\nz = b;\r", "\n-- c\r",
                                           "\n\\d\r", "\n\\\r"};
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      int unread;
      while (::ioctl(ends[1], FIONREAD, &unread) == 0 && unread > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (::write(ends[1], piece.data(), piece.size()) !=
          static_cast<ssize_t>(piece.size())) {
        break;
      }
    }
    ::close(ends[1]);
  });
  ScanResult r = scan_input(ends[0]);
  writer.join();
  ::close(ends[0]);
  EXPECT_EQ(describe(r.tokens),
            "NAME[y] = NAME[a] ; NAME[z] = NAME[b] ; COMMENT[# c] "
            "NAME[\\\\d\\n\\\\] STRAY_CHAR");
  EXPECT_EQ(r.final_line, 4);
}

// Makes the scanner read a pipe that holds text and stays open with nothing
// more to give: a read past the text fails, and the scanner would stop with
// status 2. For death tests only: it exits with 3 when it cannot. The
// scanner lives until the death test's process ends.
Scanner* scanner = nullptr;
void scan_open_pipe(std::string_view text) {
  int ends[2];
  if (::pipe(ends) != 0) std::exit(3);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  if (::write(ends[1], text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    std::exit(3);
  }
  scanner = new Scanner(ends[0]);
}

// A state from which no text goes on ends the token without reading the byte
// after it.
TEST(InputEngineDeathTest, StopsWithoutReadingPastAFinishedToken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        scan_open_pipe("a;b(3)--latch(C_low,D)");
        bool right = scanner->next() == NAME && scanner->next() == ';' &&
                     scanner->next() == NAME && scanner->text() == "b(3)" &&
                     scanner->next() == first_storage_token;
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// After a byte 26 nothing is read.
TEST(InputEngineDeathTest, StopsReadingAtByte26) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        scan_open_pipe("a;\r\n\x1a;b");
        bool right = scanner->next() == NAME && scanner->next() == ';' &&
                     scanner->next() == END_OF_INPUT &&
                     scanner->next() == END_OF_INPUT && scanner->line() == 2;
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
        Scanner reader(fd);
        reader.next();
      },
      ::testing::ExitedWithCode(2), "^input in flex scanner failed\n$");
  ::close(fd);
}

TEST(InputEngine, ReadsStandardInputWhenNoInputIsGiven) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text = "s = t;";
  ASSERT_EQ(::write(ends[1], text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  int saved = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  std::vector<int> tokens;
  {
    Scanner scanner;
    for (int token; (token = scanner.next()) != END_OF_INPUT;) {
      tokens.push_back(token);
    }
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(ends[0]);
  EXPECT_EQ(tokens, (std::vector<int>{NAME, '=', NAME, ';'}));
}

}  // namespace
}  // namespace kestrane::testing
