// kestrane-check run as a user runs it, in a fresh directory: its report,
// byte for byte, and its status, for a design that shows each pitfall; and
// beside it what the translator makes of the same design, which is not what
// its author meant. The checker changes no file and waits on none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

// The index of a design in.txt with inputs a, b, c and output y.
const std::string index_abc = "entity in\ninput a, b, c\noutput y\n";
// The same with the input a alone.
const std::string index_a = "entity in\ninput a\noutput y\n";

// One row of a table-driven check, filled in member order by brace initialisation. A new member
// therefore belongs at the end with a default, or the rows already written would shift or stop
// compiling. Inside this unnamed namespace the name hides the e2e::Case that parse_case returns,
// so the two are never mixed here.
struct Case {
  const char* name;
  // Path relative to the run's directory, and the bytes to put there. A path with a folder, such
  // as d/x.txt, has that folder listed in directories as well.
  std::map<std::string, std::string> files;
  // Options have to come before the designs, as in the json row, because translation() takes the
  // last element as the design. A row that looks at the translation must therefore not leave this
  // empty.
  std::vector<std::string> args;  // of the checker; the design is the last
  // The whole of standard output, findings in the order they are printed, each ended by a line
  // feed. Empty means that the checker must say nothing.
  std::string report;
  // In these rows it is 0 with no finding or with notes alone, 1 when the worst finding is a
  // warning, and 2 when there is an error. With several designs it is the worst of them.
  int status;
  // A text that the translator's netlist or standard output holds for the
  // same design, or lacks, and that shows what the author did not get.
  std::string translation_has;
  // An empty string here or in translation_has means that nothing is looked for. With both empty
  // the translator is not run for the row.
  std::string translation_lacks;
  std::vector<std::string> directories = {};
};

// Sets up the checker's side of a case. The program has to be named, since a Run that leaves it
// alone starts the translator, which is what translation() relies on.
Run checker_run(const Case& c) {
  Run run;
  run.program = KESTRANE_CHECK_BINARY;
  run.files = c.files;
  run.directories = c.directories;
  run.args = c.args;
  run.alarm_seconds = 20;
  return run;
}

// The translator on the design of the case, its netlist and output joined.
std::string translation(const Case& c) {
  Run run;
  run.files = c.files;
  run.directories = c.directories;
  // Only the design is handed on, so a checker option such as --format=json never reaches the
  // translator. Of several designs only the last would be translated.
  run.args = {c.args.back(), "out.blif"};
  // Asks for the netlist to be handed back in the result. The lookup by at() below needs this
  // entry, and both must name the file given as the second argument.
  run.read_back = {"out.blif"};
  // The status is not checked, because some rows hold designs that the translator refuses. Those
  // rows look for its error message in the output instead.
  const Result r = run_kestrane(run);
  return r.files.at("out.blif").value_or("") + r.out;
}

// Runs the checker and compares all it gave, then runs the translator on the same files if the row
// asks for it. The checks are EXPECTs, so one failing row shows its report, standard error and
// status together, and a loop over several cases goes on to the next.
void expect_case(const Case& c) {
  const Result r = run_kestrane(checker_run(c));
  EXPECT_EQ(c.report, r.out) << c.name;
  // Holds for unreadable designs too: their error is a finding on standard output, not a message
  // on standard error.
  EXPECT_EQ("", r.err) << c.name;
  EXPECT_EQ(c.status, r.status) << c.name;
  if (c.translation_has.empty() && c.translation_lacks.empty()) return;
  const std::string translated = translation(c);
  // The guard matters little here, since an empty text is found in any string, but it matters for
  // the opposite check below.
  if (!c.translation_has.empty()) {
    EXPECT_NE(std::string::npos, translated.find(c.translation_has))
        << c.name << ":\n"
        << translated;
  }
  // Without this guard every row with an empty text would fail, because find() of an empty string
  // gives 0 and not npos. A filled one shows what was lost: in skipped_to_the_end the missing
  // ".names b  z" proves that the statement z = b was dropped.
  if (!c.translation_lacks.empty()) {
    EXPECT_EQ(std::string::npos, translated.find(c.translation_lacks))
        << c.name << ":\n"
        << translated;
  }
}

// The rows are built once, at the first call, and handed out by reference. Each row is independent
// of the others, so they can be reordered or run singly.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"clean",
       {{"in.txt", "y = a & b;\n"},
        {"topent.idx", "entity in\ninput a, b\noutput y\n"}},
       {"in.txt"},
       "",
       0,
       "",
       ""},
      {"missing_semicolon",
       {{"in.txt", "y = a & b\nz = c;\n"},
        {"topent.idx", "entity in\ninput a, b, c\noutput y, z\n"}},
       {"in.txt"},
       "in.txt:1:10: error: expected ';' here, found a name 'z' at 2:1 (the "
       "parse expected '&', ';' or '|') (the translator says \"Error in line "
       "2!!!\") [syntax]\n",
       2,
       "Error in line 2!!!",
       ""},
      {"syntax_error",
       {{"in.txt", "y = a &\n  ;\n"}, {"topent.idx", index_abc}},
       {"in.txt"},
       "in.txt:2:3: error: syntax error: found ';', expected '!', '(', '0', "
       "'1' or a name [syntax]\n",
       2,
       "Error in line 2!!!",
       ""},
      {"skipped_to_the_end",
       {{"in.txt",
         "y = a;\n-- equals for the record, c is not used\nz = b;\n-- b\n"},
        {"topent.idx", "entity in\ninput a\noutput y, z\n"}},
       {"in.txt"},
       "in.txt:2:1: warning: this comment opens a skipped section (\"--equals "
       "for\"): the translator drops 2 statements after it, up to the end of "
       "the file [skipped-section]\n"
       "topent.idx:3:11: warning: the output 'z' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       "",
       ".names b  z"},
      {"closing_line_opens_a_section",
       {{"in.txt",
         "--equals for states\ny = a;\n--equals for states\nz = b;\n"},
        {"topent.idx", "entity in\ninput a, b\noutput y, z\n"}},
       {"in.txt"},
       "in.txt:1:1: warning: this comment opens a skipped section (\"--equals "
       "for\"): the translator drops 1 statement after it, up to the "
       "\"--equals for states\" at 3:1; outside a section \"--equals for "
       "states\" opens one instead of closing it [skipped-section]\n"
       "topent.idx:2:7: note: the input 'a' is used nowhere in 'in.txt' "
       "[unused-input]\n"
       "topent.idx:3:8: warning: the output 'y' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       "",
       ".names a  y"},
      {"closed_section_of_design_text",
       {{"in.txt", "-- equals for the record:\ny = a;\n--equals for states\n"},
        {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:1: warning: this comment opens a skipped section (\"--equals "
       "for\"): the translator drops 1 statement after it, up to the "
       "\"--equals for states\" at 3:1 [skipped-section]\n"
       "topent.idx:2:7: note: the input 'a' is used nowhere in 'in.txt' "
       "[unused-input]\n"
       "topent.idx:3:8: warning: the output 'y' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       "",
       ".names a  y"},
      {"used_but_undriven",
       {{"in.txt", "y = a & q;\n"}, {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:9: warning: 'q' is used but nothing drives it, and it is no "
       "input of topent.idx [undriven]\n",
       1,
       ".inputs a\n",
       ""},
      {"driven_twice",
       {{"in.txt", "y = a;\n  y = b;\n"},
        {"topent.idx", "entity in\ninput a, b\noutput y\n"}},
       {"in.txt"},
       "in.txt:2:3: warning: 'y' is driven a second time; its first driver "
       "is at 1:1 [driven-twice]\n",
       1,
       ".names b  y",
       ""},
      {"bus_output_undriven",
       {{"in.txt", "s(0) = a;\ns(1) = b;\ns(3) = c;\n"},
        {"topent.idx", "entity in\ninput a, b, c\noutput [0:4] s\n"}},
       {"in.txt"},
       "topent.idx:3:14: warning: the output 's(2)' and 1 more of this bus "
       "are driven by nothing in 'in.txt' [undriven-output]\n",
       1,
       ".outputs s(0) s(1) s(2) s(3) s(4)",
       ".names  s(2)"},
      {"combinational_loop",
       {{"in.txt", "y = a & x;\nx = y | b;\nw = w;\n"},
        {"topent.idx", "entity in\ninput a, b\noutput y, w\n"}},
       {"in.txt"},
       "in.txt:1:1: warning: a combinational loop outside any storage body, "
       "through 'y', 'x' [loop]\n"
       "in.txt:3:1: warning: a combinational loop outside any storage body, "
       "through 'w' [loop]\n",
       1,
       ".names y b  x",
       ""},
      {"no_index",
       {{"in.txt", "y = a;\n"}},
       {"in.txt"},
       "in.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n",
       1,
       ".model in\n\n\n",
       ".inputs"},
      {"empty_model_name",
       {{"in.txt", "y = a;\n"}},
       {"./in.txt"},
       "./in.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n"
       "./in.txt:1:1: warning: the model name taken from the path './in.txt' "
       "is empty: readers refuse \".model\" without a name [model-name]\n",
       1,
       ".model \n",
       ""},
      {"model_name_with_a_blank",
       {{"my design.txt", "y = a;\n"}},
       {"my design.txt"},
       "my design.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n"
       "my design.txt:1:1: warning: the model name taken from the path, 'my "
       "design', holds a blank: readers take \".model my design\" for "
       "another line [model-name]\n",
       1,
       ".model my design\n",
       ""},
      {"model_name_with_a_directory",
       {{"d/x.txt", "y = a;\n"}},
       {"d/x.txt"},
       "d/x.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n"
       "d/x.txt:1:1: warning: the model name taken from the path, 'd/x', "
       "holds a directory [model-name]\n",
       1,
       ".model d/x\n",
       "",
       {"d"}},
      {"index_of_another_design",
       {{"in.txt", "y = a;\n"},
        {"topent.idx", "entity traffic\ninput a\noutput y\n"}},
       {"in.txt"},
       "topent.idx:1:8: note: the index names the entity 'traffic', not "
       "'in': it applies to 'in.txt' all the same, as to any design "
       "translated here [foreign-index]\n",
       0,
       ".model traffic\n",
       ""},
      {"byte_order_mark",
       {{"in.txt", "\xEF\xBB\xBFy = a;\n"}, {"topent.idx", index_abc}},
       {"in.txt"},
       "in.txt:1:1: error: the file begins with a UTF-8 byte-order mark, "
       "which the translator reads as three stray characters (\"Error in "
       "line 1!!!\"); save the file without it [byte-order-mark]\n"
       "in.txt:1:1: error: syntax error: found a character of no token "
       "'\\xef', expected end of file, a comment, a name, a storage pragma, "
       "'--equal for state' or '--equals for states' [syntax]\n",
       2,
       "Error in line 1!!!",
       ""},
      {"nul_byte",
       {{"in.txt", std::string("-- a\0b\ny = a;\n", 14)},
        {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:5: warning: a NUL byte: the text of a name or comment ends "
       "at it, and elsewhere it is a stray character [nul-byte]\n",
       1,
       "# a\n",
       "# a b"},
      {"carriage_returns_alone",
       {{"in.txt", "-- adder\ry = a;\r"}, {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:1: warning: the last line has no line end, so the "
       "translator drops this comment [no-line-end]\n"
       "in.txt:1:9: warning: a carriage return without a line feed (2 in the "
       "file): the translator ends no line there, so a file with such line "
       "ends is one line, and a comment takes all of it [carriage-return]\n"
       "topent.idx:2:7: note: the input 'a' is used nowhere in 'in.txt' "
       "[unused-input]\n"
       "topent.idx:3:8: warning: the output 'y' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       "",
       ".names"},
      {"last_comment_without_line_end",
       {{"in.txt", "y = a;\n-- end"}, {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:2:1: warning: the last line has no line end, so the "
       "translator drops this comment [no-line-end]\n",
       1,
       "",
       "# end"},
      {"last_equation_without_line_end",
       {{"in.txt", "y = a;"}, {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:7: note: the last line has no line end [no-line-end]\n",
       0,
       "",
       ""},
      {"echoed_characters",
       {{"in.txt", "y = c(t - 1);\n"},
        {"topent.idx", "entity in\ninput c\noutput y\n"}},
       {"in.txt"},
       "in.txt:1:5: warning: the characters ' - ' in the index list of "
       "'c(t - 1)' are written to standard output and dropped: the name is "
       "'c(1)' [echoed-characters]\n"
       "in.txt:1:5: warning: 'c(1)' is used but nothing drives it, and it is "
       "no input of topent.idx [undriven]\n"
       "topent.idx:2:7: note: the input 'c' is used nowhere in 'in.txt' "
       "[unused-input]\n",
       1,
       "Skanowanie rozpoczete...\n - ",
       ""},
      {"text_after_byte_26",
       {{"in.txt", "y = a;\n\x1az = b;\n"},
        {"topent.idx", "entity in\ninput a, b\noutput y, z\n"}},
       {"in.txt"},
       "in.txt:2:1: warning: a byte 26 ends the text here: the 7 bytes after "
       "it are not read [after-end-of-text]\n"
       "topent.idx:2:10: note: the input 'b' is used nowhere in 'in.txt' "
       "[unused-input]\n"
       "topent.idx:3:11: warning: the output 'z' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       "",
       ".names b  z"},
      {"stored_line_ends_and_a_final_byte_26",
       {{"in.txt", "-- x\r\ny = a;\r\n\x1a"}, {"topent.idx", index_a}},
       {"in.txt"},
       "",
       0,
       ".names a  y",
       ""},
      {"empty_design",
       {{"in.txt", ""}, {"topent.idx", index_a}},
       {"in.txt"},
       "in.txt:1:1: warning: the design holds no statement: the translator "
       "writes a model with no logic [empty-design]\n"
       "topent.idx:2:7: note: the input 'a' is used nowhere in 'in.txt' "
       "[unused-input]\n"
       "topent.idx:3:8: warning: the output 'y' is driven by nothing in "
       "'in.txt' [undriven-output]\n",
       1,
       ".outputs y\n\n\n\n.end",
       ""},
      {"clock_typo_at_a_marked_position",
       {{"in.txt",
         "--latch(C_low,D)\nn1 = d & !clk;\nn4 = !d & !clk;\n"
         "q = n1 | (!n4 & q);\n"
         "--latch(C_low,D)\nm1 = e & !clkk;\nm4 = !e & !clk;\n"
         "r = m1 | (!m4 & r);\n"},
        {"topent.idx", "entity in\ninput d, e, clk\noutput q, r\n"}},
       {"in.txt"},
       "in.txt:6:11: warning: 'clkk' is used but nothing drives it, and it "
       "is no input of topent.idx [undriven]\n"
       "in.txt:6:11: warning: 'clkk' at i3 of this '--latch(C_low,D)' body "
       "is not 'clk', the name the c pin has at i6 (7:12), which the rest of "
       "the design knows: the translator connects 'c=clkk' and puts 'clkk' "
       "on the .clock line, so the element is not the circuit written here "
       "[storage-body]\n",
       1,
       ".clock clk clkk \n",
       ""},
      {"clock_used_as_data",
       {{"in.txt",
         "--latch(C_low,D)\nn1 = d & !clk;\nn4 = !d & !clk;\n"
         "q = n1 | (!n4 & q);\ny = clk & a;\n"},
        {"topent.idx", "entity in\ninput d, clk, a\noutput q, y\n"}},
       {"in.txt"},
       "in.txt:5:5: note: 'clk' is the clock of the storage element at 1:1 "
       "and is used here as data [clock-as-data]\n",
       0,
       ".names clk a  y",
       ""},
      // An inverted clock for the clock pin of a latch with enable, whose
      // second c stands for its gated clock k1: neither is a finding.
      {"derived_clock",
       {{"in.txt",
         "--latch(C_high,D)\nx0 = d & le;\ny0 = le & !d;\n"
         "q = x0 | (!y0 & q);\nle_n = !le;\n"
         "--latch(CE,C_low,D)\nk1 = le_n | cs;\nx1 = e & !k1;\n"
         "y1 = !e & !k1;\nr = x1 | (!y1 & r);\n"},
        {"topent.idx", "entity in\ninput d, e, le, cs\noutput q, r\n"}},
       {"in.txt"},
       "",
       0,
       ".clock le le_n \n",
       ""},
      {"missing_file",
       {},
       {"missing.txt"},
       "missing.txt:1:1: error: cannot open the file: No such file or "
       "directory [unreadable]\n",
       2,
       "",
       ""},
      {"directory_as_design",
       {},
       {"d"},
       "d:1:1: error: is a directory, not a design [unreadable]\n",
       2,
       "",
       "",
       {"d"}},
      {"json",
       {{"in.txt", "y = a;\ny = \"b\";\n"}, {"topent.idx", index_abc}},
       {"--format=json", "in.txt"},
       "{\"file\":\"in.txt\",\"line\":2,\"column\":5,\"severity\":\"error\","
       "\"message\":\"syntax error: found a character of no token '\\\"', "
       "expected '!', '(', '0', '1' or a name\",\"check\":\"syntax\"}\n",
       2,
       "",
       ""},
      {"several_designs_the_worst_status",
       {{"a.txt", "y = a;"}, {"b.txt", "y = a;\n-- x"}, {"in.txt", "y = a;\n"}},
       {"a.txt", "b.txt", "in.txt"},
       "a.txt:1:1: warning: there is no topent.idx in the working directory: "
       "the model has no .inputs or .outputs, so tools see no ports and may "
       "call different netlists equivalent [no-index]\n"
       "a.txt:1:7: note: the last line has no line end [no-line-end]\n"
       "b.txt:1:1: warning: there is no topent.idx in the working directory: "
       "the model has no .inputs or .outputs, so tools see no ports and may "
       "call different netlists equivalent [no-index]\n"
       "b.txt:2:1: warning: the last line has no line end, so the translator "
       "drops this comment [no-line-end]\n"
       "in.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n",
       1,
       "",
       ""},
  };
  return all;
}

// Holds no state: everything a test needs is in its row, and each row runs as a test of its own.
class Pitfall : public testing::TestWithParam<Case> {};

TEST_P(Pitfall, IsReportedWhereItIs) { expect_case(GetParam()); }

// The rows appear as Checker/Pitfall.IsReportedWhereItIs/ followed by the row's name, which lets a
// filter pick out a single pitfall.
INSTANTIATE_TEST_SUITE_P(Checker, Pitfall, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest takes only letters, digits and underscores here and
                           // refuses two rows with the same name, so a new row's name must keep to
                           // both rules.
                           return std::string(info.param.name);
                         });

// Pragmas misspelt as users misspell them: each is a comment, so its body
// becomes covers that feed back on themselves.
TEST(NearMissPragma, NamesThePragmaItResembles) {
  // In order: two letters swapped, the hyphen left out, a blank after the comma, a blank before
  // the parenthesis, a capital letter, and capitals with extra blanks after the dashes. All six
  // must give the same report, so neither letter case nor blanks may hide the resemblance.
  const char* spellings[] = {
      "--flip-flop(C_hgih,D)",  "--flipflop(C_high,D)",
      "--flip-flop(C_high, D)", "--flip-flop (C_high,D)",
      "--Flip-flop(C_high,D)",  "--  FLIP-FLOP(c_high,d)",
  };
  // A loop and not a parameterised test, since these spellings could not serve as test names. As
  // the name of the case, the spelling still shows in each failure message.
  for (const char* pragma : spellings) {
    Case c{pragma,
           {{"in.txt",
             std::string(pragma) + "\nn = d & clk;\nq = n | (!clk & q);\n"},
            {"topent.idx", "entity in\ninput d, clk\noutput q\n"}},
           {"in.txt"},
           "in.txt:1:1: warning: this comment resembles the pragma "
           "'--flip-flop(C_high,D)' but is no pragma: the equations after it "
           "will be translated as logic, not as a storage element "
           "[near-miss-pragma]\n"
           "in.txt:3:1: warning: a combinational loop outside any storage "
           "body, through 'q' [loop]\n",
           1,
           ".names n _TeMp_VaR_0_  q",
           ".subckt"};
    expect_case(c);
  }
  // Far from every pragma: an ordinary comment.
  expect_case(
      {"far",
       {{"in.txt", "-- flip-flops follow\ny = a;\n"}, {"topent.idx", index_a}},
       {"in.txt"},
       "",
       0,
       "",
       ""});
}

// Every bundled example, as shipped and as stored with carriage return plus
// line feed and a final byte 26, checked in its own folder: nothing at all.
TEST(Examples, GiveNoFinding) {
  for (const auto& entry : fs::directory_iterator(KESTRANE_EXAMPLES_DIR)) {
    // Each example is a folder; plain files beside the folders are passed over.
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    // The second round rewrites every file of the folder, topent.idx included, so the index reader
    // has to accept the stored form as well as the design reader.
    for (const bool stored : {false, true}) {
      e2e::Run run;
      run.program = KESTRANE_CHECK_BINARY;
      for (const auto& file : fs::directory_iterator(entry.path())) {
        std::string text = read_file(file.path().string());
        if (stored) {
          std::string crlf;
          for (const char ch : text) {
            // Turns "y = a;\n" into "y = a;\r\n". This takes the shipped text to have bare line
            // feeds; one that already had carriage returns would get them doubled.
            if (ch == '\n') crlf += '\r';
            crlf += ch;
          }
          // The byte 26 has to be the very last one: bytes behind it would be reported as not
          // read.
          text = crlf + '\x1a';
        }
        // Keyed by the bare file name, so the files land in the run's directory itself, where the
        // checker looks for topent.idx.
        run.files[file.path().filename().string()] = text;
      }
      // Relies on each example's design bearing the name of its folder, as counter/counter.txt
      // does.
      run.args = {name + ".txt"};
      const e2e::Result r = run_kestrane(run);
      // Even a note would fail here, though notes alone leave the status at 0; that is why the
      // output is compared too.
      EXPECT_EQ("", r.out) << name << (stored ? " (stored)" : "");
      EXPECT_EQ(0, r.status) << name;
    }
  }
}

// Every file's bytes and modification time, under dir.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(
    const fs::path& dir) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // lstat describes a symbolic link itself and not its target, so a link replaced by a regular
    // file would show up as a difference.
    struct stat st;
    EXPECT_EQ(0, ::lstat(entry.path().c_str(), &st)) << entry.path();
    // Time in nanoseconds, so that a file rewritten with the same bytes is still noticed: 5 s and
    // 20 ns give 5000000020. The cast comes before the multiplication to keep the product in 64
    // bits.
    const std::int64_t mtime =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
        st.st_mtim.tv_nsec;
    // Links and folders get an empty text and are compared by time alone. A folder's time changes
    // when an entry is added or removed, so even a file made and deleted again inside a subfolder
    // leaves a trace.
    files[entry.path().string()] = {
        S_ISREG(st.st_mode) ? read_file(entry.path().string()) : "", mtime};
  }
  return files;
}

// The checker in a tree that holds a run's files and the examples: nothing
// is written, changed or added, however many designs and problems it meets.
TEST(Checker, ChangesNoFile) {
  // The process id keeps test programs that run at the same time out of each other's directories.
  const fs::path dir = fs::temp_directory_path() /
                       ("kestrane-check-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left after being cut short; the copy
  // below would otherwise meet existing files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(KESTRANE_EXAMPLES_DIR, dir / "examples",
           fs::copy_options::recursive);
  // A design with a syntax error, beside a clean one in ok.txt. Each of these streams is a
  // temporary that is closed at the end of its statement, so all the bytes are on disk before the
  // first snapshot.
  std::ofstream(dir / "in.txt") << "y = a & b\nz = c;\n";
  std::ofstream(dir / "ok.txt") << "y = a;\n";
  std::ofstream(dir / "blif.tmp") << ".names a  y\n1 1\n";
  std::ofstream(dir / "topent.idx") << "entity in\ninput a\noutput y\n";
  std::ofstream(dir / "out.blif") << "";
  // The target is relative and is resolved from the link's own folder, so it reaches the ok.txt
  // next to it.
  fs::create_symlink("ok.txt", dir / "link.txt");
  // Must stay after the last step of the setup and before the first run, or the setup's own writes
  // would count as changes.
  const auto before = snapshot(dir);
  // Good and bad designs, a link, an index, an empty file, a missing file and a folder, so that
  // the paths that refuse a design are covered as well as those that read one.
  const std::vector<std::string> designs = {"in.txt",
                                            "ok.txt",
                                            "link.txt",
                                            "blif.tmp",
                                            "topent.idx",
                                            "out.blif",
                                            "examples/counter/counter.txt",
                                            "missing.txt",
                                            "examples"};
  for (const std::string& design : designs) {
    // The shell changes directory so that the checker finds the topent.idx of this tree, while the
    // test process stays where it is. The output is thrown away, because only the files matter
    // here.
    const std::string command = "cd '" + dir.string() + "' && '" +
                                KESTRANE_CHECK_BINARY + "' '" + design +
                                "' --format=json >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // No particular status is asked for, since several of the designs are meant to be refused.
    EXPECT_TRUE(WIFEXITED(status)) << design;
  }
  // The maps hold paths, bytes and times, so a file added, removed, rewritten or merely touched
  // makes them differ.
  EXPECT_EQ(before, snapshot(dir));
  fs::remove_all(dir);
}

// A FIFO, as the design or as topent.idx, is not waited on: the design is
// refused, and the index is said to be one the translator waits on.
TEST(Checker, WaitsOnNoFifo) {
  // The first round makes the design a FIFO and has no index at all; the second makes the index
  // one, beside an ordinary design.
  for (const char* fifo : {"in.txt", "topent.idx"}) {
    e2e::Run run;
    run.program = KESTRANE_CHECK_BINARY;
    run.files = {{"ok.txt", "y = a;\n"}};
    // Only in the second round: mkfifo refuses a name that already exists, so in.txt must not be
    // written when it is to be the FIFO.
    if (std::string(fifo) == "topent.idx") run.files["in.txt"] = "y = a;\n";
    // The && keeps the checker from running if the FIFO could not be made.
    run.shell_prefix = std::string("mkfifo ") + fifo + " &&";
    run.args = {"in.txt"};
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here, so a
    // checker that opened it would run into this limit.
    run.alarm_seconds = 10;
    const Result r = run_kestrane(run);
    if (std::string(fifo) == "in.txt") {
      // The only finding, although there is no topent.idx either: a design that cannot be read
      // gets no warning about its index.
      EXPECT_EQ("in.txt:1:1: error: is no regular file [unreadable]\n", r.out);
      EXPECT_EQ(2, r.status);
    } else {
      // The design itself is in order, so this warning stands alone and sets the status to 1.
      EXPECT_EQ(
          "topent.idx:1:1: warning: topent.idx is a FIFO, which the checker "
          "does not open: the translator waits for a writer before it reads "
          "the design, and takes its header from what is written "
          "[unopened-index]\n",
          r.out);
      EXPECT_EQ(1, r.status);
    }
  }
}

// A design that another process keeps growing is read up to the size it
// had when it was opened: the check ends, and finds only what that holds,
// within a limit of address space that memory growing with the bytes read
// would soon reach. The writer, whose streams are not the run's, stops once
// the checker has ended, and a file size limit of 64 MiB stops it in any
// case; its lines of 16 bytes, like the first, end every write and the
// limit on a line end, so that the report is the same wherever the size
// stood when the checker opened the file.
TEST(Checker, FollowsNoGrowingDesign) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  e2e::Run run;
  run.program = KESTRANE_CHECK_BINARY;
  // Six characters, nine blanks and the line feed make 16 bytes. The text yes repeats has 15
  // characters and its line feed, so any size that is a multiple of 16 ends on a whole line.
  run.files = {{"in.txt", "y = a;         \n"},
               {"topent.idx", "entity in\ninput a\noutput y\n"}};
  // The writer sits in a background subshell, where $$ is still the outer shell's process id; it
  // polls that id and kills yes once it is gone. The -f limit counts blocks of 512 bytes, so
  // 131072 of them are 64 MiB, and being set inside the subshell it binds only the writer. The -v
  // limit counts KiB, so it is 128 MiB, and it comes after the writer has started, so it binds
  // only what follows. The sleep lets the file grow before the checker opens it.
  run.shell_prefix =
      "( ulimit -f 131072; yes -- '-- grows and go' >> in.txt & w=$!;"
      " while kill -0 $$ 2>/dev/null; do sleep 0.05; done; kill $w )"
      " </dev/null >/dev/null 2>&1 &"
      " sleep 0.2; ulimit -v 131072;";
  run.args = {"in.txt"};
  run.alarm_seconds = 30;
  const Result r = run_kestrane(run);
  // Whatever size was seen, the text is y = a; and then whole comment lines, so there is nothing
  // to report. A read that ended inside a line would give a no-line-end finding.
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// The parse stack fills at the same depth for the checker as for the
// translator: the first nesting the translator refuses is the first the
// checker reports.
TEST(Checker, StackFillsWhereTheTranslatorsDoes) {
  // The name a inside depth pairs of parentheses: nested(2) is "y = ((a));" and a line end.
  auto nested = [](int depth) {
    return "y = " + std::string(static_cast<std::size_t>(depth), '(') + "a" +
           std::string(static_cast<std::size_t>(depth), ')') + ";\n";
  };
  // Judged by the message on standard output, the same text that the rows above look for.
  auto translator_fails = [&](int depth) {
    return run_source(nested(depth)).out.find("Error in line") !=
           std::string::npos;
  };
  int low = 1, high = 20000;  // the translator takes low, refuses high
  // These two checks establish what the bisection rests on. If the translator took even the larger
  // depth, the search would close in on 20000 without having found a limit.
  ASSERT_FALSE(translator_fails(low));
  ASSERT_TRUE(translator_fails(high));
  // Each round keeps low accepted and high refused and halves the distance, so about 15 translator
  // runs cover the range. It ends with high == low + 1, which makes low the deepest nesting taken
  // and high the first refused.
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    (translator_fails(mid) ? high : low) = mid;
  }
  for (const int depth : {low, high}) {
    e2e::Run run;
    run.program = KESTRANE_CHECK_BINARY;
    // The index is needed for the accepted depth: without it the no-index warning would make the
    // status 1 instead of 0.
    run.files = {{"in.txt", nested(depth)},
                 {"topent.idx", "entity in\ninput a\noutput y\n"}};
    run.args = {"in.txt"};
    const e2e::Result r = run_kestrane(run);
    // Both sides of the limit are checked, so a checker whose stack is one level smaller or larger
    // than the translator's fails at one of the two depths.
    EXPECT_EQ(depth == high ? 2 : 0, r.status) << depth << "\n" << r.out;
  }
}

TEST(Checker, UsageOnNoDesign) {
  e2e::Run run;
  run.program = KESTRANE_CHECK_BINARY;
  // The argument list is still empty here, which is the case under test. The usage goes to
  // standard error, so a program that reads the report from standard output gets nothing.
  Result r = run_kestrane(run);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("usage: kestrane-check [--format=text|json] DESIGN...\n", r.err);
  EXPECT_EQ(2, r.status);
  // A format other than text or json is treated as an unknown option, even with a design given.
  // The message names the option in full and comes before the usage line, and the status is the
  // same 2 as for a design with an error.
  run.args = {"--format=xml", "in.txt"};
  r = run_kestrane(run);
  EXPECT_EQ(
      "kestrane-check: unknown option --format=xml\n"
      "usage: kestrane-check [--format=text|json] DESIGN...\n",
      r.err);
  EXPECT_EQ(2, r.status);
}

}  // namespace
}  // namespace kestrane::e2e
