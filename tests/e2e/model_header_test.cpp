// The model header: from the entity index when there is one, else from the
// input's name. The body is empty, so the output is the header, the clock
// section and the end.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

// A test name made of the case's title.
template <typename T>
std::string title_name(const testing::TestParamInfo<T>& info) {
  std::string name = info.param.title;
  // googletest wants parameter names made of letters, digits and underscores, so other characters
  // become '_': "case-sensitive" ends up as "case_sensitive". Names must also be unique within a
  // suite, so two titles may not differ in punctuation alone. The cast keeps isalnum defined for
  // bytes above 127.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// One index text and the header it must give; the input file plays no part in the result.
struct IndexCase {
  const char* title;
  std::string index;   // contents of topent.idx
  // Ends with the newline of its last header line; WritesExactly appends the rest of the output.
  std::string header;  // what the output holds before the clock section
};

// Bus names are expanded from the lower index to the higher, whichever way round the range is
// written: "[1:0] a" gives a(0) a(1). Bounds are held to the range of a 32-bit int, so 99999999999
// counts as 2147483647. A bus list leaves a blank before its newline, a finished scalar list does
// not. Literals are split after \x1a where the next letter is a hex digit, which would otherwise
// join the escape.
const std::vector<IndexCase> index_cases = {
    {"bus list of two names", "input [1:0] a, b",
     ".inputs a(0) a(1) b(0) b(1) \n"},
    {"range of one index", "input [2:2] x", ".inputs x(2) \n"},
    {"negative range", "input [-1:1] x", ".inputs x(-1) x(0) x(1) \n"},
    {"explicit plus sign", "input [+2:1] x", ".inputs x(1) x(2) \n"},
    {"second number after the first colon only", "input [1:2:5] x",
     ".inputs x(1) x(2) \n"},
    {"no digits read as 0", "input [3:] x", ".inputs x(0) x(1) x(2) x(3) \n"},
    {"range word without colon", "input [5] x", ".inputs x(5) \n"},
    {"bare bracket", "input [ x", ".inputs x(0) \n"},
    {"upper bound saturates", "input [2147483646:99999999999] x",
     ".inputs x(2147483646) x(2147483647) \n"},
    {"lower bound saturates", "input [-99999999999:-2147483647] x",
     ".inputs x(-2147483648) x(-2147483647) \n"},
    {"comma inside a word", "input a,b", ".inputs a,b\n"},
    {"comma inside a bus name", "output [0:1] a,b",
     ".outputs a,b(0) a,b(1) \n"},
    {"blank before the comma", "input a , b", ".inputs a\nb\n"},
    {"later bracket word is a name", "input [1:0] a, [b",
     ".inputs a(0) a(1) [b(0) [b(1) \n"},
    {"bracket word later in a scalar list", "input a, [3:0]",
     ".inputs a [3:0]\n"},
    {"no entity", "input x\noutput y\n", ".inputs x\n.outputs y\n"},
    {"two entities", "entity a\nentity b\n", ".model a\n.model b\n"},
    {"empty index", "", ""},
    {"only white space", " \n\t\r\n\v\f ", ""},
    {"opening words are exact and case-sensitive",
     "Input a\ninputs b\nentity: c\nOUTPUT d\n", "a\nb\nc\nd\n"},
    {"unknown opening word with a list", "wire x, y", "x y\n"},
    {"constructs share a line and span lines",
     "entity e input a,\n b output\n\n c",
     ".model e\n.inputs a b\n.outputs c\n"},
    {"names copied verbatim, duplicates kept", "input a, a\ninput a",
     ".inputs a a\n.inputs a\n"},
    // Nothing after a byte 26 is read, as where the index was stored.
    {"byte 26 ends the index",
     "entity e\r\n\x1a"
     "entity f\r\n",
     ".model e\n"},
    {"byte 26 ends a word",
     "input ab\x1a"
     "cd, e",
     ".inputs ab\n"},
    {"byte 26 first",
     "\x1a"
     "entity f",
     ""},
    // An index that ends inside a construct ends it with what it has.
    {"ends after entity", "entity", ""},
    {"ends after input", "entity e\ninput", ".model e\n.inputs \n"},
    {"ends after output", "output\n", ".outputs \n"},
    {"ends after an unknown opening word", "wire", "\n"},
    {"ends after a comma", "input a,", ".inputs a \n"},
    {"ends at a byte 26 after a comma", "input a,\x1a b", ".inputs a \n"},
    {"ends after two commas", "input a, b,\n", ".inputs a b \n"},
    {"ends after a range word", "input [3:0]", ".inputs \n"},
    {"ends after a bus name with a comma", "output [1:0] a,",
     ".outputs a(0) a(1) \n"},
};

// Holds no state; it ties the parameter type to a suite name.
class IndexHeader : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexHeader, WritesExactly) {
  const IndexCase& c = GetParam();
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  // The empty input adds nothing to the output, so whatever precedes the clock section comes from
  // topent.idx. An empty index still counts as present: the case "empty index" expects no .model
  // line, not one named after in.txt.
  run.files = {{"in.txt", ""}, {"topent.idx", c.index}};
  // blif.tmp is asked for as well, to show that a successful run leaves none behind.
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(r.status, 0) << c.title;
  EXPECT_EQ(r.out, success_out) << c.title;
  EXPECT_EQ(r.err, "") << c.title;
  // The whole text is compared, so a stray blank or newline fails. A missing file holds no value
  // and equals no string, so it fails too.
  EXPECT_EQ(r.files["out.blif"], c.header + "\n\n\n.end") << c.title;
  EXPECT_FALSE(r.files["blif.tmp"].has_value()) << c.title;
}

// A case runs under a name such as Index/IndexHeader.WritesExactly/bare_bracket, which can be
// given to --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Index, IndexHeader, testing::ValuesIn(index_cases),
                         title_name<IndexCase>);

struct FallbackCase {
  const char* title;
  std::string input;      // the first argument
  std::string directory;  // created before the run, if not empty
  std::string model;      // the expected .model line
};

// Everything from the first point of the whole path is dropped, even when that point belongs to a
// folder: "sub/../alu.txt" is cut after "sub/". The blank after .model stays when the name is
// empty.
const std::vector<FallbackCase> fallback_cases = {
    {"cut at the point", "alu.txt", "", ".model alu\n"},
    {"cut at the first point, folder kept", "designs/alu.old.txt", "designs",
     ".model designs/alu\n"},
    {"leading point gives an empty name", "./alu.txt", "", ".model \n"},
    {"parent folder cut at its first point", "sub/../alu.txt", "sub",
     ".model sub/\n"},
    {"no point", "alu", "", ".model alu\n"},
};

class FallbackHeader : public testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackHeader, NamesTheModelAfterTheInput) {
  const FallbackCase& c = GetParam();
  e2e::Run run;
  run.args = {c.input, "out.blif"};
  // The folder must exist before the input can be written under it; "sub/../alu.txt" also needs
  // sub, since the system resolves ".." through it.
  if (!c.directory.empty()) run.directories = {c.directory};
  // No topent.idx is supplied, which is what sends the run to the input's name.
  run.files = {{c.input, ""}};
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(r.status, 0) << c.title;
  EXPECT_EQ(r.out, success_out) << c.title;
  EXPECT_EQ(r.files["out.blif"], c.model + "\n\n\n.end") << c.title;
  EXPECT_FALSE(r.files["blif.tmp"].has_value()) << c.title;
}

INSTANTIATE_TEST_SUITE_P(NoIndex, FallbackHeader,
                         testing::ValuesIn(fallback_cases),
                         title_name<FallbackCase>);

}  // namespace
}  // namespace kestrane::e2e
