// Every case file under cases/ is one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

std::vector<std::string> case_files() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(KESTRANE_CASES_DIR))
    if (entry.path().extension() == ".case")
      files.push_back(entry.path().string());
  // Directory iteration comes in no set order, so sorting keeps the tests in the same order from
  // run to run.
  std::sort(files.begin(), files.end());
  return files;
}

class CaseFile : public testing::TestWithParam<std::string> {};

TEST_P(CaseFile, MatchesExactly) {
  const std::string& path = GetParam();
  // The path relative to the cases directory is what names the case in parse errors and failed
  // expectations.
  std::string rel =
      std::filesystem::relative(path, KESTRANE_CASES_DIR).string();
  Case c = parse_case(rel, read_file(path));
  expect_matches(c, run_kestrane(c.run));
}

// GoogleTest wants unique names of letters, digits and underscores: sub/a-b.case becomes sub_a_b.
// Two paths must therefore differ in more than replaced characters or the extension.
std::string case_name(const testing::TestParamInfo<std::string>& info) {
  std::string rel = std::filesystem::relative(info.param, KESTRANE_CASES_DIR)
                        .replace_extension()
                        .string();
  for (char& ch : rel)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return rel;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, testing::ValuesIn(case_files()),
                         case_name);

}  // namespace
}  // namespace kestrane::e2e
