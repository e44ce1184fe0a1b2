// The man page renders cleanly, and every message that the program prints
// is written in it as the program prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "tools.h"

namespace kestrane::interop {
namespace {

TEST(ManPage, RendersWithoutWarnings) {
  std::optional<std::string> groff = find_groff();
  if (!groff) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {KESTRANE_MAN_PAGE, KESTRANE_CHECK_MAN_PAGE}) {
    ToolRun run = run_tool({*groff, "-man", "-Tutf8", "-ww", "-z", page}, ".");
    EXPECT_EQ(0, run.status) << page;
    EXPECT_EQ("", run.output) << page;
  }
}

// Runs whose messages the page must show. The paths are the page's own
// placeholders, INPUT and OUTPUT; a line number is written N.
struct MessageRun {
  const char* what;
  e2e::Run run;
};

std::vector<MessageRun> message_runs() {
  e2e::Run usage;
  e2e::Run missing;
  missing.args = {"INPUT", "OUTPUT"};
  e2e::Run success = missing;
  success.files = {{"INPUT", "y = a;\n"}};
  e2e::Run syntax_error = missing;
  syntax_error.files = {{"INPUT", "y = ;\n"}};
  e2e::Run cannot_create = missing;
  cannot_create.files = {{"INPUT", ""}};
  cannot_create.directories = {"OUTPUT"};
  e2e::Run cannot_write = missing;
  cannot_write.args = {"INPUT", "/dev/full"};
  cannot_write.files = {{"INPUT", "y = a;\n"}};
  e2e::Run unreadable = missing;
  unreadable.directories = {"INPUT"};
  // Every descriptor the limit allows is taken when the index is opened.
  e2e::Run index_unreadable = success;
  index_unreadable.files["topent.idx"] = "entity top\n";
  index_unreadable.shell_prefix = "ulimit -n 7;";
  std::vector<MessageRun> runs;
#ifndef KESTRANE_SANITIZED
  // The sanitizers need more address space than this limit leaves.
  e2e::Run out_of_memory = missing;
  out_of_memory.files = {
      {"INPUT", "-- " + std::string(60'000'000, 'c') + "\n"}};
  out_of_memory.shell_prefix = "ulimit -v 100000;";
  runs.push_back({"memory runs out", out_of_memory});
#endif
  runs.insert(runs.end(), {{"usage", usage},
                           {"missing input", missing},
                           {"success", success},
                           {"syntax error", syntax_error},
                           {"output cannot be created", cannot_create},
                           {"output cannot be written", cannot_write},
                           {"index cannot be read", index_unreadable},
                           {"input cannot be read", unreadable}});
  return runs;
}

TEST(ManPage, ShowsEveryMessageAsPrinted) {
  std::optional<std::string> groff = find_groff();
  if (!groff) GTEST_SKIP() << "groff is not installed";
  std::vector<std::string> page =
      rendered_man_page(*groff, "ascii", KESTRANE_MAN_PAGE);
  for (const MessageRun& m : message_runs()) {
    e2e::Result r = e2e::run_kestrane(m.run);
    std::string printed = r.out + r.err;
    EXPECT_FALSE(printed.empty()) << m.what;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
      for (std::size_t at; (at = line.find("line 1!!!")) != std::string::npos;)
        line.replace(at, 6, "line N");
      std::vector<std::string> one = message_lines(line);
      if (one.empty()) continue;
      EXPECT_NE(std::find(page.begin(), page.end(), one[0]), page.end())
          << m.what << ": the page does not show \"" << one[0] << "\"";
    }
  }
}

// The page lists the body of every kind as the table of kinds has it, in
// its order, and nothing else under that heading.
TEST(ManPage, ListsTheBodyOfEveryStorageKind) {
  const std::string page = e2e::read_file(KESTRANE_MAN_PAGE);
  const std::string heading = ".SS Storage bodies\n";
  const std::size_t from = page.find(heading);
  ASSERT_NE(std::string::npos, from);
  const std::size_t first = page.find(".TP\n", from);
  const std::size_t end = page.find("\n.S", first);
  ASSERT_NE(std::string::npos, end);
  std::string expected;
  for (const StorageKind& kind : storage_kinds) {
    std::string pragma;
    for (const char c : kind.pragma)
      pragma += c == '-' ? "\\-" : std::string(1, c);
    expected += ".TP\n.B " + pragma + "\ncell " + std::string(kind.cell) +
                ", pins " + std::string(kind.pins) + ", clock i" +
                std::to_string(kind.clock) + "\n.br\n" +
                std::string(kind.body) + "\n";
  }
  EXPECT_EQ(expected, page.substr(first, end + 1 - first));
}

}  // namespace
}  // namespace kestrane::interop
