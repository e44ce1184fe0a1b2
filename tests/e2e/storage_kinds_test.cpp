// Every kind of latch and flip-flop, with a distinct name at every position
// of its body: the .subckt line, the clock, and that no unmarked name is
// written. Also rejected bodies, and all kinds in one input.
#include "language/storage_kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

const char* const failure_out_line_2 =
    "Skanowanie rozpoczete...\n"
    "Error in line 2!!!\n"
    "Przeklad przerwany z powodu bledu.\n";

const char* const failure_out_line_3 =
    "Skanowanie rozpoczete...\n"
    "Error in line 3!!!\n"
    "Przeklad przerwany z powodu bledu.\n";

// The name at position n of the body of kind k; no such name is part of
// another, since 'w' only ever starts one.
std::string body_name(int k, int n) {
  return "w" + std::to_string(n) + "_" + std::to_string(k) + "x";
}

// One equation of a body with its names filled in, and the highest name
// position it holds.
struct Equation {
  std::string text;
  int last_name = 0;
};

// The body of kind k with distinct names, equation by equation, each with
// its ";".
std::vector<Equation> body_equations(int k) {
  std::vector<Equation> equations(1);
  for_each_body_item(k, [&](const BodyItem& item) {
    Equation& e = equations.back();
    if (!e.text.empty()) e.text += ' ';
    if (item.token == NAME) {
      e.text += body_name(k, item.position);
      e.last_name = item.position;
    } else {
      e.text += item.text;
    }
    if (item.token == ';') equations.push_back({});
  });
  equations.pop_back();  // nothing follows the last ";"
  return equations;
}

std::string join(const std::vector<Equation>& equations, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += equations[i].text;
  }
  return text;
}

// The pieces of the .subckt line that the pins up to name position
// last_name write; the whole line when last_name covers every pin.
std::string subckt_pieces(int k, int last_name) {
  const StorageKind& kind = storage_kinds[k];
  const PinLayout& layout = pin_layouts[k];
  std::string text;
  for (int p = 0; p < layout.count && layout.positions[p] <= last_name; ++p) {
    if (p == 0) text += ".subckt " + std::string(kind.cell) + " ";
    text +=
        std::string(layout.names[p]) + "=" + body_name(k, layout.positions[p]);
    text += p + 1 == layout.count ? "\n" : " ";
  }
  return text;
}

std::string pragma_line(int k) {
  return "--" + std::string(storage_kinds[k].pragma) + "\n";
}

std::string kind_name(const testing::TestParamInfo<int>& info) {
  return std::string(storage_kinds[info.param].token);
}

class StorageKindRun : public testing::TestWithParam<int> {};

TEST_P(StorageKindRun, WritesItsCellLine) {
  int k = GetParam();
  std::vector<Equation> equations = body_equations(k);
  Result r =
      run_source(pragma_line(k) + join(equations, equations.size()) + "\n");
  std::string clock = body_name(k, storage_kinds[k].clock);
  std::string line = subckt_pieces(k, pin_layouts[k].name_count);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files["out.blif"], ".search latch.inc\n.model in\n.clock " +
                                     clock + " \n\n" + line + "\n.end");
  EXPECT_FALSE(r.files["blif.tmp"].has_value());

  const PinLayout& layout = pin_layouts[k];
  std::string out = r.files["out.blif"].value_or("");
  for (int n = 1; n <= layout.name_count; ++n) {
    bool marked = false;
    for (int p = 0; p < layout.count; ++p) marked |= layout.positions[p] == n;
    if (!marked) {
      EXPECT_EQ(out.find(body_name(k, n)), std::string::npos)
          << "unmarked name i" << n << " was written";
    }
  }
}

TEST_P(StorageKindRun, RejectsAnExtraTerm) {
  int k = GetParam();
  std::vector<Equation> equations = body_equations(k);
  std::string& first = equations[0].text;
  first.insert(first.size() - 2, " & extra");  // before " ;"
  Result r =
      run_source(pragma_line(k) + join(equations, equations.size()) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, failure_out_line_2);
  EXPECT_EQ(r.files["out.blif"], "");
  EXPECT_EQ(r.files["blif.tmp"], subckt_pieces(k, equations[0].last_name));
}

TEST_P(StorageKindRun, RejectsAMissingEquation) {
  int k = GetParam();
  std::vector<Equation> equations = body_equations(k);
  std::size_t kept = equations.size() - 1;
  Result r = run_source(pragma_line(k) + join(equations, kept) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, failure_out_line_3);
  EXPECT_EQ(r.files["out.blif"], "");
  EXPECT_EQ(r.files["blif.tmp"],
            subckt_pieces(k, equations[kept - 1].last_name));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StorageKindRun,
                         testing::Range(0, storage_kind_count), kind_name);

TEST(StorageKinds, AllInOneInput) {
  std::string source, clocks, body;
  for (int k = 0; k < storage_kind_count; ++k) {
    std::vector<Equation> equations = body_equations(k);
    source += pragma_line(k) + join(equations, equations.size()) + "\n";
    clocks += body_name(k, storage_kinds[k].clock) + " ";
    body += subckt_pieces(k, pin_layouts[k].name_count);
  }
  Result r = run_source(source);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_out);
  EXPECT_EQ(r.files["out.blif"], ".search latch.inc\n.model in\n.clock " +
                                     clocks + "\n\n" + body + "\n.end");
  EXPECT_FALSE(r.files["blif.tmp"].has_value());
}

}  // namespace
}  // namespace kestrane::e2e
