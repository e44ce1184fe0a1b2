// The token rules seen through the scanner: which tokens a text gives, what
// token_text holds after each, what is echoed, and how lines are counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "language/storage_kinds.h"
#include "scan_harness.h"
#include "scanner/scanner.h"

namespace kestrane::testing {
namespace {

using namespace std::string_literals;

TEST(TokenRules, OperatorsAndConstants) {
  check({
      {"x = !a & (b | 0);", "NAME[x] = ! NAME[a] & ( NAME[b] | 0 ) ;", "", 1},
      {"!!a", "NAME[a]", "", 1},
      {"!!!a", "! NAME[a]", "", 1},
      {"10", "1 0", "", 1},
      {"2a", "STRAY_CHAR NAME[a]", "", 1},
      {"2-,#\\9",
       "STRAY_CHAR STRAY_CHAR STRAY_CHAR STRAY_CHAR STRAY_CHAR STRAY_CHAR", "",
       1},
      {"a\rb", "NAME[a] STRAY_CHAR NAME[b]", "", 1},
      {"a\r\r\n b", "NAME[a] STRAY_CHAR NAME[b]", "", 2},
      {"", "", "", 1},
      {" \t\n\n", "", "", 3},
  });
}

TEST(TokenRules, Names) {
  check({
      {"a_1 B2 _x", "NAME[a_1] NAME[B2] NAME[_x]", "", 1},
      {"a(t)", "NAME[a]", "", 1},
      {"a(t-1)", "NAME[a]", "", 1},
      {"a (t)", "NAME[a] ( NAME[t] )", "", 1},
      {"a(t-1) b(t)c", "NAME[a] NAME[b] NAME[c]", "", 1},
      {"a(t-", "", "-", 1},
  });
}

// Each name replaces the whole text before it, whether that was longer
// (a comment, an index list, a longer name) or shorter, at every length
// around the sizes that names are copied in.
TEST(TokenRules, NamesReplaceLongerAndShorterTexts) {
  std::string input, expected;
  auto name = [&](std::size_t length) {
    std::string text(length, 'a');
    for (std::size_t i = 1; i < length; ++i) text[i] = "_b9Z"[i % 4];
    input += text + ' ';
    expected += (expected.empty() ? "" : " ") + ("NAME[" + text + "]");
  };
  for (std::size_t length = 1; length <= 40; ++length) {
    name(length);
    name(41 - length);
    name(length);
  }
  input += "-- a comment longer than the names after it\n";
  expected += " COMMENT[# a comment longer than the names after it]";
  name(3);
  input += "v(1,22,333) ";
  expected += " NAME[v(1,22,333)]";
  name(9);
  name(2);
  ScanResult r = scan(input);
  EXPECT_EQ(describe(r.tokens), expected);
}

// A name longer than the one before, by every amount around the few bytes
// that are added one at a time, from every length around the string's own
// small buffer; first with no more room than that buffer, then with the
// room that a long name left.
TEST(TokenRules, NamesLongerThanTheOneBefore) {
  std::vector<Case> cases;
  for (const std::string& before : {std::string(), std::string(64, 'r')}) {
    for (std::size_t from = 1; from <= 20; ++from) {
      for (std::size_t by = 1; by <= 12; ++by) {
        const std::string shorter(from, 'a'), longer(from + by, 'b');
        std::string tokens = "NAME[" + shorter + "] NAME[" + longer + "] ;";
        if (!before.empty()) tokens = "NAME[" + before + "] " + tokens;
        cases.push_back(
            {before + " " + shorter + " " + longer + ";", tokens, "", 1});
      }
    }
  }
  check(cases);
}

// A short name is copied in one move of 8 or 16 bytes, which also takes
// the bytes after it: token_text ends in a zero byte right after the name
// all the same, whether the name is shorter or longer than the text before
// it, whatever the bytes after it, also at the end of the input.
TEST(TokenRules, ShortNamesEndWhereTheyEnd) {
  for (std::size_t before = 1; before <= 12; ++before) {
    for (std::size_t length = 1; length <= 17; ++length) {
      for (const char* after : {";zzzzzzzzz", " zzzzzzzzz", "\n", ""}) {
        const std::string first(before, 'q');
        const std::string name =
            std::string("abcdefghijklmnopq").substr(0, length);
        const std::string input = first + " " + name + after;
        SCOPED_TRACE(visible(input));
        Scanner scanner(input);
        ASSERT_EQ(scanner.next(), NAME);
        ASSERT_EQ(scanner.next(), NAME);
        EXPECT_EQ(scanner.text(), name);
        EXPECT_EQ(std::strlen(scanner.text().c_str()), length);
      }
    }
  }
}

// Runs of blanks and line ends before and after each kind of match, none
// among them: the line number after each token counts the line ends read
// up to its end.
TEST(TokenRules, BlanksAndLineEndsAroundEachKindOfMatch) {
  const std::vector<std::string> runs = {"",    " ",   "\t",   "\n",
                                         " \n", "\n ", "\n\n", " \t\n \n\t "};
  struct Match {
    std::string text, token;  // token as describe writes it; empty: none
  };
  const std::vector<Match> matches = {
      {";", ";"},
      {"ab", "NAME[ab]"},
      {"!", "!"},
      {"!!", ""},
      {"--c\n", "COMMENT[#c]"},
      {"\0"s, "STRAY_CHAR"},
      {"{", "COMMENT[# {]"},
      {"a(t)", "NAME[a]"},
      {"\\x\\", "NAME[\\\\x\\\\]"},
  };
  auto lines = [](const std::string& text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
  };
  for (const std::string& first : runs) {
    for (const Match& m : matches) {
      for (const std::string& second : runs) {
        for (const std::string& last : runs) {
          const std::string input = ";" + first + m.text + second + ";" + last;
          SCOPED_TRACE("input: " + visible(input));
          const long long after_match = 1 + lines(first) + lines(m.text);
          std::string expected = ";@1 ";
          if (!m.token.empty()) {
            expected += m.token + "@" + std::to_string(after_match) + " ";
          }
          expected += ";@" + std::to_string(after_match + lines(second));
          ScanResult r = scan(input);
          EXPECT_EQ(describe(r.tokens, true), expected);
          EXPECT_EQ(r.final_line, 1 + lines(input));
        }
      }
    }
  }
}

TEST(TokenRules, IndexLists) {
  check({
      {"a(3,7)", "NAME[a(3,7)]", "", 1},
      {"a(t,3)", "NAME[a(3)]", "", 1},
      {"a(t-1 ,3)", "NAME[a(3)]", "", 1},
      {"a(3,t)", "NAME[a(3,)]", "", 1},
      {"a(t-1, 3)", "NAME[a(3)]", " ", 1},
      {"a(T)", "NAME[a(T)]", "", 1},
      {"a(tx)", "NAME[a(tx)]", "", 1},
      {"a(3-1)", "NAME[a(31)]", "-", 1},
      // Echoed newlines are not counted.
      {"a(3\n4) b", "NAME[a(34)] NAME[b]", "\n", 1},
      {"a(t\t,x(\\y#\\)", "NAME[a(x\\y#\\)]", "(", 1},
      {"a(\\p\\q\\)", "NAME[a(\\p\\q)]", "\\", 1},
  });
}

TEST(TokenRules, ExtendedNames) {
  check({
      {"\\abc\\", "NAME[\\\\abc\\\\]", "", 1},
      {"\\a#b\\", "NAME[\\\\a\\#b\\\\]", "", 1},
      {"\\a\\\\b\\", "NAME[\\\\a\\\\b\\\\]", "", 1},
      {"\\a\\(3)", "NAME[\\\\a\\\\(3)]", "", 1},
      {"\\a(b\\", "NAME[\\\\a\\(b\\]", "", 1},
      {"\\a\\(t) \\b\\(t-1)", "NAME[\\\\a\\\\] NAME[\\\\b\\\\]", "", 1},
      {"\\a(b\\(t)", "NAME[\\\\a\\]", "", 1},
      {"\\a#\\(t,#1)", "NAME[\\\\a\\#\\\\(1)]", "#", 1},
      // The newlines of an extended name belong to it and are not counted.
      {"\\a\nb\\ c\n", "NAME[\\\\a\\nb\\\\] NAME[c]", "", 2},
      // A backslash that no later one closes is a stray character.
      {"\\abc", "STRAY_CHAR NAME[abc]", "", 1},
      {"\\a\\\\", "NAME[\\\\a\\\\] STRAY_CHAR", "", 1},
  });
}

TEST(TokenRules, CommentsAndBraces) {
  check({
      {"-- hello\n", "COMMENT[# hello]", "", 2},
      {"--\n", "COMMENT[#]", "", 2},
      {"a--b\n", "NAME[a] COMMENT[#b]", "", 2},
      {"--Latch(C_low,D)\n", "COMMENT[#Latch(C_low,D)]", "", 2},
      {"-- latch(C_low, D)\n", "COMMENT[# latch(C_low, D)]", "", 2},
      {"-- equal for stat\n", "COMMENT[# equal for stat]", "", 2},
      {"-- x\ry\n", "COMMENT[# x\\ry]", "", 2},
      {"---\n-- {}\n", "COMMENT[#-] COMMENT[# {}]", "", 3},
      {"{", "COMMENT[# {]", "", 1},
      {"}", "COMMENT[# }]", "", 1},
      {"{a}", "COMMENT[# {] NAME[a] COMMENT[# }]", "", 1},
  });
}

TEST(TokenRules, PragmasAndMarkers) {
  check({
      {"--latch(C_low,D)", "LATCH_C_LOW_D", "", 1},
      {"-- \t latch(C_low,D)", "LATCH_C_LOW_D", "", 1},
      {"--latch(C_low,D) q", "LATCH_C_LOW_D NAME[q]", "", 1},
      {"--latch(C_low,D)(\n", "LATCH_C_LOW_D (", "", 2},
      {"-- equal for state s1\n", "EQUAL_FOR_STATE", "", 2},
      {"--equal for statesX\n", "EQUAL_FOR_STATE", "", 2},
      // A skipped section yields one token at its end; its lines count.
      {"--equals for outputs\nx = y;\n!!\n--equals for states a",
       "EQUALS_FOR_STATES NAME[a]", "", 4},
      {"--equals for\n-- \tequals for states;", "EQUALS_FOR_STATES ;", "", 2},
      // The first closing marker met in NORMAL opens a section instead.
      {"--equals for states\nx\n--equals for states\n", "EQUALS_FOR_STATES", "",
       4},
      {"--equals for\n--equals for statesx", "EQUALS_FOR_STATES NAME[x]", "",
       2},
  });
}

TEST(TokenRules, EveryStoragePragma) {
  for (int i = 0; i < storage_kind_count; ++i) {
    std::string pragma(storage_kinds[i].pragma);
    SCOPED_TRACE(pragma);
    for (std::string lead : {"--", "-- ", "--\t \t"}) {
      ScanResult r = scan(lead + pragma + "\n");
      ASSERT_EQ(r.tokens.size(), 1u);
      EXPECT_EQ(r.tokens[0].token, first_storage_token + i);
      EXPECT_EQ(r.final_line, 2);
    }
    // One byte short of the pragma: a comment line.
    ScanResult r = scan("--" + pragma.substr(0, pragma.size() - 1) + "\n");
    EXPECT_EQ(describe(r.tokens),
              "COMMENT[#" + pragma.substr(0, pragma.size() - 1) + "]");
  }
}

TEST(TokenRules, ZeroBytes) {
  check({
      {"\0"s, "STRAY_CHAR", "", 1},
      {"\0\0"s, "STRAY_CHAR STRAY_CHAR", "", 1},
      {"ab\0cd"s, "NAME[ab] STRAY_CHAR NAME[cd]", "", 1},
      // Copied text ends at the first zero byte of the match.
      {"-- ab\0cd\n"s, "COMMENT[# ab]", "", 2},
      {"--\0\n"s, "COMMENT[#]", "", 2},
      {"a(1\0"
       "2)"s,
       "NAME[a(12)]", "\0"s, 1},
      {"a(t\0)"s, "NAME[a()]", "\0"s, 1},
      {"a(\\x\0y\\)"s, "NAME[a(\\x)]", "", 1},
      {"\\a\0b\\"s, "NAME[\\\\a\\]", "", 1},
      {"\\a\0b\\(3)"s, "NAME[\\\\a\\3)]", "", 1},
      {"\\a\0b\\(t) x"s, "NAME[\\\\a\\] NAME[x]", "", 1},
      {"--equals for\0\nx\0\n--equals for states"s, "EQUALS_FOR_STATES", "", 3},
      {"--\0latch(C_low,D)\n"s, "COMMENT[#]", "", 2},
  });
}

TEST(TokenRules, EndOfInputInsideConstructs) {
  check({
      {"--", "", "", 1},
      {"-- abc", "", "", 1},
      {"a(3", "", "", 1},
      {"a(", "", "", 1},
      {"\\abc\\(", "", "", 1},
      {"--equals for x\nabc", "", "", 2},
      {"a;--", "NAME[a] ;", "", 1},
  });
}

TEST(TokenRules, LineNumbersAfterEachToken) {
  ScanResult r = scan(
      "a\n-- c\nb\n\\x\ny\\ d(1\n)\n--equals for\n\n"
      "--equals for states e\n{");
  EXPECT_EQ(describe(r.tokens, true),
            "NAME[a]@1 COMMENT[# c]@3 NAME[b]@3 NAME[\\\\x\\ny\\\\]@4 "
            "NAME[d(1)]@4 EQUALS_FOR_STATES@7 NAME[e]@7 COMMENT[# {]@8");
  EXPECT_EQ(r.echoed, "\n");
}

// Only COMMENT and NAME write token_text; other tokens leave it alone.
TEST(TokenRules, OtherTokensKeepTheText) {
  Scanner scanner("abc ; ! --latch(C_low,D) 2 ( --equal for state\n{");
  ASSERT_EQ(scanner.next(), NAME);
  for (int expected : {int(';'), int('!'), first_storage_token, int(STRAY_CHAR),
                       int('('), int(EQUAL_FOR_STATE)}) {
    EXPECT_EQ(scanner.next(), expected);
    EXPECT_EQ(scanner.text(), "abc");
  }
  EXPECT_EQ(scanner.next(), COMMENT);
  EXPECT_EQ(scanner.text(), "# {");
  EXPECT_EQ(scanner.next(), END_OF_INPUT);
  // A new scanner starts afresh: no state outlives its object.
  Scanner fresh("x");
  EXPECT_EQ(fresh.text(), "");
  EXPECT_EQ(fresh.line(), 1);
}

}  // namespace
}  // namespace kestrane::testing
