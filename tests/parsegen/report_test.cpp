// The report that the build writes beside the tables (parser.out): its
// sections in order, the items of a state as the automaton has them, and
// counts that agree with the tables compiled into the translator.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "language/storage_kinds.h"
#include "parse_tables.h"

namespace kestrane::parsegen {
namespace {

const std::string& report() {
  static const std::string text = [] {
    std::ifstream in(KESTRANE_PARSER_REPORT, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return text;
}

// The lines from the heading to the next blank-line-led heading.
std::vector<std::string> lines_of(const std::string& heading) {
  std::vector<std::string> lines;
  const std::size_t at = report().find("\n" + heading + "\n");
  if (at == std::string::npos) return lines;
  std::istringstream in(report().substr(at + heading.size() + 2));
  std::string line;
  std::getline(in, line);  // the blank line under the heading
  while (std::getline(in, line) && !line.empty()) lines.push_back(line);
  return lines;
}

// The lines that start with prefix, from the heading on.
std::vector<std::string> lines_starting(const std::string& prefix,
                                        const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(report().substr(report().find("\n" + heading + "\n")));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

TEST(Report, SectionsComeInOrder) {
  std::size_t at = 0;
  for (const char* heading :
       {"\nGrammar\n", "\nTerminals, with their token codes\n",
        "\nNonterminals, with their productions\n", "\nConflicts\n",
        "\nState 0\n", "\nState 1\n", "\nBody rows\n", "\nTables\n"}) {
    const std::size_t next = report().find(heading, at);
    ASSERT_NE(next, std::string::npos) << heading;
    at = next;
  }
}

TEST(Report, StateListsItsItemsMovesAndGotos) {
  EXPECT_EQ(lines_of("State 0"),
            (std::vector<std::string>{
                "    0 $accept -> . design_file $end",
                "    1 design_file -> . statement_list",
                "    2 statement_list -> . statement_list statement",
                "    3 statement_list -> .",
            }));
  // A state of a body: one shift, then the row it belongs to.
  const std::string state5 = report().substr(report().find("\nState 5\n"), 600);
  EXPECT_NE(state5.find("    NAME                shift, and go to state"),
            std::string::npos)
      << state5;
  EXPECT_NE(state5.find("    row 0, step 0\n"), std::string::npos) << state5;
}

TEST(Report, CountsAgreeWithTheTables) {
  namespace pt = parse_tables;
  EXPECT_EQ(static_cast<int>(lines_starting("State ", "State 0").size()),
            pt::state_count);
  EXPECT_EQ(static_cast<int>(lines_of("Grammar").size()), pt::production_count);
  EXPECT_EQ(
      static_cast<int>(lines_of("Terminals, with their token codes").size()),
      pt::terminal_count);
  EXPECT_EQ(
      static_cast<int>(lines_of("Nonterminals, with their productions").size()),
      pt::nonterminal_count);
  EXPECT_EQ(static_cast<int>(lines_starting("    row ", "Body rows").size()),
            storage_kind_count);
  const std::vector<std::string> sizes = lines_of("Tables");
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[1], "    action and check: " +
                          std::to_string(pt::action_size) + " entries each");
  EXPECT_EQ(sizes[2], "    goto value and check: " +
                          std::to_string(pt::goto_size) + " entries each");
}

// A row per kind, in the order of the kinds: a step per symbol of its
// production, from a depth that leaves the stack's checks out.
TEST(Report, RowsSpellTheirProductions) {
  const std::vector<std::string> rows = lines_starting("    row ", "Body rows");
  const std::vector<std::string> sizes = lines_starting("      ", "Body rows");
  ASSERT_EQ(rows.size(), storage_kinds.size());
  ASSERT_EQ(sizes.size(), 2 * rows.size());  // sizes, then states
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string head = "    row " + std::to_string(r) + ": production ";
    const std::string body =
        "(element_body(" + std::string(storage_kinds[r].token) + ") ->";
    ASSERT_EQ(rows[r].compare(0, head.size(), head), 0) << rows[r];
    const std::size_t at = rows[r].find(body);
    ASSERT_NE(at, std::string::npos) << rows[r];
    const int steps = static_cast<int>(
        std::count(rows[r].begin() + static_cast<long>(at + body.size()),
                   rows[r].end(), ' '));
    EXPECT_EQ(sizes[2 * r].substr(0, sizes[2 * r].find("; then")),
              "      " + std::to_string(steps) + " steps, kind " +
                  std::to_string(r) + ", from a depth of 3 to at most " +
                  std::to_string(3 + steps) + " entries");
  }
}

}  // namespace
}  // namespace kestrane::parsegen
