// Every design under examples/ translates to exactly the netlist checked in
// beside it: examples/NAME/ holds NAME.txt, topent.idx and NAME.blif.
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

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, TranslatesToTheNetlistBesideIt) {
  const std::string& name = GetParam();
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
    if (file != netlist) c.run.files[file] = read_file(entry.path().string());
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
