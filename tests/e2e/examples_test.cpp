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

void expect_translates(const std::string& name, bool as_stored) {
  fs::path dir = examples_dir / name;
  const std::string source = name + ".txt", netlist = name + ".blif";
  for (const std::string& must : {source, std::string("topent.idx"), netlist})
    ASSERT_TRUE(fs::exists(dir / must)) << name << " has no " << must;

  // The run sees the folder as scripts/try-example.sh copies it.
  Case c;
  c.name = name;
  c.run.args = {source, netlist};
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string file = entry.path().filename().string();
    if (file == netlist) continue;
    std::string text = read_file(entry.path().string());
    c.run.files[file] = as_stored ? stored(text) : text;
  }
  c.out =
      "Skanowanie rozpoczete...\nPrzeklad zakonczony pomyslnie.\n"
      "Kod wynikowy umieszczono w pliku " +
      netlist + "\n";
  c.files[netlist] = read_file((dir / netlist).string());
  c.files["blif.tmp"] = std::nullopt;
  c.run.read_back = {netlist, "blif.tmp"};
  expect_matches(c, run_kestrane(c.run));
}

TEST_P(Example, TranslatesToTheNetlistBesideIt) {
  expect_translates(GetParam(), false);
}

TEST_P(Example, StoredCopiesTranslateTheSame) {
  expect_translates(GetParam(), true);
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
