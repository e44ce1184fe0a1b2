// Equations too large to write by hand: well over a thousand inputs, and a
// very long name. Each is translated in full.
#include <gtest/gtest.h>

#include <string>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

std::string name(int i) { return "n" + std::to_string(i); }

void expect_body(const Result& r, const std::string& body) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_out);
  EXPECT_EQ(r.err, "");
  // Compared whole, but a difference is shown only by its place, since the
  // texts run to megabytes.
  const std::string expected = ".model in\n\n\n" + body + "\n.end";
  const std::string actual = r.files.at("out.blif").value_or("<absent>");
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at])
    ++at;
  EXPECT_TRUE(expected == actual)
      << "first difference at byte " << at << " of " << expected.size()
      << " expected and " << actual.size() << " written; expected \""
      << expected.substr(at, 60) << "\", written \"" << actual.substr(at, 60)
      << "\"";
  EXPECT_FALSE(r.files.at("blif.tmp").has_value());
}

// One product over 1500 names, every third complemented, then a second
// product over the same names in reverse, all complemented: the columns
// stay in order of first use.
TEST(LargeEquations, FifteenHundredInputs) {
  const int count = 1500;
  std::string source = "y =";
  std::string columns, first_row, second_row;
  for (int i = 0; i < count; ++i) {
    bool negated = i % 3 == 1;
    source +=
        (i == 0 ? " " : " & ") + std::string(negated ? "!" : "") + name(i);
    columns += name(i) + " ";
    first_row += negated ? '0' : '1';
    second_row += '0';
  }
  source += "\n|";
  for (int i = count - 1; i >= 0; --i)
    source += (i == count - 1 ? " !" : " & !") + name(i);
  source += ";\n";
  expect_body(run_source(source), ".names " + columns + " y\n" + first_row +
                                      " 1\n" + second_row + " 1\n\n");
}

// 5000 names in 50 products of 100: each row has its own block of columns.
TEST(LargeEquations, FiveThousandInputs) {
  const int products = 50, width = 100, count = products * width;
  std::string source = "y = ";
  std::string columns, rows;
  for (int p = 0; p < products; ++p) {
    if (p > 0) source += "\n| ";
    std::string row(count, '-');
    for (int j = 0; j < width; ++j) {
      int i = p * width + j;
      bool negated = j % 2 == 1;
      if (j > 0) source += " & ";
      source += (negated ? "!" : "") + name(i);
      row[i] = negated ? '0' : '1';
    }
    rows += row + " 1\n";
  }
  source += ";\n";
  for (int i = 0; i < count; ++i) columns += name(i) + " ";
  expect_body(run_source(source), ".names " + columns + " y\n" + rows + "\n");
}

// A group of 1100 names: its own cover is as wide, and the equation sees
// one input for it.
TEST(LargeEquations, WideGroup) {
  const int count = 1100;
  std::string source = "y = !(", columns;
  for (int i = 0; i < count; ++i) {
    source += (i == 0 ? "" : " & ") + name(i);
    columns += name(i) + " ";
  }
  source += ") | z;\n";
  expect_body(run_source(source),
              ".names " + columns + " _TeMp_VaR_0_\n" +
                  std::string(count, '1') + " 1\n\n" +
                  ".names _TeMp_VaR_0_ z  y\n0- 1\n-1 1\n\n");
}

// 1200 groups and constants, so the intermediate names count past 9, 99
// and 999, across equations, each name once and in order.
TEST(LargeEquations, IntermediateNamesCountOn) {
  std::string source, body;
  int next = 0;
  auto temp = [](int n) { return "_TeMp_VaR_" + std::to_string(n) + "_"; };
  for (int e = 0; e < 400; ++e) {
    source += name(e) + " = (a) & 1 | !(b);\n";
    const std::string group = temp(next), constant = temp(next + 1),
                      negated = temp(next + 2);
    next += 3;
    body += ".names a  " + group + "\n1 1\n\n";
    body += ".names " + constant + "\n1\n\n";
    body += ".names b  " + negated + "\n1 1\n\n";
    body += ".names " + group + " " + constant + " " + negated + "  " +
            name(e) + "\n11- 1\n--0 1\n\n";
  }
  expect_body(run_source(source), body);
}

// A name far longer than the scanner's first buffer.
TEST(LargeEquations, LongName) {
  std::string long_name = "a" + std::string(20000, 'b') + "_9";
  Result r = run_source("y = " + long_name + " & !c;\n");
  expect_body(r, ".names " + long_name + " c  y\n10 1\n\n");
}

}  // namespace
}  // namespace kestrane::e2e
