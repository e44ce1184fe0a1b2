// Every design under examples/ translates to exactly the netlist checked in
// beside it: examples/NAME/ holds NAME.txt, topent.idx and NAME.blif. So do
// copies of the design and the index stored with carriage return plus line
// feed and a final byte 26; the netlist keeps its line feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path examples_dir =
    fs::path(KESTRANE_CASES_DIR "/../../../examples").lexically_normal();

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(examples_dir))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A text file as stored where lines end with carriage return plus line
// feed and a byte 26 ends the file.
std::string stored(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out + '\x1a';
}

class Example : public testing::TestWithParam<std::string> {};

// The run of example name in a copy of its folder as scripts/try-example.sh
// makes it, optionally stored, without topent.idx, or under a limit; it is
// to give the netlist beside the design.
Case example_case(const std::string& name, bool as_stored, bool with_index,
                  const std::string& limit = "") {
  fs::path dir = examples_dir / name;
  const std::string source = name + ".txt", netlist = name + ".blif";
  for (const std::string& must : {source, std::string("topent.idx"), netlist})
    EXPECT_TRUE(fs::exists(dir / must)) << name << " has no " << must;

  Case c;
  c.name = name;
  c.run.args = {source, netlist};
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string file = entry.path().filename().string();
    if (file == netlist || (file == "topent.idx" && !with_index)) continue;
    std::string text = read_file(entry.path().string());
    c.run.files[file] = as_stored ? stored(text) : text;
  }
  c.run.shell_prefix = limit;
  c.out =
      "Skanowanie rozpoczete...\nPrzeklad zakonczony pomyslnie.\n"
      "Kod wynikowy umieszczono w pliku " +
      netlist + "\n";
  c.files[netlist] = read_file((dir / netlist).string());
  c.files["blif.tmp"] = std::nullopt;
  c.run.read_back = {netlist, "blif.tmp"};
  return c;
}

void expect_translates(const std::string& name, bool as_stored) {
  Case c = example_case(name, as_stored, true);
  expect_matches(c, run_kestrane(c.run));
}

TEST_P(Example, TranslatesToTheNetlistBesideIt) {
  expect_translates(GetParam(), false);
}

TEST_P(Example, StoredCopiesTranslateTheSame) {
  expect_translates(GetParam(), true);
}

// A run under limit that dies from a signal before it has made any file or
// written a word died in the dynamic loader, whose need of stack varies
// with where the kernel puts the stack: such a run is started again.
Result run_past_the_loader(const Case& c) {
  Result r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = run_kestrane(c.run);
    const bool made_nothing =
        r.out.empty() && r.err.empty() &&
        std::all_of(r.files.begin(), r.files.end(),
                    [](const auto& file) { return !file.second; });
    if (r.status < 128 || !made_nothing) break;
  }
  return r;
}

// No frame of a run is large: with a 16 KiB stack each example translates
// as it does with the usual one, with its index and without.
TEST_P(Example, TranslatesWithA16KiBStack) {
#if defined(KESTRANE_SANITIZED) || defined(KESTRANE_UNOPTIMIZED)
  GTEST_SKIP() << "only an optimized build keeps its frames small";
#endif
  const std::string name = GetParam();
  for (bool with_index : {true, false}) {
    SCOPED_TRACE(with_index ? "with topent.idx" : "without topent.idx");
    Case c = example_case(name, false, with_index, "ulimit -s 16;");
    if (!with_index) {
      Case plain = example_case(name, false, false);
      Result r = run_kestrane(plain.run);
      ASSERT_EQ(0, r.status);
      c.files[name + ".blif"] = r.files[name + ".blif"];
    }
    expect_matches(c, run_past_the_loader(c));
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(example_names()),
                         test_name);

}  // namespace
}  // namespace kestrane::e2e
