// Nothing in the translator has a fixed size: tokens, tables and index words
// far beyond any buffer a first version might have had come out whole.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

constexpr std::size_t million = 1'000'000;

// Characters cycled from alphabet up to length: varied, so that a piece
// lost, repeated or moved shows.
std::string filler(std::size_t length, const std::string& alphabet) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += alphabet[i % alphabet.size()];
    // A longer period than the alphabet's, so shifts by it show too.
    if (i % 997 == 0 && text.size() < length) text += alphabet[i % 7];
  }
  return text;
}

// Compares texts of megabytes; a failure shows where they part, not all.
void expect_same(const std::string& expected, const std::string& actual,
                 const std::string& what) {
  if (expected == actual) return;
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at])
    ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  ADD_FAILURE() << what << ": " << actual.size() << " bytes instead of "
                << expected.size() << ", first difference at byte " << at
                << "\n expected: ..." << expected.substr(from, 80)
                << "\n actual:   ..." << actual.substr(from, 80);
}

struct Translation {
  std::string what;
  std::string source;
  std::string index;                      // topent.idx when not empty
  std::string output;                     // the whole expected out.blif
  std::vector<std::string> wrapper = {};  // words that start the binary
};

// Without an index the header is ".model in"; without clocks two empty
// lines follow.
std::string plain_output(const std::string& body) {
  return ".model in\n\n\n" + body + "\n.end";
}

void expect_translation(const Translation& t) {
  SCOPED_TRACE(t.what);
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files["in.txt"] = t.source;
  if (!t.index.empty()) run.files["topent.idx"] = t.index;
  run.read_back = {"out.blif", "blif.tmp"};
  run.wrapper = t.wrapper;
  Result result = run_kestrane(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(success_out, result.out);
  EXPECT_EQ("", result.err);
  ASSERT_TRUE(result.files["out.blif"].has_value());
  expect_same(t.output, *result.files["out.blif"], t.what);
  EXPECT_FALSE(result.files["blif.tmp"].has_value());
}

const std::string id_chars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";

TEST(Limits, TokensOfAMillionCharacters) {
  std::vector<Translation> cases;

  // A name as output and as input of one equation.
  std::string name = "n" + filler(million - 1, id_chars);
  cases.push_back({"name", name + " = " + name + ";\n", "",
                   plain_output(".names " + name + "  " + name + "\n1 1\n\n")});

  // A comment keeps every character after its "--", blanks included.
  std::string remark = filler(million, " \tcomment text;=&|!(){}#\\-0123");
  cases.push_back(
      {"comment", "--" + remark + "\n", "", plain_output("#" + remark + "\n")});

  // An index list: numbers, names and extended names, commas kept.
  std::string list;
  for (int i = 0; list.size() < million; ++i) {
    if (!list.empty()) list += ',';
    list += i % 3 == 0   ? std::to_string(i)
            : i % 3 == 1 ? "w" + std::to_string(i)
                         : "\\x" + std::to_string(i) + "\\";
  }
  std::string indexed = "a(" + list + ")";
  cases.push_back({"index list", "y = " + indexed + ";\n", "",
                   plain_output(".names " + indexed + "  y\n1 1\n\n")});

  // An extended name: every "#" gets a backslash, and so does the end.
  std::string inner = filler(million, "extended name #;=&|!)0{}");
  std::string escaped;
  for (char c : inner) {
    if (c == '#') escaped += '\\';
    escaped += c;
  }
  cases.push_back({"extended name", "y = \\" + inner + "\\;\n", "",
                   plain_output(".names \\\\" + escaped + "\\\\  y\n1 1\n\n")});

  // With a "(" near its start the backslash goes before it, and the whole
  // tail behind it moves.
  std::string opened = "ab(" + inner;
  cases.push_back(
      {"extended name with a parenthesis", "y = \\" + opened + "\\;\n", "",
       plain_output(".names \\\\ab\\(" + escaped + "\\  y\n1 1\n\n")});

  for (const auto& t : cases) expect_translation(t);
}

// Words that run the binary on one core of those this process may use,
// where the records run on the parse thread; empty without taskset.
std::vector<std::string> on_one_core() {
  cpu_set_t set;
  if (std::system("command -v taskset >/dev/null 2>&1") != 0 ||
      sched_getaffinity(0, sizeof set, &set) != 0)
    return {};
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  return {"taskset", "-c", std::to_string(first)};
}

// Texts too long to be queued run at once, after everything queued before
// them and before everything after, while the netlist's second thread is
// busy with the short records around them; on one core, where the records
// run on the parse thread, the same.
TEST(Limits, MillionCharacterTokensBetweenQueuedRecords) {
  std::string source, body;
  auto equations = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string n = std::to_string(i);
      source += "y" + n + " = a" + n + " & !b;\n";
      body += ".names a" + n + " b  y" + n + "\n10 1\n\n";
    }
  };
  const std::string name = "n" + filler(million - 1, id_chars);
  const std::string clock = "c" + filler(million - 1, id_chars);
  const std::string remark = filler(million, " comment text;=&|!(){}#");
  equations(0, 20000);
  source += name + " = " + name + " | x;\n";
  body += ".names " + name + " x  " + name + "\n1- 1\n-1 1\n\n";
  equations(20000, 40000);
  source += "--" + remark + "\n";
  body += "#" + remark + "\n";
  equations(40000, 60000);
  source += "--latch(C_low,D)\nx1 = d & !" + clock + ";\nx2 = !d & !" + clock +
            ";\nq = x1 | (!x2 & q);\n";
  body += ".subckt L_al d=d c=" + clock + " q=q\n";
  equations(60000, 80000);
  const std::string output = ".search latch.inc\n.model in\n.clock " + clock +
                             " \n\n" + body + "\n.end";
  expect_translation({"long texts among short records", source, "", output});
  const std::vector<std::string> one_core = on_one_core();
  if (one_core.empty()) GTEST_SKIP() << "taskset not found";
  expect_translation({"long texts among short records, on one core", source, "",
                      output, one_core});
}

// The scanner's buffer grows for a token longer than it and is given back
// after it: names and comments at and around the sizes it takes, one after
// the other with short statements between, each of them whole.
TEST(Limits, TokensAroundTheBufferSizes) {
  std::string source, body;
  int i = 0;
  for (std::size_t n :
       {16382u, 16383u, 16384u, 16385u, 32767u, 32768u, 65536u, 200000u}) {
    const std::string name = "n" + filler(n - 1, id_chars);
    const std::string remark = filler(n, " comment text;=&|!(){}#");
    const std::string k = std::to_string(i++);
    source += name + " = a" + k + " & !" + name + ";\n--" + remark + "\ny" + k +
              " = b;\n";
    body += ".names a" + k + " " + name + "  " + name + "\n10 1\n\n#" + remark +
            "\n.names b  y" + k + "\n1 1\n\n";
  }
  expect_translation(
      {"tokens around the buffer sizes", source, "", plain_output(body)});
}

TEST(Limits, EquationWithFiveThousandInputs) {
  // 50 products of 100 names each; every third name complemented. Products
  // stay short so that the parse stack stays far from its depth limit.
  constexpr int products = 50, width = 100, inputs = products * width;
  std::string source = "y =";
  std::string header = ".names";
  std::string rows;
  for (int p = 0; p < products; ++p) {
    std::string row(inputs, '-');
    for (int k = 0; k < width; ++k) {
      int v = p * width + k;
      source += k == 0 ? (p == 0 ? " " : " | ") : " & ";
      if (v % 3 == 0) source += '!';
      source += "v" + std::to_string(v);
      header += " v" + std::to_string(v);
      row[v] = v % 3 == 0 ? '0' : '1';
    }
    rows += row + " 1\n";
  }
  source += ";\n";
  expect_translation({"5000 inputs", source, "",
                      plain_output(header + "  y\n" + rows + "\n")});
}

TEST(Limits, ProductOfFifteenHundredIntermediateSignals) {
  // Constants and parenthesised names each become a temp signal and a
  // column of the product: far more than 1000 of them.
  constexpr int factors = 1500;
  std::string source = "y = ";
  std::string blocks, columns;
  for (int n = 0; n < factors; ++n) {
    std::string temp = "_TeMp_VaR_" + std::to_string(n) + "_";
    if (n > 0) source += " & ";
    switch (n % 3) {
      case 0:
        source += "0";
        blocks += ".names " + temp + "\n\n";
        break;
      case 1:
        source += "1";
        blocks += ".names " + temp + "\n1\n\n";
        break;
      default:
        source += "(v" + std::to_string(n) + ")";
        blocks += ".names v" + std::to_string(n) + "  " + temp + "\n1 1\n\n";
    }
    columns += temp + " ";
  }
  source += ";\n";
  expect_translation({"1500 temps", source, "",
                      plain_output(blocks + ".names " + columns + " y\n" +
                                   std::string(factors, '1') + " 1\n\n")});
}

TEST(Limits, FiveThousandDistinctClocks) {
  // Each clock first in order, then all again in reverse: the .clock line
  // names each once, in order of first use.
  constexpr int clocks = 5000;
  std::string source, body, clock_line = ".clock ";
  auto latch = [&](int n) {
    std::string c = "clk" + std::to_string(n);
    std::string d = "d" + std::to_string(n);
    source += "--latch(C_low,D)\nx1 = " + d + " & !" + c + ";\nx2 = !" + d +
              " & !" + c + ";\nq = x1 | (!x2 & q);\n";
    body += ".subckt L_al d=" + d + " c=" + c + " q=q\n";
  };
  for (int n = 0; n < clocks; ++n) {
    latch(n);
    clock_line += "clk" + std::to_string(n) + " ";
  }
  for (int n = clocks - 1; n >= 0; --n) latch(n);
  expect_translation({"5000 clocks", source, "",
                      ".search latch.inc\n.model in\n" + clock_line + "\n\n" +
                          body + "\n.end"});
}

TEST(Limits, EntityIndexWordsOfAHundredThousandCharacters) {
  constexpr std::size_t length = 100'000;
  std::string model = filler(length, "model_name.0123[]:,");
  std::string port = filler(length, "port(x)-9");
  std::string bus = filler(length, "bus_B");
  std::string index = "entity " + model + "\ninput " + port + ", b\noutput " +
                      "[1:0] " + bus + "\n";
  std::string header = ".model " + model + "\n.inputs " + port + " b\n" +
                       ".outputs " + bus + "(0) " + bus + "(1) \n";
  expect_translation({"index words", "y = a;\n", index,
                      header + "\n\n.names a  y\n1 1\n\n\n.end"});
}

}  // namespace
}  // namespace kestrane::e2e
