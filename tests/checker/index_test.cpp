// The entity index as a file: the reader's own rules, the checker's port
// sets, the translator's header beside each index case's findings, the
// kinds of file an index can be, and the man page's grammar against the
// reader's table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "checker/check.h"
#include "checker/index_check.h"
#include "e2e_runner.h"
#include "index/entity_index.h"
#include "language/storage_kinds.h"
#include "random_design.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Every event of the reader, one line each.
class Recorder final : public IndexEvents {
 public:
  // Holds the events in the order they came, so a test compares one string and a wrong order fails
  // as surely as a wrong event.
  std::string log;
  // The table is indexed by the enumerator's value, so its words must stay in the order
  // IndexConstruct declares them. The opener is logged as the file spells it: "Input" comes out as
  // "construct bare Input", since only the exact lower-case word is the keyword.
  void construct(IndexConstruct c, std::string_view opener,
                 IndexPlace at) override {
    static const char* names[] = {"model", "inputs", "outputs", "bare"};
    line("construct " + std::string(names[static_cast<int>(c)]) + " " +
             std::string(opener),
         at);
  }
  void model(std::string_view name, IndexPlace at) override {
    line("model " + std::string(name), at);
  }
  // "more" is logged when a comma followed the name: "input a, b" gives "name a more" and then
  // "name b".
  void name(std::string_view name, bool more, IndexPlace at) override {
    line("name " + std::string(name) + (more ? " more" : ""), at);
  }
  // Only the ordered bounds are logged, so [3:0] reads "0 3". The bounds as written, and the
  // flags, are tested on read_range further down.
  void range(std::string_view word, const IndexRange& r,
             IndexPlace at) override {
    line("range " + std::string(word) + " " + std::to_string(r.low) + " " +
             std::to_string(r.high),
         at);
  }
  // The two numbers that come with the name are left out of the log, so these tests say nothing
  // about them.
  void bus_name(std::string_view name, std::int64_t, std::int64_t,
                IndexPlace at) override {
    line("bus " + std::string(name), at);
  }
  // The end of a list and a cut carry no place, so they are bare lines. A list that is cut short
  // still gets its "end" after "cut short"; an entity cut short gets none.
  void list_end() override { log += "end\n"; }
  void cut_short() override { log += "cut short\n"; }

 private:
  // Adds the place as line:column, both counted from 1 in the expected texts.
  void line(const std::string& text, IndexPlace at) {
    log += text + " @" + std::to_string(at.line) + ":" +
           std::to_string(at.column) + "\n";
  }
};

// Feeds text to the reader through a pipe and returns the log. All of the text is written before
// anything reads, so it must fit in the pipe's buffer or the write would block for good. The write
// end is closed before the reading starts, because the reader meets the end of the file only when
// no writer is left.
std::string events_of(const std::string& text) {
  int fds[2];
  EXPECT_EQ(0, ::pipe(fds));
  EXPECT_EQ(static_cast<ssize_t>(text.size()),
            ::write(fds[1], text.data(), text.size()));
  ::close(fds[1]);
  Recorder recorder;
  EXPECT_TRUE(read_entity_index(fds[0], recorder));
  ::close(fds[0]);
  return recorder.log;
}

// Columns count from the first character of the line. In "output [3:0] q, r" the range starts at
// 8, q at 14 and r at 17. The cut cases stop after a keyword, a comma and a range, the points
// where the reader still expects something.
TEST(IndexReader, HandsOutEachConstructAndWhereTheFileCutsItShort) {
  struct Case {
    const char* text;
    const char* events;
  } cases[] = {
      {"entity top\ninput a, b\n",
       "construct model entity @1:1\nmodel top @1:8\n"
       "construct inputs input @2:1\nname a more @2:7\nname b @2:10\nend\n"},
      {"Input a", "construct bare Input @1:1\nname a @1:7\nend\n"},
      {"output [3:0] q, r",
       "construct outputs output @1:1\nrange [3:0] 0 3 @1:8\n"
       "bus q @1:14\nbus r @1:17\nend\n"},
      {"entity", "construct model entity @1:1\ncut short\n"},
      {"input", "construct inputs input @1:1\ncut short\nend\n"},
      {"input a,",
       "construct inputs input @1:1\nname a more @1:7\ncut short\nend\n"},
      {"input [1:0]",
       "construct inputs input @1:1\nrange [1:0] 0 1 @1:7\ncut short\nend\n"},
      {"input [1:0] a,",
       "construct inputs input @1:1\nrange [1:0] 0 1 @1:7\nbus a @1:13\n"
       "cut short\nend\n"},
      // A carriage return before a line feed is read as none.
      {"input a\r\nb c",
       "construct inputs input @1:1\nname a @1:7\nend\n"
       "construct bare b @2:1\nname c @2:3\nend\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.events, events_of(c.text)) << c.text;
}

// A file that grows while it is read is read as far as the limit, the
// size it had: what is appended after that is not part of the index.
TEST(IndexReader, ReadsAGrowingFileOnlyUpToItsLimit) {
  // These are 20 bytes with both carriage returns: the first line takes 11 and the second 9. The
  // limits below count such raw bytes, though the reader passes over the carriage returns.
  const std::string before = "entity in\r\ninput a\r\n";
  const std::string appended = "output z\n";
  // mkstemp writes the name it chose into this array, so it cannot be a constant. The name is
  // unlinked at once and the file lives on through the descriptor alone, so nothing is left behind
  // even when an assertion ends the test early.
  char path[] = "/tmp/kestrane-index-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  // The file is written whole from the start. The limit plays the part of the size it had before
  // it grew, so no second process has to append at the right moment.
  const std::string text = before + appended;
  ASSERT_EQ(static_cast<ssize_t>(text.size()),
            ::write(fd, text.data(), text.size()));
  // A limit of 14 is the first line's 11 bytes and "inp", which is no keyword and so opens a bare
  // list. With 17 the keyword is whole and its name missing; with 18 the name is there and only
  // the line's end is lost, which changes no event. The limit -1 sets no bound, so the appended
  // output line is read too.
  struct Case {
    off_t limit;
    const char* events;
  } cases[] = {
      {static_cast<off_t>(before.size()),
       "construct model entity @1:1\nmodel in @1:8\n"
       "construct inputs input @2:1\nname a @2:7\nend\n"},
      // Cut inside a word: the word as far as the file went.
      {14,
       "construct model entity @1:1\nmodel in @1:8\n"
       "construct bare inp @2:1\ncut short\nend\n"},
      {17,
       "construct model entity @1:1\nmodel in @1:8\n"
       "construct inputs input @2:1\ncut short\nend\n"},
      {18,
       "construct model entity @1:1\nmodel in @1:8\n"
       "construct inputs input @2:1\nname a @2:7\nend\n"},
      {-1,
       "construct model entity @1:1\nmodel in @1:8\n"
       "construct inputs input @2:1\nname a @2:7\nend\n"
       "construct outputs output @3:1\nname z @3:8\nend\n"},
  };
  for (const Case& c : cases) {
    // All cases share one descriptor, whose offset the write or the case before has moved to where
    // it stopped, so each must start by going back to the beginning.
    ASSERT_EQ(0, ::lseek(fd, 0, SEEK_SET));
    Recorder recorder;
    EXPECT_TRUE(read_entity_index(fd, recorder, c.limit));
    EXPECT_EQ(c.events, recorder.log) << c.limit;
  }
  ::close(fd);
}

// Without a colon the second bound repeats the first, so "[3..0]" is 3 to 3 and not 3 to 0. With a
// colon, a bound that has no digits counts as 0: "[:3]" is 0 to 3 and "[2:x]" is 2 down to 0.
TEST(IndexReader, ReadsARangeWordAsTheHeaderWritesIt) {
  struct Case {
    const char* word;
    // first and second are the bounds in the order written, low and high the same two sorted:
    // "[3:0]" has first 3 and second 0, but low 0 and high 3.
    std::int64_t first, second, low, high;
    // saturated marks a bound that did not fit in 32 bits and was held at the limit: 2147483648
    // becomes 2147483647. The smallest value, -2147483648, still fits and is not marked.
    bool colon, first_digits, second_digits, saturated;
  } cases[] = {
      {"[3:0]", 3, 0, 0, 3, true, true, true, false},
      {"[0:7]", 0, 7, 0, 7, true, true, true, false},
      {"[-1:1]", -1, 1, -1, 1, true, true, true, false},
      {"[3..0]", 3, 3, 3, 3, false, true, false, false},
      {"[3-0]", 3, 3, 3, 3, false, true, false, false},
      {"[3]", 3, 3, 3, 3, false, true, false, false},
      {"[:3]", 0, 3, 0, 3, true, false, true, false},
      {"[", 0, 0, 0, 0, false, false, false, false},
      {"[2:x]", 2, 0, 0, 2, true, true, false, false},
      {"[0:2147483648]", 0, 2147483647, 0, 2147483647, true, true, true, true},
      {"[-2147483648:0]", -2147483648LL, 0, -2147483648LL, 0, true, true, true,
       false},
  };
  for (const Case& c : cases) {
    const IndexRange r = read_range(c.word);
    EXPECT_EQ(c.first, r.first) << c.word;
    EXPECT_EQ(c.second, r.second) << c.word;
    EXPECT_EQ(c.low, r.low) << c.word;
    EXPECT_EQ(c.high, r.high) << c.word;
    // The result holds the colon's position, with npos for none; only whether there is one is
    // compared here.
    EXPECT_EQ(c.colon, r.colon != std::string_view::npos) << c.word;
    EXPECT_EQ(c.first_digits, r.first_digits) << c.word;
    EXPECT_EQ(c.second_digits, r.second_digits) << c.word;
    EXPECT_EQ(c.saturated, r.saturated) << c.word;
  }
}

// A bit has one spelling: no plus sign, no leading zero, no minus before zero, and an index within
// 32 bits. Other spellings are plain names, so "s(03)" is not bit 3 of s. Only the last pair of
// parentheses is the index, which makes "a(1)(2)" bit 2 of "a(1)", and the base may be empty, as
// in "(4)".
TEST(NameSet, KnowsABitOnlyAsABusListWritesIt) {
  struct Case {
    const char* name;
    bool bit;
    const char* base;
    std::int64_t index;
  } cases[] = {
      {"s(3)", true, "s", 3},          {"s(-1)", true, "s", -1},
      {"s(0)", true, "s", 0},          {"a(1)(2)", true, "a(1)", 2},
      {"s(03)", false, "", 0},         {"s(-0)", false, "", 0},
      {"s(+3)", false, "", 0},         {"s(3,7)", false, "", 0},
      {"s()", false, "", 0},           {"s", false, "", 0},
      {"s(2147483648)", false, "", 0}, {"(4)", true, "", 4},
  };
  for (const Case& c : cases) {
    const auto bit = check::bus_bit(c.name);
    // An assertion and not an expectation, since a name wrongly taken for no bit must not reach
    // the comparisons below. For the false cases, base and index in the table are only fillers.
    ASSERT_EQ(c.bit, bit.has_value()) << c.name;
    if (!bit) continue;
    EXPECT_EQ(c.base, bit->first) << c.name;
    EXPECT_EQ(c.index, bit->second) << c.name;
  }
}

// The bits of s come singly and as ranges that overlap at 6 and touch at 10, so together they are
// 0, 1 and 4 to 10. Everything is added before finish() and asked after it.
TEST(NameSet, FindsTheFirstMissingBitAndCountsThem) {
  check::NameSet set;
  set.add("s(0)");
  set.add("s(1)");
  set.add_bus("s", 4, 6);
  set.add_bus("s", 6, 9);  // overlaps
  set.add("s(10)");        // touches
  set.add("x");
  set.finish();
  EXPECT_TRUE(set.contains("x"));
  EXPECT_TRUE(set.contains("s(5)"));
  EXPECT_FALSE(set.contains("s(2)"));
  // "s(05)" does not spell bit 5, so it is not found although the range from 4 to 6 holds that
  // bit.
  EXPECT_FALSE(set.contains("s(05)"));
  EXPECT_FALSE(set.contains("t(0)"));
  // Each case asks for the bits from low to high, both included. From 0 to 12 the set lacks 2, 3,
  // 11 and 12, which gives count 4 and first 2; from 5 to 12 it lacks 11 and 12, which gives 2 and
  // 11.
  struct Case {
    std::int64_t low, high, count, first;
  } cases[] = {
      {0, 1, 0, 0},   {0, 3, 2, 2},   {0, 12, 4, 2},   {4, 10, 0, 0},
      {5, 12, 2, 11}, {-3, 0, 3, -3}, {11, 11, 1, 11},
  };
  for (const Case& c : cases) {
    const check::NameSet::Gap gap = set.missing("s", c.low, c.high);
    EXPECT_EQ(c.count, gap.count) << c.low << ":" << c.high;
    // Without a gap there is no first missing bit, so the 0 in the table is then not compared.
    if (c.count > 0) {
      EXPECT_EQ(c.first, gap.first) << c.low << ":" << c.high;
    }
  }
  // A base of which no bit was added lacks the whole range: 0, 1 and 2.
  EXPECT_EQ(3, set.missing("t", 0, 2).count);
}

// The index of each random design of the interop tests names every port
// as the design uses or drives it: no finding in it, and none about its
// ports in the design.
TEST(IndexCases, RandomDesignsGiveNoFindingOfTheirIndex) {
  // Passes the index through a pipe, as events_of does, so its text too has to fit in the pipe's
  // buffer. The name given to read_index is the one its findings carry as their file, and the test
  // below picks them out by it.
  auto read = [](const std::string& text) {
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    EXPECT_EQ(static_cast<ssize_t>(text.size()),
              ::write(fds[1], text.data(), text.size()));
    ::close(fds[1]);
    check::PortIndex index = check::read_index(fds[0], "topent.idx");
    ::close(fds[0]);
    return index;
  };
  std::vector<interop::GeneratedDesign> designs;
  // Each seed gives two designs, 600 in all. The remainder walks through the storage kinds in
  // turn, so the sequential designs do not all use the same one.
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    designs.push_back(interop::random_design(seed));
    designs.push_back(
        interop::random_sequential_design(seed, seed % storage_kinds.size()));
  }
  for (const interop::GeneratedDesign& g : designs) {
    const check::PortIndex index = read(g.entity_index);
    // The model's name is dereferenced just below, so an index without one has to stop the test
    // here.
    ASSERT_TRUE(index.model) << g.entity_index;
    // Named after its entity, as a design with its own index is.
    const std::string path = *index.model + ".txt";
    for (const check::Finding& f :
         check::check_design({path, g.source}, index)) {
      // A finding counts if it lies in the index itself, or if it lies in the design but concerns
      // the ports. Other findings are let through, as a random design may well earn them.
      const bool about_ports = f.file == "topent.idx" ||
                               f.check == "undriven" || f.check == "no-index";
      EXPECT_FALSE(about_ports) << g.entity_index << "\n"
                                << check::format_text(f);
    }
  }
}

// The translator's header for an index, with an empty design: the output
// is the header, the two line feeds of no clock, and the end.
std::string header_for(const std::string& index) {
  e2e::Run run;
  run.files = {{"in.txt", ""}, {"topent.idx", index}};
  run.args = {"in.txt", "out.blif"};
  run.read_back = {"out.blif"};
  run.alarm_seconds = 20;
  const e2e::Result r = e2e::run_kestrane(run);
  EXPECT_EQ(0, r.status) << index;
  // An output file that was never written counts as empty, which leads to the failure text below
  // instead of an exception.
  const std::string out = r.files.at("out.blif").value_or("");
  const std::string tail = "\n\n\n.end";
  EXPECT_GE(out.size(), tail.size()) << index;
  // The length is tested again because the expectation above does not stop the function: with a
  // shorter output the subtraction would wrap round. The text returned equals no expected header,
  // so the caller's comparison fails and shows what the translator did write.
  if (out.size() < tail.size() ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return "(no header: " + out + ")";
  // The header keeps the line feed of its own last line, so the expected texts end in "\n".
  return out.substr(0, out.size() - tail.size());
}

// Beside the finding of each index case, the header the translator writes
// from the same index, which shows the finding to be right.
TEST(IndexCases, FindingsStandBesideTheHeaderTheTranslatorWrites) {
  // file is the name of a case in the index directory, without its ending, and header what the
  // translator makes of that case's index. A header line with names but no directive, such as "a
  // b", comes from a list whose opening word is no keyword: the word is dropped and its names are
  // written alone.
  struct Case {
    const char* file;
    const char* header;
  } cases[] = {
      {"keyword_plural", ".model in\na b\n.outputs y\n"},
      {"keyword_capital", ".model in\na b\n.outputs y\n"},
      {"keyword_misspelt", ".model in\n.inputs a b\ny\n"},
      {"keyword_entity_colon", "in\n.inputs a b\n.outputs y\n"},
      {"keyword_unknown", ".model in\na b\n.outputs y\n"},
      {"keyword_as_name", ".model in\n.inputs a b output\n\n"},
      {"comma_missing", ".model in\n.inputs a\nc\n.outputs y\n"},
      {"comma_apart", ".model in\n.inputs a\nb\n.outputs y\n"},
      {"comma_inside_a_word", ".model in\n.inputs a,b\n.outputs y\n"},
      {"comma_alone_in_a_list", ".model in\n.inputs a  b\n.outputs y\n"},
      {"range_with_dots", ".model in\n.inputs a(3) \n.outputs y\n"},
      {"range_with_a_dash", ".model in\n.inputs a(3) \n.outputs y\n"},
      {"range_of_one_bound", ".model in\n.inputs a(3) \n.outputs y\n"},
      {"range_after_a_plural_keyword",
       ".model in\na(0) a(1) a(2) a(3) b(0) b(1) b(2) b(3) \n.outputs y\n"},
      {"range_without_bracket", ".model in\n.inputs a(0) a(1) \n.outputs y\n"},
      {"range_with_text_after", ".model in\n.inputs a(0) a(1) \n.outputs y\n"},
      {"range_missing_bound", ".model in\n.inputs a(0) a(1) \n.outputs y\n"},
      {"range_in_words", ".model in\n.inputs 1:0(0) \na\n.outputs y\n"},
      {"range_after_a_name", ".model in\n.inputs a [1:0]\noutput\n\n"},
      {"entity_missing", ".inputs a b\n.outputs y\n"},
      {"entity_cut_short", ".inputs a b\n.outputs y\n"},
      {"entity_without_name", ".model input\nb\n.outputs y\n"},
      {"entity_of_two_words", ".model my\ninput\nb\n.outputs y\n"},
      {"entity_twice", ".model in\n.model top\n.inputs a b\n.outputs y\n"},
      {"port_listed_twice",
       ".model in\n.inputs a b a\n.inputs s(0) s(1) s(2) s(3) \n"
       ".inputs s(2) s(3) s(4) s(5) \n.outputs y\n"},
      {"end_after_a_comma", ".model in\n.inputs a b\n.outputs y \n"},
      {"end_after_a_keyword", ".model in\n.inputs a b\n.outputs \n"},
      {"end_after_a_range", ".model in\n.inputs a b\n.outputs \n"},
      {"text_after_byte_26", ".model in\n.inputs a b\n"},
      {"name_with_a_comment_sign",
       ".model in\n.inputs a b# \\\\c\\#\\\\\n.inputs d\\\n.outputs y\n"},
  };
  for (const Case& c : cases) {
    const std::string path =
        std::string(KESTRANE_CHECK_CASES_DIR) + "/index/" + c.file + ".case";
    const e2e::Case parsed = e2e::parse_case(c.file, e2e::read_file(path));
    const auto index = parsed.run.files.find("topent.idx");
    // The iterator is dereferenced for the header below, so a case that brings no index must stop
    // the test.
    ASSERT_NE(index, parsed.run.files.end()) << c.file;
    // Asks only that the case expects some finding in the index; the finding's wording is not
    // compared here.
    EXPECT_NE(std::string::npos, parsed.out.find("topent.idx:")) << c.file;
    EXPECT_EQ(c.header, header_for(index->second)) << c.file;
  }
}

// A fresh directory for a run by hand, removed afterwards.
class Directory {
 public:
  // mkdtemp fills in the X's in place, so it needs a string of its own to write to.
  Directory() {
    std::string pattern =
        (fs::temp_directory_path() / "kestrane-index-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Runs also when a failed assertion returns from the test early. remove_all does not follow
  // symbolic links, so a link made by a test, such as the one to /dev/null, goes without its
  // target being touched.
  ~Directory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// status is the exit code, or 128 plus the signal's number if a signal ended the program: one
// stopped by the alarm gives 128 + 14 = 142.
struct Ran {
  int status = -1;
  std::string out;
};

// Runs program with args in dir, its output into a file there, and waits.
Ran run_in(const fs::path& dir, const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The directory is changed in the child alone, so the test's own working directory stays as it
    // is. The programs look for topent.idx in the working directory, which is why they have to be
    // started there.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // The name is relative, so the file lands in dir only because chdir came first. Standard error
    // is not redirected and not part of the result.
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    ::alarm(20);
    // execv wants an array of pointers with a null at its end. The pointers lead into argv's
    // strings, which stay alive until the program is replaced. The first one is used as a path as
    // it stands, with no search.
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ran ran;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.out = e2e::read_file((dir / "stdout.txt").string());
  // Taken away so that the next run in the same directory finds only what the test and the
  // programs put there.
  fs::remove(dir / "stdout.txt");
  return ran;
}

// A process that opens the FIFO to write, which waits for a reader, then
// writes text; it ends with 0 only if every byte was taken, and with the
// signal's number if a reader went away.
pid_t start_writer(const fs::path& fifo, const std::string& text) {
  // The parent returns at once while the child blocks in open, so a test can go on with a writer
  // waiting. The caller must collect the child with wait_for. SIGPIPE is put back to its default
  // because an ignored signal would be inherited, and a lost reader would then not end the child
  // with 128 + 13 = 141.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::alarm(20);  // never left behind, whatever the test does
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(126);
    // A short write or a failed close ends with 125, apart from the 126 of a FIFO that could not
    // be opened, so the status tells which step failed.
    const bool all = ::write(fd, text.data(), text.size()) ==
                     static_cast<ssize_t>(text.size());
    ::_exit(::close(fd) == 0 && all ? 0 : 125);
  }
  return pid;
}

// With WNOHANG, waitpid returns 0 as long as the child has not ended. If it has ended, this call
// collects it and its status is lost, so wait_for can no longer be used on it after a false.
bool still_running(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Blocks until the child ends and gives its status in the same form as Ran::status.
int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string index_text = "entity in\ninput a\noutput y\n";

// The checker does not open the FIFO, so its writer stays where it was,
// waiting for a reader; the report says that the translator waits for the
// writer, which it does, and then takes the header from what is written.
TEST(IndexFiles, FifoIsNeverOpenedAndTheTranslatorWaitsOnIt) {
  Directory dir;
  std::ofstream(dir.path() / "in.txt") << "y = a;\n";
  const fs::path fifo = dir.path() / "topent.idx";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  // Started before the checker, so that a checker which opened the FIFO would release the writer,
  // and the test that it is still running would fail.
  const pid_t writer = start_writer(fifo, index_text);

  const Ran checked = run_in(dir.path(), {KESTRANE_CHECK_BINARY, "in.txt"});
  EXPECT_EQ(
      "topent.idx:1:1: warning: topent.idx is a FIFO, which the checker does "
      "not open: the translator waits for a writer before it reads the "
      "design, and takes its header from what is written [unopened-index]\n",
      checked.out);
  EXPECT_EQ(1, checked.status);
  // Neither released nor broken: it still waits to open the FIFO.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Else opening the FIFO here would wait for a writer that is gone.
  ASSERT_TRUE(still_running(writer));
  // This open is the reader the writer was waiting for. The loop below then reads until the writer
  // closes its end, where read returns 0.
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[256];
  std::string read;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    read.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(index_text, read);
  // A 0 means that every byte went to the reader above, so nobody had taken the index before.
  EXPECT_EQ(0, wait_for(writer));

  // The translator, with no writer yet, has not begun to read the design.
  const pid_t translator = ::fork();
  // Forked by hand, since run_in would wait for the translator to end and here it has to be
  // watched while it is blocked. The alarm outlives the exec and ends it should no writer ever
  // come.
  if (translator == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::alarm(20);
    ::execl(KESTRANE_BINARY, KESTRANE_BINARY, "in.txt", "out.blif",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Time for the translator to start and reach the FIFO; only then does its being alive with
  // nothing printed show that it waits there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(still_running(translator));
  EXPECT_EQ("", e2e::read_file((dir.path() / "stdout.txt").string()));
  // This writer lets the translator go on. Both must end with 0: the translator has finished, and
  // the whole index was taken from the FIFO.
  const pid_t late_writer = start_writer(fifo, index_text);
  EXPECT_EQ(0, wait_for(translator));
  EXPECT_EQ(0, wait_for(late_writer));
  // The header comes from the three lines written to the FIFO, and the .names block from the
  // design "y = a;".
  EXPECT_EQ(".model in\n.inputs a\n.outputs y\n\n\n.names a  y\n1 1\n\n\n.end",
            e2e::read_file((dir.path() / "out.blif").string()));
}

// Each kind of file at that name, as the checker reports it and as the
// translator takes it.
TEST(IndexFiles, OtherKindsAreTakenAsTheTranslatorTakesThem) {
  // One kind of file for each case. The checker ends with 2 where it reports an error and with 1
  // for a warning, and the two errors are the cases in which the translator stops with 1.
  struct Case {
    const char* what;
    // Makes the file at the path given, which is topent.idx in a fresh directory. The links have
    // relative targets, except for the device, and those resolve beside the link: one to
    // "topent.idx" leads to itself, one to "in.txt" to the design.
    void (*make)(const fs::path& index);
    const char* report;
    int status;
    const char* translated;  // the translator's first line of output
    int translator_status;
  } cases[] = {
      {"a loop of links",
       [](const fs::path& p) { fs::create_symlink("topent.idx", p); },
       "topent.idx:1:1: error: topent.idx cannot be opened (Too many levels "
       "of symbolic links): the translator stops before it reads the design, "
       "with \"Nie mozna odczytac pliku topent.idx!!!\" [unreadable-index]\n",
       2, "Nie mozna odczytac pliku topent.idx!!!\n", 1},
      {"a socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                       p.c_str());
         // Binding is what creates the socket's file, and the file stays after the descriptor is
         // closed, so the programs find a socket that nobody listens on.
         EXPECT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&address),
                             sizeof address));
         ::close(s);
       },
       "topent.idx:1:1: error: topent.idx is a socket, which cannot be "
       "opened: the translator stops before it reads the design, with \"Nie "
       "mozna odczytac pliku topent.idx!!!\" [unreadable-index]\n",
       2, "Nie mozna odczytac pliku topent.idx!!!\n", 1},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "in.txt:1:1: warning: topent.idx is a directory, not an index: the "
       "model has no .inputs or .outputs, so tools see no ports and may call "
       "different netlists equivalent [no-index]\n",
       1, "Skanowanie rozpoczete...\n", 0},
      {"a link that leads nowhere",
       [](const fs::path& p) { fs::create_symlink("gone.idx", p); },
       "in.txt:1:1: warning: there is no topent.idx in the working "
       "directory: the model has no .inputs or .outputs, so tools see no "
       "ports and may call different netlists equivalent [no-index]\n",
       1, "Skanowanie rozpoczete...\n", 0},
      {"the design itself",
       [](const fs::path& p) { fs::create_symlink("in.txt", p); },
       "in.txt:1:1: warning: topent.idx is the design itself, which the "
       "translator takes for no index: the model has no .inputs or .outputs, "
       "so tools see no ports and may call different netlists equivalent "
       "[no-index]\n",
       1, "Skanowanie rozpoczete...\n", 0},
      {"a device",
       [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "topent.idx:1:1: warning: topent.idx is a device, which the checker "
       "does not open: the translator takes its header from what it reads "
       "there [unopened-index]\n",
       1, "Skanowanie rozpoczete...\n", 0},
  };
  for (const Case& c : cases) {
    // New for each case, as every case puts its own kind of file at the same name.
    Directory dir;
    std::ofstream(dir.path() / "in.txt") << "y = a;\n";
    c.make(dir.path() / "topent.idx");
    const Ran checked = run_in(dir.path(), {KESTRANE_CHECK_BINARY, "in.txt"});
    EXPECT_EQ(c.report, checked.out) << c.what;
    EXPECT_EQ(c.status, checked.status) << c.what;
    const Ran translated =
        run_in(dir.path(), {KESTRANE_BINARY, "in.txt", "out.blif"});
    // Compares up to and including the first line feed. Output without one gives npos, and npos +
    // 1 is 0, so the piece is empty and matches no case.
    EXPECT_EQ(c.translated,
              translated.out.substr(0, translated.out.find('\n') + 1))
        << c.what;
    EXPECT_EQ(c.translator_status, translated.status) << c.what;
  }
}

// The marked block of a man page, between ".\" NAME: begin" and its end.
std::string marked_block(const std::string& page, const std::string& name) {
  // The markers are roff comments, so they stand in the page's source and never show when it is
  // formatted. Each takes a whole line with its line feed, so the block starts and ends at line
  // boundaries.
  const std::string begin = ".\\\" " + name + ": begin\n";
  const std::string end = ".\\\" " + name + ": end\n";
  const std::size_t from = page.find(begin);
  const std::size_t to = page.find(end);
  EXPECT_NE(std::string::npos, from) << name;
  EXPECT_NE(std::string::npos, to) << name;
  // The expectations above only record the failure, so this return keeps npos out of the
  // arithmetic below.
  if (from == std::string::npos || to == std::string::npos) return "";
  return page.substr(from + begin.size(), to - from - begin.size());
}

// Fills up to width, but leaves at least one blank after a longer text, so that two columns never
// run together. Text is never cut.
std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size() + 1), ' ');
  return text;
}

// The grammar the page gives, made again from the reader's table of
// keywords, the directive each writes, and its punctuation.
TEST(IndexManPage, GrammarIsTheReadersOwn) {
  std::string constructs;
  const std::string rule = "construct = ";
  for (const IndexKeyword& k : index_keywords) {
    const bool model = k.construct == IndexConstruct::model;
    std::string directive(k.directive);
    directive.pop_back();  // its blank
    // The first alternative follows "construct = " and the others a bar indented to the same 12
    // columns, so the lines come out aligned as in the page.
    constructs +=
        (constructs.empty() ? rule : "          | ") +
        padded("\"" + std::string(k.word) + "\" " + (model ? "word" : "list"),
               18) +
        "(" + directive + (model ? " word" : " list") + ")\n";
  }
  // The list with no keyword has no entry in the table, so its alternative is added by hand, after
  // all the others.
  constructs += "          | " + padded("word list ;", 18) + "(list alone)\n";
  const std::string comma(1, index_name_separator);
  const std::string open(1, index_range_open);
  const std::string to(1, index_range_to);
  const std::string expected =
      ".IP\n.nf\n"
      "index     = { construct } ;\n" +
      constructs +
      "list      = names | range names ;\n"
      "names     = { name \"" +
      comma +
      "\" } name ;\n"
      "range     = \"" +
      open + "\" bound [ \"" + to +
      "\" bound ] \"]\" ;\n"
      "bound     = [ \"+\" | \"\\-\" ] digit { digit } ;\n"
      ".fi\n";
  EXPECT_EQ(expected,
            marked_block(e2e::read_file(KESTRANE_MAN_PAGE), "index grammar"));
}

// The page's text of a header line as bytes: its escapes undone.
std::string unescaped(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'e' ? '\\' : next;  // \- \  \.
  }
  return out;
}

// Each example of the page, translated: the header it shows.
TEST(IndexManPage, ExamplesGiveTheHeadersShown) {
  const std::string block =
      marked_block(e2e::read_file(KESTRANE_MAN_PAGE), "index examples");
  std::istringstream lines(block);
  std::vector<std::pair<std::string, std::string>> examples;
  // The roff escape for an arrow and the two blanks after it. It is searched for in the raw line,
  // before any escapes are undone.
  const std::string arrow = "\\(->  ";
  for (std::string line; std::getline(lines, line);) {
    if (line == ".IP" || line == ".nf" || line == ".fi") continue;
    const std::size_t at = line.find(arrow);
    if (at == std::string::npos) {
      // The header goes on, under the arrow.
      ASSERT_FALSE(examples.empty()) << line;
      // The indent under the arrow is only layout and is dropped; each header line gets the line
      // feed the translator writes after it.
      examples.back().second +=
          unescaped(line.substr(line.find_first_not_of(' '))) + "\n";
      continue;
    }
    std::string index = line.substr(0, at);
    // Cuts the blanks that pad the index out to the arrow's column. They are no part of the
    // example.
    index.erase(index.find_last_not_of(' ') + 1);
    examples.push_back({unescaped(index) + "\n",
                        unescaped(line.substr(at + arrow.size())) + "\n"});
  }
  // Without this, a block that was emptied or no longer understood would leave the loop below
  // nothing to compare, and the test would pass.
  ASSERT_GE(examples.size(), 5u);
  for (const auto& [index, header] : examples)
    EXPECT_EQ(header, header_for(index)) << index;
}

}  // namespace
}  // namespace kestrane
