// kestrane-export run as a user runs it, in a fresh directory: the exported
// file byte for byte, what it says on standard error, and its status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

// A design with a bus input, a name that is no Verilog identifier, a name
// that is a keyword, and a CE latch, whose body names its clock pin twice.
const std::map<std::string, std::string> sel_files = {
    {"topent.idx", "entity sel\ninput [1:0] a\ninput le, wire\noutput y, q\n"},
    {"in.txt",
     "-- pick\n"
     "t(2) = a(0) & !a(1) | wire;\n"
     "y = !t(2);\n"
     "--latch(CE,C_low,D)\n"
     "k1 = le | a(1);\n"
     "x1 = y & !k1;\n"
     "y1 = !y & !k1;\n"
     "q = x1 | (!y1 & q);\n"}};

// What the export says to a linter around the design's module.
const std::string lint_off =
    "// verilator lint_off SYMRSVDWORD\n"
    "// verilator lint_off SYNCASYNCNET\n"
    "// verilator lint_off UNUSED\n";
const std::string lint_on =
    "// verilator lint_on UNUSED\n"
    "// verilator lint_on SYNCASYNCNET\n"
    "// verilator lint_on SYMRSVDWORD\n";

const std::string sel_verilog =
    lint_off +
    "module sel(a, le, \\wire , y, q);\n"
    "  input [1:0] a;\n"
    "  input le;\n"
    "  input \\wire ;\n"
    "  output y;\n"
    "  output q;\n"
    "  wire \\t(2) ;\n"
    "  // pick\n"
    "  assign \\t(2)  = (a[0] & ~a[1]) | \\wire ;\n"
    "  assign y = ~\\t(2) ;\n"
    "  L_CE_al _CeLl_0_(.c(le), .ce(a[1]), .d(y), .q(q));\n"
    "endmodule\n" +
    lint_on;

const std::string sel_blif =
    ".model sel\n"
    ".inputs a(0) a(1) le wire\n"
    ".outputs y q\n"
    "\n"
    "# pick\n"
    ".names a(0) a(1) wire  t(2)\n"
    "10- 1\n"
    "--1 1\n"
    "\n"
    ".names t(2)  y\n"
    "0 1\n"
    "\n"
    ".subckt L_CE_al c=le ce=a(1) d=y q=q\n"
    "\n"
    ".end\n"
    "\n"
    ".model L_CE_al\n"
    ".inputs c ce d\n"
    ".outputs q\n"
    ".names ce d q held\n"
    "01- 1\n"
    "1-1 1\n"
    ".latch held q al c 0\n"
    ".end\n";

// The counter of the examples: its bus q as a vector, the temporaries
// under their own names.
const std::string counter_verilog =
    lint_off +
    "module counter(clk, en, pre, clr, q, tc);\n"
    "  input clk;\n"
    "  input en;\n"
    "  input pre;\n"
    "  input clr;\n"
    "  output [3:0] q;\n"
    "  output tc;\n"
    "  wire n0;\n"
    "  wire n1;\n"
    "  wire _TeMp_VaR_0_;\n"
    "  wire n2;\n"
    "  wire _TeMp_VaR_1_;\n"
    "  wire n3;\n"
    "  // Four-bit counter with count enable en and terminal count tc, all "
    "bits\n"
    "  // on the rising edge of clk. Each bit uses a different kind of "
    "flip-flop;\n"
    "  // the two upper bits also have an asynchronous preset pre and clear "
    "clr.\n"
    "  // Bits 0 and 3 gate their clock with en, which changes while clk is "
    "low.\n"
    "  // Next-state logic\n"
    "  assign n0 = ~q[0];\n"
    "  assign n1 = (q[1] & ~q[0]) | (q[1] & ~en) | (~q[1] & q[0] & en);\n"
    "  assign _TeMp_VaR_0_ = q[1] & q[0] & en;\n"
    "  assign n2 = (q[2] & ~_TeMp_VaR_0_) | (~q[2] & q[1] & q[0] & en);\n"
    "  assign _TeMp_VaR_1_ = q[2] & q[1] & q[0];\n"
    "  assign n3 = (q[3] & ~_TeMp_VaR_1_) | (~q[3] & q[2] & q[1] & q[0]);\n"
    "  assign tc = q[3] & q[2] & q[1] & q[0] & en;\n"
    "  // Bit 0: flip-flop with clock enable\n"
    "  FF_CE_re _CeLl_0_(.c(clk), .ce(en), .q(q[0]), .d(n0));\n"
    "  // Bit 1: plain flip-flop\n"
    "  FF_re _CeLl_1_(.q(q[1]), .d(n1), .c(clk));\n"
    "  // Bit 2: flip-flop with set and reset\n"
    "  FF_R_S_re _CeLl_2_(.q(q[2]), .s(pre), .d(n2), .r(clr), .c(clk));\n"
    "  // Bit 3: flip-flop with clock enable, set and reset\n"
    "  FF_CE_R_S_re _CeLl_3_(.c(clk), .ce(en), .q(q[3]), .s(pre), .d(n3), "
    ".r(clr));\n"
    "endmodule\n" +
    lint_on;

std::map<std::string, std::string> counter_files() {
  const std::string dir = std::string(KESTRANE_EXAMPLES_DIR) + "/counter/";
  return {{"counter.txt", read_file(dir + "counter.txt")},
          {"topent.idx", read_file(dir + "topent.idx")}};
}

constexpr const char* usage =
    "usage: kestrane-export [--to verilog|blif] [--cells] DESIGN OUTPUT\n";

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  int status;
  std::string err;
  // The output's expected bytes; none: no file of that name is left.
  std::string output_name;
  std::optional<std::string> output;
  std::string shell_prefix = {};
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"verilog_by_default",
       sel_files,
       {"in.txt", "out.v"},
       0,
       "",
       "out.v",
       sel_verilog},
      {"verilog_asked_for",
       sel_files,
       {"--to", "verilog", "in.txt", "out.v"},
       0,
       "",
       "out.v",
       sel_verilog},
      {"blif",
       sel_files,
       {"--to=blif", "in.txt", "out.blif"},
       0,
       "",
       "out.blif",
       sel_blif},
      {"counter_bus",
       counter_files(),
       {"counter.txt", "counter.v"},
       0,
       "",
       "counter.v",
       counter_verilog},
      // Without an index, what is read and never driven comes in, what is
      // driven and never read goes out.
      {"ports_without_index",
       {{"in.txt", "y = a & !b(1);\nz = y | c;\n"}},
       {"in.txt", "out.v"},
       0,
       "",
       "out.v",
       lint_off +
           "module in(a, \\b(1) , c, z);\n  input a;\n  input \\b(1) ;\n"
           "  input c;\n  output z;\n  wire y;\n  assign y = a & ~\\b(1) ;\n"
           "  assign z = y | c;\nendmodule\n" +
           lint_on},
      {"constants",
       {{"in.txt", "y = 1;\nz = 0 | a;\n"}},
       {"--to", "verilog", "in.txt", "out.v"},
       0,
       "",
       "out.v",
       lint_off +
           "module in(a, y, z);\n  input a;\n  output y;\n  output z;\n"
           "  wire _TeMp_VaR_0_;\n  wire _TeMp_VaR_1_;\n"
           "  assign _TeMp_VaR_0_ = 1'b1;\n  assign y = _TeMp_VaR_0_;\n"
           "  assign _TeMp_VaR_1_ = 1'b0;\n  assign z = _TeMp_VaR_1_ | a;\n"
           "endmodule\n" +
           lint_on},
      // A bus as wide as the index's numbers go is one vector, never
      // spelt out bit by bit.
      {"wide_bus",
       {{"topent.idx", "entity in\ninput [0:1000000000] a\noutput y\n"},
        {"in.txt", "y = a(5) & !a(1000000000);\n"}},
       {"in.txt", "out.v"},
       0,
       "",
       "out.v",
       lint_off +
           "module in(a, y);\n  input [1000000000:0] a;\n"
           "  output y;\n  assign y = a[5] & ~a[1000000000];\nendmodule\n" +
           lint_on},
      {"syntax_error",
       {{"in.txt", "y = a & ;\n"}},
       {"in.txt", "out.v"},
       2,
       "in.txt:1:9: error: syntax error: found ';', expected '!', '(', '0', "
       "'1' or a name [syntax]\n",
       "out.v",
       std::nullopt},
      {"missing_design",
       {},
       {"in.txt", "out.v"},
       2,
       "in.txt:1:1: error: cannot open the file: No such file or directory "
       "[unreadable]\n",
       "out.v",
       std::nullopt},
      {"output_in_no_directory",
       sel_files,
       {"in.txt", "no/out.v"},
       1,
       "kestrane-export: cannot write no/out.v: No such file or directory\n",
       "no/out.v",
       std::nullopt},
      {"output_through_a_link",
       sel_files,
       {"in.txt", "link.v"},
       1,
       "kestrane-export: cannot write link.v: Too many levels of symbolic "
       "links\n",
       "target.v",
       std::nullopt,
       "ln -s target.v link.v;"},
      {"output_over_the_design",
       sel_files,
       {"in.txt", "in.txt"},
       1,
       "kestrane-export: cannot write in.txt: File exists\n",
       "in.txt",
       sel_files.at("in.txt")},
      {"output_over_the_index",
       sel_files,
       {"in.txt", "topent.idx"},
       1,
       "kestrane-export: cannot write topent.idx: File exists\n",
       "topent.idx",
       sel_files.at("topent.idx")},
      {"no_arguments", sel_files, {}, 2, usage, "out.v", std::nullopt},
      {"one_file", sel_files, {"in.txt"}, 2, usage, "out.v", std::nullopt},
      {"unknown_format",
       sel_files,
       {"--to", "vhdl", "in.txt", "out.v"},
       2,
       std::string("kestrane-export: unknown format vhdl\n") + usage,
       "out.v",
       std::nullopt},
      {"format_missing",
       sel_files,
       {"in.txt", "out.v", "--to"},
       2,
       usage,
       "out.v",
       std::nullopt},
      {"unknown_option",
       sel_files,
       {"-x", "in.txt", "out.v"},
       2,
       std::string("kestrane-export: unknown option -x\n") + usage,
       "out.v",
       std::nullopt},
  };
  return all;
}

class ExportCase : public testing::TestWithParam<Case> {};

TEST_P(ExportCase, WritesItsFileAndStatus) {
  const Case& c = GetParam();
  e2e::Run run;
  run.program = KESTRANE_EXPORT_BINARY;
  run.files = c.files;
  run.args = c.args;
  run.read_back = {c.output_name};
  run.alarm_seconds = 20;
  if (!c.shell_prefix.empty()) run.shell_prefix = c.shell_prefix;
  const Result r = run_kestrane(run);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.files.at(c.output_name), c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportCase, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// --cells puts the shipped module of each cell used after the design's,
// once each, in the order of first use, and no other.
TEST(ExportCells, InlinesTheShippedModulesUsed) {
  e2e::Run run;
  run.program = KESTRANE_EXPORT_BINARY;
  run.files = counter_files();
  run.args = {"--cells", "counter.txt", "counter.v"};
  run.read_back = {"counter.v"};
  const Result r = run_kestrane(run);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = r.files.at("counter.v").value_or("");
  ASSERT_EQ(text.substr(0, counter_verilog.size()), counter_verilog);
  const std::string library = read_file(KESTRANE_CELLS_VERILOG);
  std::size_t at = counter_verilog.size();
  for (const char* cell : {"FF_CE_re", "FF_re", "FF_R_S_re", "FF_CE_R_S_re"}) {
    const std::size_t start = library.find(std::string("module ") + cell + "(");
    const std::size_t end = library.find("endmodule\n", start);
    ASSERT_NE(end, std::string::npos) << cell;
    const std::string module = library.substr(start, end + 10 - start);
    const std::size_t found = text.find(module, at);
    EXPECT_NE(found, std::string::npos) << cell;
    at = found == std::string::npos ? at : found + module.size();
  }
  std::size_t modules = 0;
  for (std::size_t p = text.find("\nmodule "); p != std::string::npos;
       p = text.find("\nmodule ", p + 1))
    ++modules;
  EXPECT_EQ(modules, 5u);  // the design's and four cells
}

// The self-contained BLIF of every example: no .search, no .clock, each
// pin of a cell once, and the model of each cell it uses from latch.inc.
TEST(ExportBlif, EveryExampleHoldsItsCells) {
  const std::string library = read_file(KESTRANE_CELLS_BLIF);
  for (const char* name : {"alu4", "counter", "portlatch", "seg7", "traffic"}) {
    SCOPED_TRACE(name);
    const std::string dir = std::string(KESTRANE_EXAMPLES_DIR) + "/" + name;
    e2e::Run run;
    run.program = KESTRANE_EXPORT_BINARY;
    run.files = {{"in.txt", read_file(dir + "/" + name + ".txt")},
                 {"topent.idx", read_file(dir + "/topent.idx")}};
    run.args = {"--to", "blif", "in.txt", "out.blif"};
    run.read_back = {"out.blif"};
    const Result r = run_kestrane(run);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = r.files.at("out.blif").value_or("");
    EXPECT_EQ(text.find(".search"), std::string::npos);
    EXPECT_EQ(text.find(".clock"), std::string::npos);
    for (std::size_t p = text.find("\n.subckt "); p != std::string::npos;
         p = text.find("\n.subckt ", p + 1)) {
      const std::string line =
          text.substr(p + 1, text.find('\n', p + 1) - p - 1);
      std::vector<std::string> pins;
      for (std::size_t q = line.find(' ', 8); q != std::string::npos;
           q = line.find(' ', q + 1)) {
        const std::string pin = line.substr(q + 1, line.find('=', q) - q - 1);
        EXPECT_EQ(std::count(pins.begin(), pins.end(), pin), 0) << line;
        pins.push_back(pin);
      }
      const std::string cell = line.substr(8, line.find(' ', 8) - 8);
      const std::size_t model = library.find(".model " + cell + "\n");
      ASSERT_NE(model, std::string::npos) << cell;
      const std::string text_of_model =
          library.substr(model, library.find(".end\n", model) + 5 - model);
      EXPECT_NE(text.find("\n" + text_of_model), std::string::npos) << cell;
    }
  }
}

e2e::Run example_run(const std::string& name, std::vector<std::string> args) {
  const std::string dir = std::string(KESTRANE_EXAMPLES_DIR) + "/" + name;
  e2e::Run run;
  run.program = KESTRANE_EXPORT_BINARY;
  run.files = {{"in.txt", read_file(dir + "/" + name + ".txt")},
               {"topent.idx", read_file(dir + "/topent.idx")}};
  run.args = std::move(args);
  run.read_back = {"out"};
  run.alarm_seconds = 20;
  return run;
}

// A run under a limit that dies from a signal before it has written a word
// died in the dynamic loader, whose need of stack varies with where the
// kernel puts the stack: such a run is started again.
Result run_past_the_loader(const e2e::Run& run) {
  Result r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = run_kestrane(run);
    if (r.status < 128 || !r.err.empty() || r.files.at("out")) break;
  }
  return r;
}

const char* const examples[] = {"alu4", "counter", "portlatch", "seg7",
                                "traffic"};

// No frame of a run is large: with a 16 KiB stack every example exports as
// it does with the usual one, in each form.
TEST(ExportLimits, EveryExampleWithA16KiBStack) {
#if defined(KESTRANE_SANITIZED) || defined(KESTRANE_UNOPTIMIZED)
  GTEST_SKIP() << "only an optimized build keeps its frames small";
#endif
  for (const char* name : examples)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.txt", "out"},
          {"--cells", "in.txt", "out"},
          {"--to", "blif", "in.txt", "out"}}) {
      SCOPED_TRACE(std::string(name) + " " + args[0]);
      e2e::Run run = example_run(name, args);
      const Result usual = run_kestrane(run);
      ASSERT_EQ(usual.status, 0) << usual.err;
      run.shell_prefix = "ulimit -s 16;";
      const Result small = run_past_the_loader(run);
      EXPECT_EQ(small.status, 0);
      EXPECT_EQ(small.err, "");
      EXPECT_EQ(small.files.at("out"), usual.files.at("out"));
    }
}

// Whatever the address-space limit, memory that runs out ends the run with
// status 2 and one line on standard error, never an abort, and leaves no
// output; or the run writes the whole export. Below the loader's need the
// program never starts.
TEST(ExportLimits, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  e2e::Run run = example_run("traffic", {"--cells", "in.txt", "out"});
  const Result whole = run_kestrane(run);
  ASSERT_EQ(whole.status, 0) << whole.err;
  int counts[2] = {};
  for (unsigned kib = 4096; kib < (64u << 10); kib += 512) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    run.shell_prefix = "ulimit -v " + std::to_string(kib) + ";";
    const Result r = run_kestrane(run);
    if (r.status == 127) continue;
    if (r.status == 0) {
      ++counts[0];
      EXPECT_EQ(r.files.at("out"), whole.files.at("out"));
    } else {
      ++counts[1];
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "kestrane-export: out of memory\n");
      EXPECT_EQ(r.files.at("out"), std::nullopt);
    }
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
}

}  // namespace
}  // namespace kestrane::e2e
