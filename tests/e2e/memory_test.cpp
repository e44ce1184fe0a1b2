// Memory that runs out under an address-space limit ends the run as the
// scanner's fatal errors do: one line on standard error, status 2, standard
// output written, and blif.tmp holding the body written before.
#include <gtest/gtest.h>

#include <string>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

constexpr std::size_t huge = 100'000'000;
// Room for the scanner's buffer around a huge token (about 110 MB), not for
// a copy of the token too (about 220 MB).
const std::string limit = "ulimit -v 160000;";

const std::string first = "-- before\ny = a & !b;\n";
const std::string first_body = "# before\n.names a b  y\n10 1\n\n";

Result run_limited(const std::string& source, const std::string& index = "") {
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files = {{"in.txt", source}};
  if (!index.empty()) run.files["topent.idx"] = index;
  run.shell_prefix = limit;
  run.read_back = {"out.blif", "blif.tmp"};
  return run_kestrane(run);
}

// Two million distinct names in one equation, more than the limit holds:
// products of 2000, each of them within the parse stack's depth.
std::string many_names() {
  std::string text;
  for (int i = 0; i < 2'000'000; ++i) {
    if (i > 0) text += i % 2000 == 0 ? " | " : " & ";
    text += "name_" + std::to_string(i);
  }
  return text;
}

TEST(ExhaustedMemory, EndsTheRunWithStatus2AndKeepsTheBody) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  const struct {
    const char* what;
    std::string source;
    std::string index;
    std::string body;
  } cases[] = {
      {"a comment", first + "--" + std::string(huge, 'c') + "\nz = a;\n", "",
       first_body},
      {"a name", first + "z = " + std::string(huge, 'n') + ";\n", "",
       first_body},
      {"an equation's table of names", first + "z = " + many_names() + ";\n",
       "", first_body},
      {"a word of the index", first,
       "entity " + std::string(2 * huge, 'w') + " is\n", first_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run_limited(c.source, c.index);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("Skanowanie rozpoczete...\n", r.out);
    EXPECT_EQ("out of dynamic memory\n", r.err);
    ASSERT_TRUE(r.files["blif.tmp"].has_value());
    if (!c.body.empty()) {
      EXPECT_EQ(c.body, r.files["blif.tmp"]->substr(0, c.body.size()));
    }
    EXPECT_EQ("", r.files["out.blif"]);
  }
}

}  // namespace
}  // namespace kestrane::e2e
