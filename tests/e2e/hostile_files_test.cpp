// Working directories set up against the run: links, FIFOs and files with
// two names where blif.tmp goes, an output that is standard output, a
// directory that cannot be read, and memory that runs out. The run changes
// nothing it does not own and never hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

const std::string source = "-- two covers\ny = a & !b;\nz = !(a | b);\n";
const std::string broken_source = "-- cut short\ny = a & !b;\nz = ;\n";
const std::string victim = "precious bytes\n";
const std::string create_failed = "Nie mozna utworzyc pliku wyjsciowego!!!\n";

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

// Runs the test's runs as another user when it is root, to whom directory
// modes mean nothing; false when that cannot be done.
bool as_plain_user(e2e::Run& run) {
  if (::geteuid() != 0) return true;
  if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
  run.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return true;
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
