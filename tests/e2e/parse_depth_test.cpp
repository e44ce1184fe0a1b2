// The parse stack holds at most 9999 entries: the longest "&" chain, "|"
// chain and nesting that still fit are translated, one more is refused with
// the line of the token that would not fit. Each token stands on its own
// line, so the line reported shows which token it was.
#include <gtest/gtest.h>

#include <string>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

std::string name(int i) { return "n" + std::to_string(i); }
std::string temp(int i) { return "_TeMp_VaR_" + std::to_string(i) + "_"; }

void expect_translated(const Result& r, const std::string& body) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_out);
  EXPECT_EQ(r.err, "");
  // Not shown on failure: the texts run to megabytes.
  EXPECT_TRUE(r.files.at("out.blif") == ".model in\n\n\n" + body + "\n.end")
      << "output differs; " << r.files.at("out.blif").value_or("").size()
      << " bytes written";
  EXPECT_FALSE(r.files.at("blif.tmp").has_value());
}

void expect_refused(const Result& r, int line) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Skanowanie rozpoczete...\nError in line " +
                       std::to_string(line) +
                       "!!!\nPrzeklad przerwany z powodu bledu.\n");
  EXPECT_EQ(r.files.at("out.blif"), "");
  EXPECT_EQ(r.files.at("blif.tmp"), "");
}

// "y =" on line 1, then one name a line joined by op: name i on line i + 2.
std::string chain(int count, const char* op) {
  std::string source = "y =\n";
  for (int i = 0; i < count; ++i)
    source += (i == 0 ? "" : std::string(op) + " ") + name(i) + "\n";
  return source + ";\n";
}

std::string columns(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += name(i) + " ";
  return text;
}

TEST(ParseDepth, AndChainOf4996Fits) {
  const int count = 4996;
  expect_translated(
      run_source(chain(count, "&")),
      ".names " + columns(count) + " y\n" + std::string(count, '1') + " 1\n\n");
}

TEST(ParseDepth, AndChainOf4997IsRefused) {
  expect_refused(run_source(chain(4997, "&")), 4998);
}

TEST(ParseDepth, OrChainOf2498Fits) {
  const int count = 2498;
  std::string rows;
  for (int i = 0; i < count; ++i) {
    std::string row(count, '-');
    row[i] = '1';
    rows += row + " 1\n";
  }
  expect_translated(run_source(chain(count, "|")),
                    ".names " + columns(count) + " y\n" + rows + "\n");
}

TEST(ParseDepth, OrChainOf2499IsRefused) {
  expect_refused(run_source(chain(2499, "|")), 2500);
}

// "y =" on line 1, a "(" a line, then a on line depth + 2.
std::string nesting(int depth) {
  std::string source = "y =\n";
  for (int i = 0; i < depth; ++i) source += "(\n";
  source += "a\n";
  for (int i = 0; i < depth; ++i) source += ")\n";
  return source + ";\n";
}

TEST(ParseDepth, NestingOf2497Fits) {
  const int depth = 2497;
  std::string body = ".names a  " + temp(depth - 1) + "\n1 1\n\n";
  for (int i = depth - 2; i >= 0; --i)
    body += ".names " + temp(i + 1) + "  " + temp(i) + "\n1 1\n\n";
  body += ".names " + temp(0) + "  y\n1 1\n\n";
  expect_translated(run_source(nesting(depth)), body);
}

TEST(ParseDepth, NestingOf2498IsRefused) {
  expect_refused(run_source(nesting(2498)), 2500);
}

}  // namespace
}  // namespace kestrane::e2e
