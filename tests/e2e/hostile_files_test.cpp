// Working directories set up against the run: links, FIFOs and files with
// two names where blif.tmp goes, an output that is standard output, a
// directory that cannot be read, and memory that runs out. The run changes
// nothing it does not own and never hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

const std::string source = "-- two covers\ny = a & !b;\nz = !(a | b);\n";
const std::string broken_source = "-- cut short\ny = a & !b;\nz = ;\n";
const std::string victim = "precious bytes\n";
const std::string create_failed = "Nie mozna utworzyc pliku wyjsciowego!!!\n";
const std::string index_failed = "Nie mozna odczytac pliku topent.idx!!!\n";

// What source gives in a clean directory, with and without an index.
const Result& clean(const std::string& text, bool with_index) {
  static std::map<std::pair<std::string, bool>, Result> results;
  auto key = std::make_pair(text, with_index);
  if (!results.count(key)) {
    e2e::Run run;
    run.args = {"in.txt", "out.blif"};
    run.files = {{"in.txt", text}};
    if (with_index) run.files["topent.idx"] = "entity top is port (a : in);";
    run.read_back = {"out.blif", "blif.tmp"};
    results[key] = run_kestrane(run);
  }
  return results[key];
}

// A run whose directory holds other/victim.txt and topent.idx, and whatever
// setup makes of blif.tmp before the run starts.
Result run_with_body_entry(const std::string& setup, const std::string& text) {
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.directories = {"other"};
  run.files = {{"in.txt", text},
               {"other/victim.txt", victim},
               {"topent.idx", "entity top is port (a : in);"}};
  run.shell_prefix = setup;
  run.alarm_seconds = 60;
  run.read_back = {"out.blif",          "blif.tmp",   "other/victim.txt",
                   "other/created.txt", "topent.idx", "log"};
  return run_kestrane(run);
}

struct BodyEntry {
  const char* what;
  const char* setup;
};

// Each leaves blif.tmp something the run must not write through.
const BodyEntry body_entries[] = {
    {"symbolic link to a file elsewhere", "ln -s other/victim.txt blif.tmp;"},
    {"dangling symbolic link", "ln -s other/created.txt blif.tmp;"},
    {"symbolic link to the index", "ln -s topent.idx blif.tmp;"},
    {"hard link to the index", "ln topent.idx blif.tmp;"},
    {"hard link to a file elsewhere", "ln other/victim.txt blif.tmp;"},
    {"FIFO", "mkfifo blif.tmp;"},
    {"stale body of an earlier run", "printf 'old body\\n' > blif.tmp;"},
};

TEST(HostileBody, NothingBehindBlifTmpChangesAndTheRunIsWhole) {
  const Result& expected = clean(source, true);
  for (const BodyEntry& entry : body_entries) {
    SCOPED_TRACE(entry.what);
    Result r = run_with_body_entry(entry.setup, source);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(expected.files.at("out.blif"), r.files["out.blif"]);
    EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
    EXPECT_EQ(victim, r.files["other/victim.txt"]);
    EXPECT_EQ(std::nullopt, r.files["other/created.txt"]);
    EXPECT_EQ("entity top is port (a : in);", r.files["topent.idx"]);
  }
}

TEST(HostileBody, AfterAParseErrorBlifTmpIsTheRunsOwnFile) {
  const Result& expected = clean(broken_source, true);
  ASSERT_EQ(1, expected.status);
  for (const BodyEntry& entry : body_entries) {
    SCOPED_TRACE(entry.what);
    Result r = run_with_body_entry(entry.setup, broken_source);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ("", r.files["out.blif"]);
    EXPECT_EQ(expected.files.at("blif.tmp"), r.files["blif.tmp"]);
    EXPECT_EQ(victim, r.files["other/victim.txt"]);
    EXPECT_EQ(std::nullopt, r.files["other/created.txt"]);
  }
}

// An index that is a dangling link to blif.tmp would read the run's own
// body back as its index once the body is made: it is no index.
TEST(HostileBody, IndexLinkedToTheBodyIsNoIndex) {
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files = {{"in.txt", source}};
  run.shell_prefix = "ln -s blif.tmp topent.idx;";
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(clean(source, false).files.at("out.blif"), r.files["out.blif"]);
  EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
}

// Runs the test's runs as another user when it is root, to whom directory
// modes mean nothing; false when that cannot be done.
bool as_plain_user(e2e::Run& run) {
  if (::geteuid() != 0) return true;
  if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
  run.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return true;
}

// Links that lead nowhere when the run begins and to the output once it is
// made: the index as opened is the output, which is refused before it is
// emptied, and a file the run made for it is removed again, so that later
// runs in the directory do not take a netlist for their index.
TEST(DanglingLinks, AnIndexThatBecomesTheOutputIsRefused) {
  const struct {
    const char* what;
    const char* setup;
    const char* output_after;
    const char* index_after;
  } cases[] = {
      {"index linked to the output", "ln -s out.blif topent.idx;", nullptr,
       not_a_regular_file},
      {"output linked to the index", "ln -s topent.idx out.blif;",
       not_a_regular_file, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Run run;
    run.args = {"in.txt", "out.blif"};
    run.files = {{"in.txt", source}};
    run.shell_prefix = c.setup;
    run.read_back = {"out.blif", "topent.idx", "blif.tmp"};
    Result r = run_kestrane(run);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(create_failed, r.out);
    EXPECT_EQ("", r.err);
    auto expected = [](const char* text) {
      return text ? std::optional<std::string>(text) : std::nullopt;
    };
    EXPECT_EQ(expected(c.output_after), r.files["out.blif"]);
    EXPECT_EQ(expected(c.index_after), r.files["topent.idx"]);
    EXPECT_EQ("", r.files["blif.tmp"]);
  }
}

// The index is read as it was opened, before the output was emptied: a link
// to the output put in its place while the input is read changes nothing.
// The input is a FIFO that the test writes: once a write larger than the
// pipe holds has gone through, the run is reading its input.
TEST(DanglingLinks, AnIndexLinkedToTheOutputDuringTheRunChangesNothing) {
  namespace fs = std::filesystem;
  const std::string index = "entity top\ninput a, b\noutput y, z\n";
  std::string text;
  for (int i = 0; text.size() < (2 << 20); ++i)
    text += "y" + std::to_string(i) + " = a & !b | c;\n";
  e2e::Run plain;
  plain.args = {"in.txt", "out.blif"};
  plain.files = {{"in.txt", text}, {"topent.idx", index}};
  plain.read_back = {"out.blif"};
  const Result expected = run_kestrane(plain);
  ASSERT_EQ(0, expected.status);

  std::string templ = fs::temp_directory_path().string() + "/kestrane-XXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path dir = templ;
  {
    std::FILE* f = std::fopen((dir / "topent.idx").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(index.c_str(), f);
    std::fclose(f);
  }
  ASSERT_EQ(0, ::mkfifo((dir / "in.txt").c_str(), 0644));
  std::string binary = KESTRANE_BINARY;
  pid_t pid = ::fork();
  if (pid == 0) {
    int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || ::dup2(log, 1) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(126);
    char in[] = "in.txt", out[] = "out.blif";
    char* argv[] = {binary.data(), in, out, nullptr};
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int fifo = ::open((dir / "in.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  auto write_part = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      ssize_t n = ::write(fifo, text.data() + from, to - from);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      from += static_cast<std::size_t>(n);
    }
  };
  const std::size_t half = text.size() / 2;
  write_part(0, half);
  ASSERT_EQ(0, ::unlink((dir / "topent.idx").c_str()));
  ASSERT_EQ(0, ::symlink("out.blif", (dir / "topent.idx").c_str()));
  write_part(half, text.size());
  ::close(fifo);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(success_out, read_file((dir / "log").string()));
  EXPECT_TRUE(expected.files.at("out.blif") ==
              read_file((dir / "out.blif").string()))
      << "the header does not come from the index the run began with";
  EXPECT_FALSE(fs::exists(dir / "blif.tmp"));
  fs::remove_all(dir);
}

// An index that is absent or may not be read gives the header from the
// input's name; one that exists but cannot be opened or read fails the run,
// leaving no output that looks whole.
TEST(IndexFailures, AbsentOrForbiddenFallsBackAnyOtherFailureFails) {
  const Result& fallback = clean(source, false);
  // What blif.tmp holds once the input is read: the fallback netlist less
  // its header and end.
  const std::string& netlist = *fallback.files.at("out.blif");
  const std::string header = ".model in\n\n\n", end = "\n.end";
  const std::string source_body = netlist.substr(
      header.size(), netlist.size() - header.size() - end.size());
  const bool mem_readable = ::access("/proc/self/mem", R_OK) == 0;
  const struct {
    const char* what;
    const char* setup;
    bool plain_user;
    int status;
    std::string out;
    std::optional<std::string> output;
    std::optional<std::string> body;
  } cases[] = {
      {"absent", "", false, 0, success_out, fallback.files.at("out.blif"),
       std::nullopt},
      {"a path through a file", "ln -s in.txt/index topent.idx;", false, 0,
       success_out, fallback.files.at("out.blif"), std::nullopt},
      {"not to be read", "chmod 0 topent.idx;", true, 0, success_out,
       fallback.files.at("out.blif"), std::nullopt},
      {"no descriptor left", "printf 'entity top\\n' >topent.idx; ulimit -n 7;",
       false, 1, index_failed, "", ""},
      {"a link to itself", "ln -s topent.idx topent.idx;", false, 1,
       index_failed, "", ""},
      {"a read error", "ln -s /proc/self/mem topent.idx;", false, 1,
       "Skanowanie rozpoczete...\n" + index_failed, "", source_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a read error" && !mem_readable) continue;
    e2e::Run run;
    run.args = {"in.txt", "out.blif"};
    // An earlier run's netlist, which a failed run must not leave looking
    // like its own.
    run.files = {{"in.txt", source}, {"out.blif", ".model old\n\n\n\n.end"}};
    if (std::string(c.what) == "not to be read") {
      run.files["topent.idx"] = "entity top\n";
      if (!as_plain_user(run)) continue;
      if (::geteuid() == 0)
        run.shell_prefix = "chown 65534 . in.txt out.blif; ";
    }
    run.shell_prefix += c.setup;
    run.read_back = {"out.blif", "blif.tmp"};
    Result r = run_kestrane(run);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.output, r.files["out.blif"]);
    EXPECT_EQ(c.body, r.files["blif.tmp"]);
  }
}

// Started with standard input, output or error closed, the run opens
// /dev/null in their place first, so none of its files takes one of those
// numbers: a message never goes into blif.tmp or the output, and every file
// ends as it does with all three open.
TEST(ClosedStandardDescriptors, TheRunsFilesNeverTakeTheirPlace) {
  const char* closings[] = {"0<&-",          "1>&-",      "2>&-",
                            "0<&- 1>&-",     "0<&- 2>&-", "1>&- 2>&-",
                            "0<&- 1>&- 2>&-"};
  e2e::Run success;
  success.args = {"in.txt", "out.blif"};
  success.files = {{"in.txt", source}, {"topent.idx", "entity top\n"}};
  success.read_back = {"out.blif", "blif.tmp", "in.txt", "topent.idx"};
  e2e::Run syntax_error = success;
  syntax_error.files["in.txt"] = broken_source;
  e2e::Run unreadable = success;
  unreadable.args = {"indir", "out.blif"};
  unreadable.directories = {"indir"};
  const struct {
    const char* what;
    const e2e::Run& run;
  } runs[] = {{"success", success},
              {"syntax error", syntax_error},
              {"unreadable input", unreadable}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const Result open = run_kestrane(run.run);
    EXPECT_NE("", open.out + open.err);
    for (const char* closing : closings) {
      SCOPED_TRACE(closing);
      e2e::Run closed = run.run;
      closed.shell_prefix = std::string("exec ") + closing + ";";
      Result r = run_kestrane(closed);
      EXPECT_EQ(open.status, r.status);
      const std::string closes(closing);
      EXPECT_EQ(closes.find("1>&-") == closes.npos ? open.out : "", r.out);
      EXPECT_EQ(closes.find("2>&-") == closes.npos ? open.err : "", r.err);
      EXPECT_EQ(open.files, r.files);
    }
  }
}

// A FIFO would block the first write that does not fit its pipe buffer,
// and with it every later run in the directory.
TEST(HostileBody, FifoDoesNotStopALargeBody) {
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += "y" + std::to_string(i) + " = a & !b | c;\n";
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files = {{"in.txt", text}};
  run.shell_prefix = "mkfifo blif.tmp;";
  run.alarm_seconds = 60;
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(success_out, r.out);
  EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
  ASSERT_TRUE(r.files["out.blif"].has_value());
  EXPECT_GT(r.files["out.blif"]->size(), std::size_t{1} << 20);
}

TEST(HostileBody, ADirectoryNamedBlifTmpIsRefused) {
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files = {{"in.txt", source}};
  run.directories = {"blif.tmp"};
  run.read_back = {"out.blif"};
  Result r = run_kestrane(run);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(create_failed, r.out);
  EXPECT_EQ(std::nullopt, r.files["out.blif"]);
}

// The progress messages would overwrite the netlist, or a log opened for
// appending would lose its head.
TEST(OutputIsStandardOutput, ARegularFileIsRefusedUntouched) {
  const struct {
    const char* redirect;
    const char* before;
    const char* after;
  } cases[] = {
      {"exec >log;", "", "Nie mozna utworzyc pliku wyjsciowego!!!\n"},
      {"printf 'earlier run\\n' >log; exec >>log;", "",
       "earlier run\nNie mozna utworzyc pliku wyjsciowego!!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    e2e::Run run;
    run.args = {"in.txt", "/dev/stdout"};
    run.files = {{"in.txt", source}};
    run.shell_prefix = c.redirect;
    run.read_back = {"log", "blif.tmp"};
    Result r = run_kestrane(run);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.before, r.out);
    EXPECT_EQ(c.after, r.files["log"]);
    EXPECT_EQ("", r.files["blif.tmp"]);
  }
}

TEST(OutputIsStandardOutput, APipeStaysAllowed) {
  e2e::Run run;
  run.args = {"in.txt", "/dev/stdout"};
  run.files = {{"in.txt", source}};
  run.read_back = {"blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(0, r.status);
  // The netlist goes out at once; the messages when the process ends.
  const std::string netlist = *clean(source, false).files.at("out.blif");
  EXPECT_EQ(netlist +
                "Skanowanie rozpoczete...\nPrzeklad zakonczony pomyslnie.\n"
                "Kod wynikowy umieszczono w pliku /dev/stdout\n",
            r.out);
  EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
}

// In a directory that the user cannot write, blif.tmp cannot be replaced:
// an old body of the user's own is emptied and used, anything else refused.
TEST(ReadOnlyDirectory, OnlyAPlainBodyOfTheUsersOwnIsReused) {
  const Result& expected = clean(source, false);
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.directories = {"other"};
  run.files = {{"in.txt", source},
               {"out.blif", ""},
               {"blif.tmp", "old body\n"},
               {"other/victim.txt", victim}};
  if (!as_plain_user(run)) GTEST_SKIP() << "setpriv is needed as root";
  const std::string owner =
      ::geteuid() == 0 ? "chown 65534 blif.tmp out.blif;" : "";
  run.read_back = {"out.blif", "blif.tmp", "other/victim.txt"};

  run.shell_prefix = owner + "chmod 0555 .;";
  Result r = run_kestrane(run);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(expected.out, r.out);
  EXPECT_EQ(expected.files.at("out.blif"), r.files["out.blif"]);
  // It cannot be deleted either: it holds the body.
  ASSERT_TRUE(r.files["blif.tmp"].has_value());
  EXPECT_NE(std::string::npos, r.files["blif.tmp"]->find(".names a b  y"));

  const struct {
    const char* what;
    const char* setup;
  } refused[] = {
      {"symbolic link", "rm blif.tmp; ln -s other/victim.txt blif.tmp;"},
      {"hard link",
       "rm blif.tmp; ln other/victim.txt blif.tmp; chown 65534 blif.tmp "
       "2>/dev/null;"},
      {"another user's file", "chown 0 blif.tmp; chmod 0666 blif.tmp;"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    if (::geteuid() != 0 && std::string(c.what) == "another user's file")
      continue;
    run.shell_prefix = owner + c.setup + " chmod 0555 .;";
    r = run_kestrane(run);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(create_failed, r.out);
    EXPECT_EQ(victim, r.files["other/victim.txt"]);
  }
}

// Without read access to the working directory the run cannot lock it, so
// it refuses rather than share blif.tmp with another run unseen.
TEST(UnlockableDirectory, RunIsRefused) {
  e2e::Run run;
  run.args = {"in.txt", "out.blif"};
  run.files = {{"in.txt", source}};
  run.shell_prefix = "chmod 0333 .;";
  if (!as_plain_user(run)) GTEST_SKIP() << "setpriv is needed as root";
  run.read_back = {"out.blif", "blif.tmp"};
  Result r = run_kestrane(run);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(create_failed, r.out);
  EXPECT_EQ(std::nullopt, r.files["out.blif"]);
  EXPECT_EQ(std::nullopt, r.files["blif.tmp"]);
}

}  // namespace
}  // namespace kestrane::e2e
