// The scanner against a plain one that lives only here: the naive matcher
// picks each match on the whole text, the rules' actions are written out
// again as the token rules say them, and the reader's folding of stored
// line ends is done on the whole text before. No automaton, no buffer, no
// refill, no quick path: what the scanner does fast, this does plainly, and
// the two must give the same tokens, texts, line numbers and echo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../scanner/scan_harness.h"
#include "language/storage_kinds.h"
#include "lexgen/scanner_rules.h"
#include "reference_matcher.h"

namespace kestrane::testing {
namespace {

const ReferenceMatcher& matcher() {
  static const lexgen::LexRules rules = lexgen::scanner_lex_rules();
  static const ReferenceMatcher m(rules);
  return m;
}

// The text up to its first zero byte, as the actions copy it.
std::string_view up_to_zero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

void cut_at_parenthesis(std::string& text) {
  const std::size_t at = text.find('(');
  if (at != std::string::npos) text.resize(at);
}

// An extended name as token_text holds it: a backslash first, "#" escaped,
// a backslash more before the first "(" or at the end.
std::string escaped(std::string_view matched) {
  std::string text = "\\";
  for (char c : up_to_zero(matched)) {
    if (c == '#') text += '\\';
    text += c;
  }
  const std::size_t at = text.find('(');
  if (at == std::string::npos)
    text += '\\';
  else
    text.insert(at, 1, '\\');
  return text;
}

// What the reader gives of a stored text: up to a byte 26, each carriage
// return plus line feed as one line feed.
std::string as_read(std::string_view stored) {
  std::string text;
  for (std::size_t i = 0; i < stored.size() && stored[i] != '\x1a'; ++i)
    if (stored[i] != '\r' || i + 1 == stored.size() || stored[i + 1] != '\n')
      text += stored[i];
  return text;
}

ScanResult reference_scan(std::string_view stored) {
  const std::string text = as_read(stored);
  ScanResult result;
  int condition = NORMAL;
  std::string token_text;
  long long line = 1;
  for (std::size_t at = 0; at < text.size();) {
    const auto match =
        matcher().longest(condition, std::string_view(text).substr(at));
    if (match.rule == 0) {
      ADD_FAILURE() << "no rule matches at " << at;
      break;
    }
    const std::string_view matched =
        std::string_view(text).substr(at, match.length);
    at += match.length;
    const TokenRule& rule =
        token_rules[static_cast<std::size_t>(match.rule) - 1];
    int token = -1;
    switch (rule.action) {
      case RuleAction::RETURN:
        token = rule.token;
        break;
      case RuleAction::IGNORE:
        break;
      case RuleAction::NEW_LINE:
        ++line;
        break;
      case RuleAction::OPEN_SKIPPED:
        condition = SKIPPED_SECTION;
        break;
      case RuleAction::CLOSE_SKIPPED:
        condition = NORMAL;
        token = rule.token;
        break;
      case RuleAction::OPEN_COMMENT:
        token_text = "#";
        condition = COMMENT_TEXT;
        break;
      case RuleAction::APPEND:
        token_text += up_to_zero(matched);
        break;
      case RuleAction::CLOSE_COMMENT:
        condition = NORMAL;
        ++line;
        token = rule.token;
        break;
      case RuleAction::BRACE:
        token_text = std::string("# ") + matched[0];
        token = rule.token;
        break;
      case RuleAction::NAME_TEXT:
        token_text = up_to_zero(matched);
        token = rule.token;
        break;
      case RuleAction::NAME_CUT:
        token_text = up_to_zero(matched);
        cut_at_parenthesis(token_text);
        token = rule.token;
        break;
      case RuleAction::OPEN_LIST:
        token_text = up_to_zero(matched);
        condition = INDEX_LIST;
        break;
      case RuleAction::EXTENDED:
        token_text = escaped(matched);
        token = rule.token;
        break;
      case RuleAction::EXTENDED_CUT:
        token_text = escaped(matched);
        cut_at_parenthesis(token_text);
        token = rule.token;
        break;
      case RuleAction::EXTENDED_OPEN_LIST:
        token_text = escaped(matched);
        condition = INDEX_LIST;
        break;
      case RuleAction::CLOSE_LIST:
        token_text += up_to_zero(matched);
        condition = NORMAL;
        token = rule.token;
        break;
      case RuleAction::ECHO:
        result.echoed += matched;
        break;
    }
    if (token < 0) continue;
    const bool has_text = token == NAME || token == COMMENT;
    result.tokens.push_back({token, has_text ? token_text : "", line});
  }
  result.final_line = line;
  return result;
}

std::string describe(const ScannedToken& t) {
  return std::to_string(t.token) + " \"" + visible(t.text) + "\" line " +
         std::to_string(t.line);
}

// The first place where the two scans part, or "".
std::string difference(const ScanResult& fast, const ScanResult& plain) {
  const std::size_t n = std::min(fast.tokens.size(), plain.tokens.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ScannedToken &a = fast.tokens[i], &b = plain.tokens[i];
    if (a.token != b.token || a.text != b.text || a.line != b.line)
      return "token " + std::to_string(i) + ": the scanner gives " +
             describe(a) + ", the reference " + describe(b);
  }
  if (fast.tokens.size() != plain.tokens.size())
    return "the scanner gives " + std::to_string(fast.tokens.size()) +
           " tokens, the reference " + std::to_string(plain.tokens.size());
  if (fast.echoed != plain.echoed)
    return "echoed \"" + visible(fast.echoed) + "\" against \"" +
           visible(plain.echoed) + "\"";
  if (fast.final_line != plain.final_line)
    return "last line " + std::to_string(fast.final_line) + " against " +
           std::to_string(plain.final_line);
  return "";
}

// Holds the scanner against the reference on text; true if they agree.
bool agrees(std::string_view text, std::string_view what) {
  const ScanResult plain = reference_scan(text);
  std::string parted = difference(scan(text), plain);
  // The scanner that follows places takes the same paths.
  if (parted.empty()) parted = difference(scan_placed(text), plain);
  if (parted.empty() &&
      texts_at_every_token(text, true) != texts_at_every_token(text, false))
    parted = "a name left in the buffer is not the text copied";
  if (parted.empty()) return true;
  std::string shown(text.substr(0, 200));
  ADD_FAILURE() << what << ": " << parted << "\ninput (" << text.size()
                << " bytes): " << visible(shown);
  return false;
}

// A text of each kind of match the rules have, with what may follow it:
// names short and long (the quick path, its whole moves and the longer
// name), names cut by a time suffix, index lists, extended names, every
// pragma, comments, braces, skipped sections, stray and zero bytes, and
// stored line ends.
std::vector<std::string> samples() {
  using namespace std::string_view_literals;
  const std::string_view texts[] = {
      "a",
      "ab;",
      "abcdefg ",
      "abcdefgh=",
      "abcdefghi&",
      "abcdefghijklmno|",
      "abcdefghijklmnop!",
      "abcdefghijklmnopq;",
      "x(t)",
      "x(t-1)",
      "x(t-",
      "bus(3, t, t-1 ,k)",
      "m(1,2",
      "\\e#x\\ ",
      "\\e(1)\\(t)",
      "\\e\\(t-1)",
      "\\q\\(2,\\r\\)",
      "\\a\\\\b\\",
      "\\open",
      "!!a",
      "!b",
      "(0|1)&c",
      "-- comment text\n",
      "--",
      "--\tx\r\n",
      "{",
      "}",
      "--equal for state 5\n",
      "--equals for x\nskipped\n--equals for states;",
      "--equals for y\n-- equals for states",
      "a\0b"sv,
      "\\a\0\\"sv,
      "\x01",
      "\xff",
      "\r",
      "\r\n",
      "\r\r\n",
      "a\x1a b",
      "q\n\n",
      "\t \t"};
  std::vector<std::string> s(std::begin(texts), std::end(texts));
  std::string long_name(40, 'n');
  long_name += ')';
  s.push_back(long_name);
  for (const StorageKind& kind : storage_kinds) {
    s.push_back("--" + std::string(kind.pragma) + "\n");
    s.push_back("-- \t" + std::string(kind.pragma) + " x");
  }
  return s;
}

// Each sample alone, and the pairs of samples whose places add up to a
// multiple of stride: with a stride above 1 every sample still comes
// first and second, each time beside others.
void agrees_on_each_kind_of_match(std::size_t stride) {
  const std::vector<std::string> all = samples();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!agrees(all[i], "alone")) continue;
    for (std::size_t j = 0; j < all.size(); ++j)
      if ((i + j) % stride == 0 && !agrees(all[i] + all[j], "a pair")) break;
  }
}

TEST(ReferenceScanner, AgreesOnEachKindOfMatch) {
  agrees_on_each_kind_of_match(5);
}

TEST(ReferenceScannerDeep, AgreesOnEachKindOfMatch) {
  agrees_on_each_kind_of_match(1);
}

// A long comment puts the text after it at each place around the end of
// the first read and of the refill that follows, where a match is cut
// between two reads; names and texts longer than the buffer make it grow.
// Every stride-th place, from a start that moves with each text, so that
// the texts together still meet every place.
void agrees_around_a_refill(std::size_t stride) {
  // The first read fills the buffer but for its last byte.
  constexpr std::size_t first_read = 16383;
  // Each kind of match but the pragmas, which AgreesOnEachKindOfMatch
  // takes one by one: here the longest of each kind stands for them.
  std::vector<std::string> texts;
  for (const std::string& text : samples())
    if (text.find("latch(") == std::string::npos &&
        text.find("flip-flop(") == std::string::npos)
      texts.push_back(text);
  texts.push_back("--latch(R,S,CE,C_high,D)\n");
  texts.push_back("-- \tflip-flop(CE,S,C_high,R,D)");
  auto around = [](std::string_view before, char c, std::string_view after) {
    std::string text(before);
    text.append(20000, c).append(after);
    return text;
  };
  texts.push_back(around("", 'L', ";"));
  texts.push_back(around("\\", '#', "\\;"));
  texts.push_back(around("--", 'c', "\n"));
  texts.push_back(around("x(", '7', ")"));
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    // The read ends at each place of the text and of what follows it; a
    // text longer than the buffer, at a few places of its start.
    const bool longer = text.size() > first_read;
    const std::string after = text + " z\n" + (longer ? "" : text);
    const std::size_t reach =
        longer ? 6 : std::min<std::size_t>(text.size() + 4, 40);
    for (std::size_t place = first_read - reach + t % stride;
         place <= first_read + 1; place += stride) {
      const std::string input =
          "--" + std::string(place - 3, 'f') + "\n" + after;
      if (!agrees(input, "after " + std::to_string(place) + " bytes")) break;
    }
  }
}

TEST(ReferenceScanner, AgreesAtEveryFourthPlaceOfARefill) {
  agrees_around_a_refill(4);
}

TEST(ReferenceScannerDeep, AgreesAtEveryPlaceOfARefill) {
  agrees_around_a_refill(1);
}

// Texts of random pieces of the language and random bytes, many of them
// after a comment that brings them across a refill.
void agrees_on_random_input(int runs) {
  std::vector<std::string> pieces = samples();
  for (const char* piece :
       {"a",  "t",  "t-1", "(",  ")",      ",",          " ",
        "\n", "\\", "#",   "--", "=",      "&",          "|",
        "!",  ";",  "7",   "_",  "latch(", "equals for", "equals for states"})
    pieces.emplace_back(piece);
  std::mt19937 random(20261219);
  std::uniform_int_distribution<std::size_t> count(1, 30),
      pick(0, pieces.size() - 1), name_length(1, 40), place(16300, 16400);
  std::uniform_int_distribution<int> byte(0, 255), choice(0, 9);
  for (int run = 0; run < runs; ++run) {
    std::string text;
    if (run % 3 == 0) text = "--" + std::string(place(random), 'f') + "\n";
    for (std::size_t n = count(random); n > 0; --n) {
      switch (choice(random)) {
        case 0:
          text += static_cast<char>(byte(random));
          break;
        case 1:
          text += std::string(name_length(random), 'k') + " ";
          break;
        default:
          text += pieces[pick(random)];
      }
    }
    if (!agrees(text, "random text " + std::to_string(run))) break;
  }
}

TEST(ReferenceScanner, AgreesOnRandomInput) { agrees_on_random_input(300); }

TEST(ReferenceScannerDeep, AgreesOnRandomInput) {
  agrees_on_random_input(1500);
}

// Every input the fuzzer starts from, and every one it found.
TEST(ReferenceScanner, AgreesOnTheFuzzCorpus) {
  int inputs = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    const auto dir = std::filesystem::path(KESTRANE_FUZZ_DIR) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      agrees(bytes.str(), entry.path().filename().string());
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kestrane::testing
