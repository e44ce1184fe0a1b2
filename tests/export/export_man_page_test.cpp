// The examples of kestrane-export's man page are what the program writes:
// the page's design and index, exported, give its Verilog and its BLIF
// byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

// A line of a no-fill block as the reader sees it.
std::string unescaped(std::string line) {
  if (line.rfind("\\&", 0) == 0) line.erase(0, 2);
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
    } else if (line[i + 1] == 'e') {
      out += '\\';
      ++i;
    } else if (line[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (line.compare(i, 4, "\\(aq") == 0) {
      out += '\'';
      i += 3;
    } else {
      out += line[i];
    }
  }
  return out;
}

// The page's blocks between ".\" test: export NAME" and its end line.
std::map<std::string, std::string> page_blocks() {
  std::istringstream in(read_file(KESTRANE_EXPORT_MAN_PAGE));
  std::map<std::string, std::string> blocks;
  std::string name;
  const std::string open = ".\\\" test: export ";
  const std::string close = ".\\\" end of export ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(open, 0) == 0) {
      name = line.substr(open.size());
      blocks[name];
    } else if (line.rfind(close, 0) == 0) {
      name.clear();
    } else if (!name.empty()) {
      blocks[name] += unescaped(line) + "\n";
    }
  }
  return blocks;
}

TEST(ExportManPage, ExamplesAreWhatTheProgramWrites) {
  const std::map<std::string, std::string> blocks = page_blocks();
  for (const char* name : {"index", "design", "verilog", "blif"})
    ASSERT_EQ(blocks.count(name), 1u) << name;
  for (const auto& [format, block] :
       {std::pair{"verilog", "verilog"}, std::pair{"blif", "blif"}}) {
    e2e::Run run;
    run.program = KESTRANE_EXPORT_BINARY;
    run.files = {{"topent.idx", blocks.at("index")},
                 {"in.txt", blocks.at("design")}};
    run.args = {"--to", format, "in.txt", "out"};
    run.read_back = {"out"};
    const Result r = run_kestrane(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.files.at("out"), blocks.at(block)) << format;
  }
}

}  // namespace
}  // namespace kestrane::e2e
