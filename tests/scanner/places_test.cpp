// Where the placed scanner says each token lies: first and last byte, the
// match that closed it, and the end of the text. A table of small cases,
// then a long text across many refills held against its own bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "scan_harness.h"
#include "scanner/scanner.h"
#include "scanner/text_reader.h"

namespace kestrane::testing {
namespace {

std::string where(const Place& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// "NAME 1:1-1:3" per token, with "<3:1" for a closing match that is not
// the first, and "~L" where the translator's line differs from the line
// of the last byte; then "end 4:2", or "open 2:1" for a token left
// unfinished.
std::string places(std::string_view text) {
  PlacedScanner scanner(text);
  std::string echoed;
  scanner.echo_into(&echoed);
  std::string out;
  for (int token; (token = scanner.next()) != END_OF_INPUT;) {
    const TokenPlace& p = scanner.place();
    out += token_name(token) + " " + where(p.first) + "-" + where(p.last);
    if (p.closing != p.first) out += "<" + where(p.closing);
    if (scanner.line() != p.last.line)
      out += "~" + std::to_string(scanner.line());
    out += ", ";
  }
  if (scanner.unfinished())
    out += "open " + where(scanner.place().first) + " [" +
           visible(scanner.source()) + "]";
  else
    out += "end " + where(scanner.end_of_text());
  return out;
}

TEST(Places, OfEachKindOfToken) {
  struct Case {
    std::string_view text;
    std::string_view places;
  } cases[] = {
      {"", "end 1:1"},
      {"a = bc;\n",
       "NAME 1:1-1:1, = 1:3-1:3, NAME 1:5-1:6, ; 1:7-1:7, end 2:1"},
      {"  !!x\n\t!y", "NAME 1:5-1:5, ! 2:2-2:2, NAME 2:3-2:3, end 2:4"},
      // The comment's own line feed is its last byte; the translator has
      // counted it.
      {"-- c\nx", "COMMENT 1:1-1:5<1:5~2, NAME 2:1-2:1, end 2:2"},
      {"{ }", "COMMENT 1:1-1:1, COMMENT 1:3-1:3, end 1:4"},
      // Line feeds inside an extended name or an index list are not the
      // translator's.
      {"\\x\ny\\ z", "NAME 1:1-2:2~1, NAME 2:4-2:4~1, end 2:5"},
      {"bus(1,\n2) q", "NAME 1:1-2:2<2:2~1, NAME 2:4-2:4~1, end 2:5"},
      {"a(t) b(t-1)", "NAME 1:1-1:4, NAME 1:6-1:11, end 1:12"},
      // A skipped section is one token from its opener to the closer.
      {"--equals for x\nskip\n--equals for states\ny",
       "EQUALS_FOR_STATES 1:1-3:19<3:1, NAME 4:1-4:1, end 4:2"},
      {"--latch(C_low,D)\n", "LATCH_C_LOW_D 1:1-1:16, end 2:1"},
      {"a\r\nb", "NAME 1:1-1:1, NAME 2:1-2:1, end 2:2"},
      {"x -- c", "NAME 1:1-1:1, open 1:3 [-- c]"},
      {"--equals for x\n", "open 1:1 [--equals for x\\n]"},
      {"q(1,", "open 1:1 [q(1,]"},
      {std::string_view("a\0b", 3),
       "NAME 1:1-1:1, STRAY_CHAR 1:2-1:2, NAME 1:3-1:3, end 1:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.text));
    EXPECT_EQ(places(c.text), c.places);
  }
}

// The text as the scanner reads it.
std::string read_text(std::string_view bytes) {
  TextReader reader(bytes);
  std::string text(bytes.size() + 2, '\0');
  std::size_t used = 0;
  for (ssize_t got;
       (got = reader.read(-1, text.data() + used, text.size() - used)) > 0;)
    used += static_cast<std::size_t>(got);
  text.resize(used);
  return text;
}

// Over many refills and a buffer that grows for a long comment and
// shrinks after it: every place agrees with the text's own line feeds, and
// a plain name's bytes are its text.
TEST(Places, AgreeWithTheTextAcrossRefills) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += "name" + std::to_string(i) + " = a & \\x\ny\\ | b(1,\n2);\r\n";
    if (i % 500 == 7) bytes += "--" + std::string(40000, 'c') + "\n";
    if (i % 700 == 3) bytes += "--equals for\n s\n--equals for states\n";
  }
  const std::string text = read_text(bytes);
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(i + 1);
  auto expected = [&](std::size_t offset) {
    std::size_t line = 0;
    while (line + 1 < line_starts.size() && line_starts[line + 1] <= offset)
      ++line;
    return Place{offset, static_cast<long long>(line) + 1,
                 static_cast<long long>(offset - line_starts[line]) + 1};
  };
  PlacedScanner scanner(bytes);
  std::size_t tokens = 0, previous_end = 0;
  for (int token; (token = scanner.next()) != END_OF_INPUT; ++tokens) {
    const TokenPlace& p = scanner.place();
    ASSERT_EQ(p.first, expected(p.first.offset)) << tokens;
    ASSERT_EQ(p.last, expected(p.last.offset)) << tokens;
    ASSERT_LE(previous_end, p.first.offset);
    ASSERT_LE(p.first.offset, p.last.offset);
    ASSERT_EQ(scanner.source(),
              text.substr(p.first.offset, p.last.offset - p.first.offset + 1))
        << tokens;
    previous_end = p.last.offset + 1;
    if (token == NAME && scanner.text()[0] != '\\' &&
        scanner.text().back() != ')') {
      ASSERT_EQ(text.substr(p.first.offset, scanner.text().size()),
                scanner.text());
    }
  }
  // Eight tokens a line, six comments and five sections.
  EXPECT_EQ(tokens, 3000u * 8 + 6 + 5);
  EXPECT_EQ(scanner.end_of_text(), expected(text.size()));
}

// A section never closed is kept whole, over every refill, for the report.
TEST(Places, KeepAnUnfinishedTokenWhole) {
  const std::string text = "a;\n--equals for\n" + std::string(50000, 'x');
  PlacedScanner scanner(text);
  while (scanner.next() != END_OF_INPUT) {
  }
  ASSERT_TRUE(scanner.unfinished());
  EXPECT_EQ(scanner.source(), text.substr(3));
  // Asked again, the end keeps it.
  EXPECT_EQ(scanner.next(), END_OF_INPUT);
  EXPECT_EQ(scanner.source(), text.substr(3));
  EXPECT_EQ(scanner.place().first, (Place{3, 2, 1}));
  EXPECT_EQ(scanner.end_of_text(), (Place{text.size(), 3, 50001}));
}

}  // namespace
}  // namespace kestrane::testing

namespace kestrane::testing {
namespace {

// A file read no further than a size: what comes after is not scanned, as
// if the file ended there; a file that grows is not followed.
TEST(ReadAtMost, StopsAtTheSizeGiven) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  const std::string text = "ab cd ef gh";
  ASSERT_EQ(static_cast<ssize_t>(text.size()),
            ::write(ends[1], text.data(), text.size()));
  Scanner scanner(ends[0]);
  scanner.read_at_most(7);
  EXPECT_EQ(NAME, scanner.next());
  EXPECT_EQ(NAME, scanner.next());
  EXPECT_EQ("cd", scanner.text());
  EXPECT_EQ(NAME, scanner.next());
  EXPECT_EQ("e", scanner.text());
  // The pipe still holds the rest and stays open: a read would wait.
  EXPECT_EQ(END_OF_INPUT, scanner.next());
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace kestrane::testing
