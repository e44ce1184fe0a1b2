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

// The least address space, in KiB, in which the binary gets as far as its
// usage text: below it the dynamic loader fails before the program starts.
unsigned loadable_limit() {
  unsigned low = 256, high = 1 << 20;
  while (low + 4 < high) {
    const unsigned mid = (low + high) / 2;
    e2e::Run run;
    run.shell_prefix = "ulimit -v " + std::to_string(mid) + ";";
    if (run_kestrane(run).status == 1)
      high = mid;
    else
      low = mid;
  }
  return high;
}

// Equations enough to start the second thread, with a comment and an index.
std::string threaded_source() {
  std::string text = "-- many covers\n";
  for (int i = 0; text.size() < 300'000; ++i) {
    const std::string n = std::to_string(i);
    text += "y" + n + " = a" + n + " & !b | (c" + n + " | 1);\n";
  }
  return text;
}

// Whatever the limit, memory that runs out ends the run with status 2 and
// the message, never an abort or a signal, from the first allocation (the
// streams' buffers, the static records) to the last; or the run succeeds
// with the whole netlist. Below the loader's need, the program never
// starts: nothing is written and no file made. The limits step by coarse
// times the finest step of each design.
void no_limit_aborts_the_run(unsigned coarse) {
  const unsigned start = loadable_limit();
  const struct {
    const char* what;
    std::string source;
    unsigned step;  // KiB
    unsigned span;  // KiB above start
  } designs[] = {
      {"a small design with an index", "-- one\ny = a & !b;\nz = !(a | 1);\n",
       4, 3 << 10},
      {"a design that starts the second thread", threaded_source(), 64,
       48 << 10},
  };
  for (const auto& d : designs) {
    SCOPED_TRACE(d.what);
    e2e::Run run;
    run.args = {"in.txt", "out.blif"};
    run.files = {{"in.txt", d.source},
                 {"topent.idx", "entity top\ninput a, b, c\noutput y, z\n"}};
    run.read_back = {"out.blif", "blif.tmp"};
    const Result whole = run_kestrane(run);
    ASSERT_EQ(0, whole.status);
    int counts[3] = {};
    for (unsigned kib = start - 64; kib < start + d.span;
         kib += d.step * coarse) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib));
      run.shell_prefix = "ulimit -v " + std::to_string(kib) + ";";
      Result r = run_kestrane(run);
      if (r.status == 0) {
        ++counts[0];
        EXPECT_EQ(success_out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(whole.files.at("out.blif"), r.files["out.blif"]);
        EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
      } else if (r.status == 2) {
        ++counts[1];
        EXPECT_TRUE(r.out == "" || r.out == "Skanowanie rozpoczete...\n")
            << r.out;
        EXPECT_TRUE(r.err == "out of dynamic memory\n" ||
                    r.err == "out of dynamic memory in yy_create_buffer()\n")
            << r.err;
      } else {
        ++counts[2];
        ASSERT_EQ(127, r.status) << r.out << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::nullopt, r.files["out.blif"]);
        EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
      }
      if (testing::Test::HasFailure()) return;
    }
    // The sweep reached both ends: runs out of memory and whole runs.
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[0], 0);
  }
}

TEST(ExhaustedMemory, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  no_limit_aborts_the_run(8);
}

TEST(ExhaustedMemoryDeep, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  no_limit_aborts_the_run(1);
}

}  // namespace
}  // namespace kestrane::e2e
