// kestrane-check where a careful designer's CI meets it: limits of the
// process, hostile files and names, and a report that cannot be written.
// The real binary, in a directory of its own, every stream and status
// compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

const std::string design = "y = a & b;\n";
const std::string index_ab = "entity in\ninput a, b\noutput y\n";
Run checker_run(std::vector<std::string> args,
                std::map<std::string, std::string> files = {}) {
  Run run;
  run.program = KESTRANE_CHECK_BINARY;
  run.args = std::move(args);
  run.files = std::move(files);
  run.alarm_seconds = 60;
  return run;
}

// A design with findings of several checks and an index.
std::map<std::string, std::string> findings_design() {
  return {{"in.txt",
           "-- flip-flops follow\n--flipflop(C_high,D)\nn = d & clk;\n"
           "q = n | (!clk & q);\ny = a & u;\ny = b;\nw = w;\n"},
          {"topent.idx", "entity in\ninput a, b, d, clk\noutput q, y, v\n"}};
}

// Equations enough for the checker's tables to grow many times.
std::map<std::string, std::string> large_design() {
  std::string text = "-- many equations\n";
  for (int i = 0; text.size() < 300'000; ++i) {
    const std::string n = std::to_string(i);
    text += "y" + n + " = a" + n + " & !b | (c" + n + " | u" + n + ");\n";
  }
  return {{"in.txt", text}, {"topent.idx", "entity in\ninput b\noutput y0\n"}};
}

// A run under the limit that dies from a signal before it has written a
// word died in the dynamic loader, whose need of stack varies with where
// the kernel puts the stack: such a run is started again.
Result run_past_the_loader(const Run& run) {
  Result r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = run_kestrane(run);
    if (r.status < 128 || !r.out.empty() || !r.err.empty()) break;
  }
  return r;
}

std::string nested(int depth) {
  return "y = " + std::string(static_cast<std::size_t>(depth), '(') + "a" +
         std::string(static_cast<std::size_t>(depth), ')') + ";\n";
}

// A loop through every equation.
std::string chain(int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text +=
        "y" + std::to_string(i) + " = y" + std::to_string(i + 1) + " & a;\n";
  return text + "y" + std::to_string(length) + " = y0;\n";
}

// No frame of the checker is large: with a 16 KiB stack each design gives
// the report it gives with the usual one.
TEST(CheckerStack, EveryReportIsTheSameWithA16KiBStack) {
#if defined(KESTRANE_SANITIZED) || defined(KESTRANE_UNOPTIMIZED)
  GTEST_SKIP() << "only an optimized build keeps its frames small";
#endif
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
  } runs[] = {
      {"a clean design",
       {{"in.txt", design}, {"topent.idx", index_ab}},
       {"in.txt"}},
      {"findings of several checks", findings_design(), {"in.txt"}},
      {"as JSON", findings_design(), {"--format=json", "in.txt"}},
      {"a syntax error", {{"in.txt", "y = a &\n  ;\n"}}, {"in.txt"}},
      {"no index and no file", {{"in.txt", design}}, {"in.txt", "missing.txt"}},
      {"deep nesting", {{"in.txt", nested(2000)}}, {"in.txt"}},
      {"a long loop", {{"in.txt", chain(20000)}}, {"in.txt"}},
      {"a large design", large_design(), {"in.txt"}},
  };
  for (const auto& d : runs) {
    SCOPED_TRACE(d.what);
    e2e::Run run = checker_run(d.args, d.files);
    const Result usual = run_kestrane(run);
    ASSERT_NE(-1, usual.status);
    run.shell_prefix = "ulimit -s 16;";
    const Result small = run_past_the_loader(run);
    EXPECT_EQ(usual.status, small.status);
    EXPECT_EQ(usual.out, small.out);
    EXPECT_EQ(usual.err, small.err);
  }
}

// The least address space, in KiB, in which the binary gets as far as its
// usage text: below it the dynamic loader fails before the program starts.
unsigned loadable_limit() {
  unsigned low = 256, high = 1 << 20;
  while (low + 4 < high) {
    const unsigned mid = (low + high) / 2;
    e2e::Run run = checker_run({"--help"});
    run.shell_prefix = "ulimit -v " + std::to_string(mid) + ";";
    if (run_kestrane(run).status == 0)
      high = mid;
    else
      low = mid;
  }
  return high;
}

// Whatever the limit, memory that runs out ends the run with status 2, the
// report found so far and one line on standard error, never an abort; or
// the run gives its whole report. Below the loader's need the program never
// starts and writes nothing.
TEST(CheckerMemory, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  const unsigned start = loadable_limit();
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    unsigned step;  // KiB
    unsigned span;  // KiB above start
  } runs[] = {
      {"findings of several checks", findings_design(), {"in.txt"}, 4, 3 << 10},
      {"the same as JSON",
       findings_design(),
       {"--format=json", "in.txt", "missing.txt"},
       8,
       3 << 10},
      {"a large design", large_design(), {"in.txt"}, 128, 48 << 10},
  };
  for (const auto& d : runs) {
    SCOPED_TRACE(d.what);
    e2e::Run run = checker_run(d.args, d.files);
    const Result whole = run_kestrane(run);
    ASSERT_EQ("", whole.err);
    ASSERT_NE("", whole.out);
    int counts[3] = {};
    for (unsigned kib = start - 64; kib < start + d.span; kib += d.step) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib));
      run.shell_prefix = "ulimit -v " + std::to_string(kib) + ";";
      const Result r = run_kestrane(run);
      if (r.status == 127) {
        ++counts[2];
        EXPECT_EQ("", r.out);
      } else if (r.err.empty()) {
        ++counts[0];
        EXPECT_EQ(whole.status, r.status);
        EXPECT_EQ(whole.out, r.out);
      } else {
        ++counts[1];
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("kestrane-check: out of memory\n", r.err);
        EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
      }
      if (testing::Test::HasFailure()) return;
    }
    // The sweep reached both ends: runs out of memory and whole runs.
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[0], 0);
  }
}

}  // namespace
}  // namespace kestrane::e2e
