// Every case file under cases/ is one run of the real kestrane-check in a
// fresh directory: its report, status and standard error byte for byte,
// and a directory that holds, after the run, only what the case put there.
// Without an args section the checker is given in.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = KESTRANE_CHECK_CASES_DIR;

std::vector<std::string> case_files() {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(cases_dir))
    if (entry.path().extension() == ".case")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class CheckerCase : public testing::TestWithParam<std::string> {};

TEST_P(CheckerCase, ReportsExactlyAndWritesNothing) {
  const std::string& path = GetParam();
  Case c = parse_case(fs::relative(path, cases_dir).string(), read_file(path));
  c.run.program = KESTRANE_CHECK_BINARY;
  if (!c.args_given) c.run.args = {"in.txt"};
  c.run.alarm_seconds = 20;
  const Result r = run_kestrane(c.run);
  expect_matches(c, r);
  std::vector<std::string> put;
  for (const auto& [name, text] : c.run.files) put.push_back(name);
  for (const std::string& d : c.run.directories)
    put.push_back(fs::path(d).begin()->string());
  std::sort(put.begin(), put.end());
  put.erase(std::unique(put.begin(), put.end()), put.end());
  EXPECT_EQ(put, r.left) << c.name << ": the directory after the run";
}

std::string case_name(const testing::TestParamInfo<std::string>& info) {
  std::string rel =
      fs::relative(info.param, cases_dir).replace_extension().string();
  for (char& ch : rel)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return rel;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckerCase, testing::ValuesIn(case_files()),
                         case_name);

}  // namespace
}  // namespace kestrane::e2e
