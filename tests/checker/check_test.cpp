// The checker's pieces in the process: the edit distance of near-miss
// pragmas, the expected tokens of a syntax error against
// the automaton itself, and the random valid designs of the interop tests.
#include "checker/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "../hashing/colliding_names.h"
#include "checker/source_scan.h"
#include "e2e_runner.h"
#include "index_text.h"
#include "language/storage_kinds.h"
#include "parse_engine.h"
#include "parser/silent_sink.h"
#include "random_design.h"
#include "scanner/scanner.h"

namespace kestrane::check {
namespace {

TEST(EditDistance, CountsEditsAndSwapsOfNeighbours) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"flip-flop(c_high,d)", "flip-flop(c_high,d)", 0},
      {"flipflop(c_high,d)", "flip-flop(c_high,d)", 1},
      {"flip-flop(c_hgih,d)", "flip-flop(c_high,d)", 1},
      {"flip-flop(c_hig,d)", "flip-flop(c_high,d)", 1},
      {"latch(c_low,d)", "latch(c_high,d)", 4},
      {"", "abc", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.distance, edit_distance(c.a, c.b)) << c.a << " / " << c.b;
}

// The banded distance that the checker runs agrees with the plain one
// wherever that is within the limit, and says "over" everywhere else.
TEST(EditDistance, BandedAgreesWithThePlainOne) {
  std::mt19937 rng(24);
  const std::string letters = "ab(,_";
  auto word = [&] {
    std::string w(rng() % 9, ' ');
    for (char& c : w) c = letters[rng() % letters.size()];
    return w;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = word(), b = word();
    const std::size_t limit = rng() % 4;
    const std::size_t plain = edit_distance(a, b);
    EXPECT_EQ(plain <= limit ? plain : limit + 1,
              edit_distance_within(a, b, limit))
        << a << " / " << b << " within " << limit;
  }
}

// The generated engine over a list of codes, with no actions: how many
// codes it read before it stopped, and whether it accepted.
struct CodeList {
  const std::vector<int>* codes;
  std::size_t read = 0;
  int next() { return read < codes->size() ? (*codes)[read++] : (++read, 0); }
};
struct CodeParse {
  bool accepted;
  std::size_t read;
};
CodeParse parse_codes(const std::vector<int>& codes) {
  CodeList list{&codes};
  const bool accepted = parse_with<SilentSink<CodeList>>(list) == 0;
  return {accepted, list.read};
}

std::vector<int> codes_of(std::string_view text) {
  std::vector<int> codes;
  Scanner scanner(text);
  std::string echoed;
  scanner.echo_into(&echoed);
  for (int code; (code = scanner.next()) > 0;) codes.push_back(code);
  return codes;
}

// The tokens the search over the tables expects where a parse fails are
// those with which the generated engine goes on, tried one by one.
TEST(ExpectedTokens, AreThoseWithWhichTheParseGoesOn) {
  const char* designs[] = {
      "y = a & b\nz = c;\n",
      "y = ;\n",
      "y = a & & b;\n",
      "y = !0;\n",
      "= a;\n",
      "y = (a | b;\n",
      "y = a b;\n",
      "y = a;\n)\n",
      "--latch(C_low,D)\ny = a;\n",
      "y = a &",
      "y = a\n-- note\n",
      "-- c\nx = a;\n--latch(C_low,D)\nq = d & !c;\nq = !d & !c;\n;",
  };
  std::vector<int> each_code{0};
  for (const char c : character_tokens) each_code.push_back(c);
  for (int code = COMMENT; code <= max_token_code; ++code)
    each_code.push_back(code);
  for (const char* text : designs) {
    const std::vector<int> codes = codes_of(text);
    const CodeParse whole = parse_codes(codes);
    ASSERT_FALSE(whole.accepted) << text;
    // The code it stopped at, the end of input included.
    const std::vector<int> prefix(
        codes.begin(),
        codes.begin() + static_cast<std::ptrdiff_t>(whole.read - 1));
    std::set<int> goes_on;
    for (const int code : each_code) {
      std::vector<int> tried = prefix;
      if (code != 0) tried.push_back(code);
      const CodeParse p = parse_codes(tried);
      // Past the code tried, it read the end of input.
      if (p.accepted || (code != 0 && p.read > tried.size()))
        goes_on.insert(code);
    }
    const std::vector<int> expected = expected_after(prefix);
    EXPECT_EQ(goes_on, std::set<int>(expected.begin(), expected.end())) << text;
  }
}

// What the checker's read of a design sees of each token: its bytes as
// read, what its index list echoed, and where the text ends unfinished.
class Pieces final : public TokenWatcher {
 public:
  void token(int, const TokenPlace&, std::string_view, std::string_view source,
             std::string_view echoed) override {
    pieces.emplace_back(source);
    if (!echoed.empty()) echoes.emplace_back(echoed);
  }
  std::vector<std::string> pieces, echoes;
};

TEST(ReadDesign, ShowsEachTokenAsRead) {
  const std::string text =
      "-- c\r\ny = !!a & b(t - 1)\t;\n{ x = \\e n\\; --equals for x\n"
      "junk ; --equals for states\nz=1;";
  PlacedScanner scanner(text);
  Pieces watcher;
  const DesignRead read = read_design(scanner, watcher);
  const std::vector<std::string> expected = {
      "-- c\n", "y", "=", "a", "&", "b(t - 1)", ";", "{", "x", "=", "\\e n\\",
      ";",
      // A skipped section is one token, from its opener to its closer.
      "--equals for x\njunk ; --equals for states", "z", "=", "1", ";"};
  EXPECT_EQ(expected, watcher.pieces);
  EXPECT_EQ(std::vector<std::string>{" - "}, watcher.echoes);
  EXPECT_EQ(ParseOutcome::accepted, read.parse.result);
  EXPECT_FALSE(read.unfinished);
  EXPECT_EQ(3u, read.statements.equations.size());
}

// After a syntax error the rest is still scanned and shown, and nothing
// of the statements is kept.
TEST(ReadDesign, GoesOnScanningAfterASyntaxError) {
  PlacedScanner scanner(std::string_view("y = = a;\n-- c\nq"));
  Pieces watcher;
  const DesignRead read = read_design(scanner, watcher);
  EXPECT_EQ(ParseOutcome::syntax_error, read.parse.result);
  EXPECT_EQ('=', read.parse.code);
  EXPECT_EQ((Place{4, 1, 5}), read.parse.place.first);
  EXPECT_EQ(7u, watcher.pieces.size());
  EXPECT_EQ(0u, read.statements.equations.size());
}

// The lean name table against the plain one: the same number for every
// name, on names of every length, many of them repeated, past many growths.
TEST(NameTable, NumbersNamesAsThePlainTable) {
  std::mt19937 random(7);
  NameTable lean;
  PlainNameTable plain;
  std::vector<std::string> seen;
  for (int i = 0; i < 200000; ++i) {
    std::string name;
    if (!seen.empty() && random() % 3 == 0) {
      name = seen[random() % seen.size()];
    } else {
      const std::size_t length = random() % 4 == 0 ? random() % 40 : 6;
      for (std::size_t k = 0; k < length; ++k)
        name += static_cast<char>('a' + random() % 4);
      seen.push_back(name);
    }
    ASSERT_EQ(plain.intern(name), lean.intern(name)) << name;
  }
  ASSERT_EQ(plain.size(), lean.size());
  for (NameId id = 0; id < plain.size(); ++id)
    ASSERT_EQ(plain.text(id), lean.text(id));
  // Let go of its index, it still knows every name, and finds them again.
  lean.close_index();
  for (NameId id = 0; id < plain.size(); ++id)
    ASSERT_EQ(plain.text(id), lean.text(id));
  for (NameId id = 0; id < plain.size(); id += 97)
    ASSERT_EQ(id, lean.intern(std::string(plain.text(id))));
}

// Names that collide whatever the key: the table must go over to SipHash
// in the middle of filling and lose nothing.
TEST(NameTable, KeepsEveryNameWhenNamesCollideWhateverTheKey) {
  NameTable lean;
  PlainNameTable plain;
  const std::vector<std::string> names =
      testing::names_colliding_under_any_key(4096);
  for (const std::string& name : names)
    ASSERT_EQ(plain.intern(name), lean.intern(name));
  EXPECT_TRUE(lean.hashes_strongly());
  for (std::size_t i = names.size(); i-- > 0;)
    ASSERT_EQ(plain.intern(names[i]), lean.intern(names[i]));
  ASSERT_EQ(plain.size(), lean.size());
  for (NameId id = 0; id < plain.size(); ++id)
    ASSERT_EQ(plain.text(id), lean.text(id));
}

// Places from the grouped line starts against the plain list, on lines
// far apart, long ones and offsets beyond 32 bits.
TEST(Lines, GiveThePlacesOfThePlainList) {
  std::mt19937_64 random(11);
  Lines lean;
  PlainLines plain;
  std::vector<std::size_t> asked;
  std::size_t offset = 0;
  long long line = 1;
  for (int i = 0; i < 3000; ++i) {
    const auto roll = random() % 100;
    line += roll < 90 ? 1 : roll < 98 ? 1 + random() % 1000 : 1LL << 33;
    offset += roll < 95 ? 1 + random() % 50 : std::size_t{1} << 32;
    for (int token = 0; token < 3; ++token) {
      const std::size_t column = 1 + random() % 30;
      const Place p{offset + column - 1, line, static_cast<long long>(column)};
      lean.note(p);
      plain.note(p);
      asked.push_back(p.offset);
    }
    offset += 31;
  }
  asked.push_back(0);
  for (const std::size_t at : asked) ASSERT_EQ(plain.at(at), lean.at(at)) << at;
}

// Offsets kept in 32 bits above their block's first, or whole where a
// block spans more.
TEST(Offsets, KeepEveryOffsetAsPushed) {
  std::mt19937_64 random(5);
  Offsets lean;
  std::vector<std::size_t> plain;
  std::size_t offset = 0;
  for (int i = 0; i < 50000; ++i) {
    offset += random() % 1000 == 0 ? std::size_t{1} << 33 : random() % 64;
    if (random() % 5000 == 0) offset /= 2;  // not always rising
    lean.push_back(offset);
    plain.push_back(offset);
  }
  ASSERT_EQ(plain.size(), lean.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], lean[i]);
}

// The netlist checks against a plain reference on small random designs
// over few names: names driven twice or three times, used and undriven,
// and loops of every size, self-loops among them.
TEST(NetlistChecks, AgreeWithThePlainReference) {
  std::mt19937 random(3);
  const PortIndex index = index_from("entity in\ninput n0, n1\noutput n2\n");
  const std::set<std::string> checks = {"driven-twice", "undriven", "loop"};
  std::map<std::string, int> found;  // that every check was reached
  for (int round = 0; round < 300; ++round) {
    struct Equation {
      std::string output;
      std::vector<std::pair<std::string, long long>> inputs;  // and column
    };
    std::vector<Equation> equations;
    std::string text;
    const int names = 3 + static_cast<int>(random() % 10);
    auto name = [&] { return "n" + std::to_string(random() % names); };
    for (int q = 0, count = 1 + static_cast<int>(random() % 15); q < count;
         ++q) {
      Equation e{name(), {}};
      std::string line = e.output + " =";
      for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
        if (i > 0) line += " &";
        line += " ";
        e.inputs.push_back({name(), static_cast<long long>(line.size()) + 1});
        line += e.inputs.back().first;
      }
      text += line + ";\n";
      equations.push_back(e);
    }
    using Seen = std::tuple<long long, long long, std::string, std::string>;
    std::vector<Seen> want;
    std::map<std::string, std::size_t> first;  // equation
    for (std::size_t q = 0; q < equations.size(); ++q) {
      const auto [at, added] = first.emplace(equations[q].output, q);
      if (!added)
        want.emplace_back(q + 1, 1, "driven-twice",
                          "'" + equations[q].output +
                              "' is driven a second time; its first driver "
                              "is at " +
                              std::to_string(at->second + 1) + ":1");
    }
    std::set<std::string> reported;
    for (std::size_t q = 0; q < equations.size(); ++q)
      for (const auto& [in, column] : equations[q].inputs)
        if (!first.contains(in) && in != "n0" && in != "n1" &&
            reported.insert(in).second)
          want.emplace_back(q + 1, column, "undriven",
                            "'" + in +
                                "' is used but nothing drives it, and it is "
                                "no input of topent.idx");
    // Loops by reachability among the driven names, in the order of their
    // first equations.
    std::vector<std::string> nodes;
    for (const Equation& e : equations)
      if (std::find(nodes.begin(), nodes.end(), e.output) == nodes.end())
        nodes.push_back(e.output);
    const std::size_t n = nodes.size();
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n));
    auto number = [&](const std::string& s) {
      return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), s) -
                                      nodes.begin());
    };
    for (const Equation& e : equations)
      for (const auto& in : e.inputs)
        if (number(in.first) < n)
          reach[number(e.output)][number(in.first)] = true;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (reach[i][k] && reach[k][j]) reach[i][j] = true;
    std::vector<bool> taken(n);
    for (std::size_t u = 0; u < n; ++u) {
      if (taken[u] || !reach[u][u]) continue;
      std::string through;
      for (std::size_t v = u; v < n; ++v)
        if (v == u || (reach[u][v] && reach[v][u])) {
          taken[v] = true;
          through += (through.empty() ? "'" : ", '") + nodes[v] + "'";
        }
      want.emplace_back(
          first[nodes[u]] + 1, 1, "loop",
          "a combinational loop outside any storage body, through " + through);
    }
    std::vector<Seen> got;
    for (const Finding& f : check_design({"in.txt", text}, index))
      if (checks.contains(f.check)) {
        got.emplace_back(f.line, f.column, f.check, f.message);
        ++found[f.check];
      }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(want, got) << text;
  }
  for (const std::string& check : checks) EXPECT_LT(20, found[check]) << check;
}

// A finding is one line in either form: control bytes are escaped in every
// field. JSON also writes U+FFFD for each byte that is no UTF-8, and keeps
// what is.
TEST(Formats, KeepOneFindingOnOneLine) {
  const Finding f{
      "a\"b\n.txt", 3, 7, Severity::note, "x\ty \xC3\xA9 \xE9 \xFF\\",
      "syntax"};
  EXPECT_EQ("a\"b\\x0a.txt:3:7: note: x\\x09y \xC3\xA9 \xE9 \xFF\\ [syntax]\n",
            format_text(f));
  EXPECT_EQ(
      "{\"file\":\"a\\\"b\\u000a.txt\",\"line\":3,\"column\":7,\"severity\":"
      "\"note\",\"message\":\"x\\u0009y \xC3\xA9 \\ufffd \\ufffd\\\\\","
      "\"check\":\"syntax\"}\n",
      format_json(f));
  EXPECT_EQ(0, exit_status({f}));
}

// The checker fails where the translator's generated engine does, on every
// design of the translator's case files, and names the translator's line:
// the line of its finding, or the one it says the translator gives.
TEST(Syntax, FailsWhereTheTranslatorFailsAtItsLine) {
  int compared = 0, failing = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(KESTRANE_CASES_DIR)) {
    if (entry.path().extension() != ".case") continue;
    const e2e::Case c = e2e::parse_case(entry.path().filename().string(),
                                        e2e::read_file(entry.path().string()));
    const auto design = c.run.files.find("in.txt");
    if (design == c.run.files.end() || c.status == 2 ||
        c.run.args != std::vector<std::string>{"in.txt", "out.blif"})
      continue;
    const std::size_t error = c.out.find("Error in line ");
    const std::vector<Finding> findings =
        check_design({"in.txt", design->second}, PortIndex{});
    const auto syntax =
        std::find_if(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.check == "syntax"; });
    ++compared;
    EXPECT_EQ(error != std::string::npos, syntax != findings.end()) << c.name;
    if (error == std::string::npos || syntax == findings.end()) continue;
    ++failing;
    const long long translator_line = std::stoll(c.out.substr(error + 14));
    long long predicted = syntax->line;
    const std::string says = "the translator says \"Error in line ";
    if (const std::size_t at = syntax->message.find(says);
        at != std::string::npos)
      predicted = std::stoll(syntax->message.substr(at + says.size()));
    else if (const std::size_t deep = syntax->message.find("(\"Error in line ");
             deep != std::string::npos)
      predicted = std::stoll(syntax->message.substr(deep + 16));
    EXPECT_EQ(translator_line, predicted) << c.name << ": " << syntax->message;
  }
  EXPECT_GT(compared, 40);
  EXPECT_GT(failing, 10);
}

// A file is read in blocks; a carriage return, a zero byte or a byte 26 at
// the edge of a block is found as in the text read whole.
TEST(ReadFile, FindsTheBytesAtTheEdgeOfABlock) {
  const std::size_t block = 65536;
  std::string lines;
  while (lines.size() < block - 40) lines += "x = a;\n";
  using namespace std::string_view_literals;
  const std::string_view tails[] = {"\r\ny = b;\n"sv, "\rq = c;\n"sv,
                                    "\0\0;\n"sv,      "\x1a junk"sv,
                                    "\r"sv,           "y = b;\r\n\r\n"sv};
  for (std::size_t blanks = 0; blanks < 4; ++blanks) {
    for (const std::string_view tail : tails) {
      // The tail begins a few bytes before the block's end, or at it.
      std::string text = lines;
      text.append(block - 2 + blanks - lines.size(), ' ');
      text.append(tail);
      // Of this process alone: test programs of other builds may run at
      // the same time.
      const std::string path =
          ::testing::TempDir() + "edge-" + std::to_string(::getpid()) + ".txt";
      {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
      std::vector<Finding> whole =
          check_design({path, text}, PortIndex{}, storage_roles);
      std::vector<Finding> in_blocks = check_file(path, PortIndex{});
      std::string a, b;
      for (const Finding& f : whole) a += format_text(f);
      for (const Finding& f : in_blocks) b += format_text(f);
      EXPECT_EQ(a, b) << blanks;
      std::remove(path.c_str());
    }
  }
}

TEST(RandomDesigns, GiveNoSyntaxNearMissOrBodyFinding) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const interop::GeneratedDesign g = interop::random_design(seed);
    const std::vector<Finding> findings = check_design(
        {"random.txt", g.source}, index_from(g.entity_index), storage_roles);
    for (const Finding& f : findings) {
      EXPECT_NE("syntax", f.check) << seed << ": " << format_text(f);
      EXPECT_NE("near-miss-pragma", f.check) << seed << ": " << format_text(f);
      EXPECT_NE("storage-body", f.check) << seed << ": " << format_text(f);
    }
  }
}

}  // namespace
}  // namespace kestrane::check
