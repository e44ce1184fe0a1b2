// The man page renders cleanly, every message that the program prints is
// written in it (and in the README) as printed, and its list of storage
// bodies is what cellgen writes and what the translator takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cells.h"
#include "e2e_runner.h"
#include "language/storage_kinds.h"
#include "language/storage_readings.h"
#include "tools.h"

namespace kestrane::interop {
namespace {

TEST(ManPage, RendersWithoutWarnings) {
  std::optional<std::string> groff = find_groff();
  if (!groff) GTEST_SKIP() << "groff is not installed";
  for (const char* page :
       {KESTRANE_MAN_PAGE, KESTRANE_CHECK_MAN_PAGE, KESTRANE_EXPORT_MAN_PAGE}) {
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

// The README's table of messages holds each of them as printed, too.
TEST(Readme, ListsEveryMessageAsPrinted) {
  const std::string readme =
      e2e::read_file(std::string(KESTRANE_SOURCE_DIR) + "/README.md");
  for (const MessageRun& m : message_runs()) {
    e2e::Result r = e2e::run_kestrane(m.run);
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
      for (std::size_t at; (at = line.find("line 1!!!")) != std::string::npos;)
        line.replace(at, 6, "line N");
      std::vector<std::string> one = message_lines(line);
      if (one.empty()) continue;
      EXPECT_NE(std::string::npos, readme.find(one[0]))
          << m.what << ": the README does not show \"" << one[0] << "\"";
    }
  }
}

// The page lists the body of every kind as the table of kinds has it, in
// its order, each also read as its roles (cellgen writes the list), and
// nothing else under that heading.
TEST(ManPage, ListsTheBodyOfEveryStorageKind) {
  const std::string page = e2e::read_file(KESTRANE_MAN_PAGE);
  const std::string heading = ".SS Storage bodies\n";
  const std::size_t from = page.find(heading);
  ASSERT_NE(std::string::npos, from);
  const std::size_t first = page.find(".TP\n", from);
  const std::size_t end = page.find("\n.S", first);
  ASSERT_NE(std::string::npos, end);
  EXPECT_EQ(cells::storage_bodies_roff(), page.substr(first, end + 1 - first))
      << "the list should read:\n"
      << cells::storage_bodies_roff();
  // One reading in full, as a user writes it.
  EXPECT_EQ((std::vector<std::string>{"n1 = d & !c;", "n4 = !d & !c;",
                                      "q = n1 | (!n4 & q);"}),
            cells::body_reading(0));

  // Each reading, with the role words as the names, is a statement that the
  // translator takes, whose pins connect the signals the roles name, and in
  // which the checker finds nothing.
  for (std::size_t k = 0; k < storage_kinds.size(); ++k) {
    const StorageKind& kind = storage_kinds[k];
    const PinLayout& layout = pin_layouts[k];
    std::string statement = "--" + std::string(kind.pragma) + "\n";
    for (const std::string& equation : cells::body_reading(k))
      statement += equation + "\n";
    std::string subckt = ".subckt " + std::string(kind.cell);
    for (int p = 0; p < layout.count; ++p)
      subckt += " " + std::string(layout.names[static_cast<std::size_t>(p)]) +
                "=" +
                std::string(reading_role(
                    storage_readings[k],
                    layout.positions[static_cast<std::size_t>(p)]));
    e2e::Run translate;
    translate.args = {"in.txt", "out.blif"};
    translate.files = {{"in.txt", statement}};
    translate.read_back = {"out.blif"};
    const e2e::Result translated = e2e::run_kestrane(translate);
    ASSERT_EQ(0, translated.status) << statement << translated.out;
    const std::string blif = translated.files.at("out.blif").value_or("");
    EXPECT_NE(std::string::npos, blif.find("\n" + subckt + "\n"))
        << kind.cell << ": no line " << subckt << " in\n"
        << blif;
    EXPECT_NE(std::string::npos, blif.find("\n.clock c \n")) << blif;

    std::string inputs;
    for (const std::string& pin : cells::cell_inputs(k))
      inputs += (inputs.empty() ? "" : ", ") + pin;
    e2e::Run check = translate;
    check.program = KESTRANE_CHECK_BINARY;
    check.args = {"in.txt"};
    check.files["topent.idx"] = "entity in\ninput " + inputs + "\noutput q\n";
    check.read_back = {};
    const e2e::Result checked = e2e::run_kestrane(check);
    EXPECT_EQ(0, checked.status) << statement;
    EXPECT_EQ("", checked.out + checked.err) << statement;
  }
}

}  // namespace
}  // namespace kestrane::interop
