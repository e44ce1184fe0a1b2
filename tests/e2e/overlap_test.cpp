// Runs started at once in one working directory share blif.tmp; they take
// turns, so each gives exactly what it gives alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int max_runs = 8;
constexpr std::size_t input_size = 2 << 20;  // long enough to overlap

std::string input_name(int k) { return "in" + std::to_string(k) + ".txt"; }
std::string output_name(int k) { return "out" + std::to_string(k) + ".blif"; }

// Equations, a storage element and comments, with names of run k: the
// outputs of two runs differ everywhere. Runs from max_runs on are broken:
// a syntax error at their very end leaves a full blif.tmp behind.
std::string make_input(int k) {
  std::string r = std::to_string(k);
  std::string text = "--latch(C_low,D)\nx1 = d & !clk" + r +
                     ";\nx2 = !d & !clk" + r + ";\nq = x1 | (!x2 & q);\n";
  for (int i = 0; text.size() < input_size; ++i) {
    std::string n = std::to_string(i);
    text += "y" + r + "_" + n + " = a" + n + " & !b" + r + " | (c" + n + " | " +
            (i % 2 ? "1" : "0") + ");\n";
    if (i % 1000 == 0) text += "-- run " + r + " part " + n + "\n";
  }
  if (k >= max_runs) text += "broken = ;\n";
  return text;
}

// What a run gives: its status, its messages and its output.
struct Outcome {
  int status = -1;
  std::string messages;
  std::string output;
};

void write_file(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
  std::fclose(f);
}

class Overlap : public testing::Test {
 protected:
  // Input k, and what it gives alone in a directory of its own.
  static const std::string& input(int k) {
    if (!inputs_.count(k)) inputs_[k] = make_input(k);
    return inputs_[k];
  }
  static const Outcome& alone(int k) {
    if (!alone_.count(k)) {
      e2e::Run run;
      run.args = {input_name(k), output_name(k)};
      run.files[input_name(k)] = input(k);
      run.read_back = {output_name(k)};
      Result r = run_kestrane(run);
      EXPECT_EQ(k < max_runs ? 0 : 1, r.status) << r.out;
      alone_[k] = {r.status, r.out, r.files[output_name(k)].value_or("")};
    }
    return alone_[k];
  }

  void SetUp() override {
    std::string templ =
        fs::temp_directory_path().string() + "/kestrane-overlap-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts run k in the shared directory; it waits until start_fd reaches
  // its end, so that all runs begin together.
  // It runs in subdir of the shared directory and writes output, if given.
  pid_t spawn(int k, int start_fd, int other_end,
              const std::string& subdir = "", const std::string& output = "") {
    std::string binary = KESTRANE_BINARY;
    std::string in = input_name(k);
    std::string out = output.empty() ? output_name(k) : output;
    std::string log = (dir_ / ("stdout" + std::to_string(k))).string();
    std::string dir = (dir_ / subdir).string();
    char* argv[] = {binary.data(), in.data(), out.data(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
      if (other_end >= 0) ::close(other_end);
      char byte;
      if (start_fd >= 0)
        while (::read(start_fd, &byte, 1) > 0) {
        }
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(dir.c_str()) != 0)
        ::_exit(126);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    return pid;
  }

  // Waits for run k and checks it did what it does alone.
  void expect_alone_result(int k, pid_t pid) {
    SCOPED_TRACE("run " + std::to_string(k));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    const Outcome& expected = alone(k);
    EXPECT_EQ(expected.status, WEXITSTATUS(status));
    EXPECT_EQ(expected.messages,
              read_file((dir_ / ("stdout" + std::to_string(k)))));
    std::string out = read_file(dir_ / output_name(k));
    EXPECT_EQ(expected.output.size(), out.size());
    EXPECT_TRUE(expected.output == out)
        << "the output differs from a lone run's";
  }

  // Starts the runs together and checks each.
  void run_together(const std::vector<int>& runs) {
    for (int k : runs) write_file(dir_ / input_name(k), input(k));
    int start[2];
    ASSERT_EQ(0, ::pipe(start));
    std::vector<pid_t> pids;
    for (int k : runs) pids.push_back(spawn(k, start[0], start[1]));
    ::close(start[0]);
    ::close(start[1]);  // every run starts now
    for (std::size_t i = 0; i < runs.size(); ++i)
      expect_alone_result(runs[i], pids[i]);
  }

  // Starts runs 0 and 1 together in the folders a and b, both writing
  // ../shared.blif, and checks that each succeeds.
  void run_two_writing_shared() {
    int start[2];
    ASSERT_EQ(0, ::pipe(start));
    pid_t first = spawn(0, start[0], start[1], "a", "../shared.blif");
    pid_t second = spawn(1, start[0], start[1], "b", "../shared.blif");
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : {first, second}) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << read_file(dir_ / "stdout0") << read_file(dir_ / "stdout1");
    }
  }

  bool exists(const std::string& name) { return fs::exists(dir_ / name); }

  static std::map<int, std::string> inputs_;
  static std::map<int, Outcome> alone_;
  fs::path dir_;
};

std::map<int, std::string> Overlap::inputs_;
std::map<int, Outcome> Overlap::alone_;

TEST_F(Overlap, RunsStartedTogetherInOneDirectory) {
  for (int runs : {2, 4, 8}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    std::vector<int> all;
    for (int k = 0; k < runs; ++k) all.push_back(k);
    run_together(all);
    EXPECT_FALSE(exists("blif.tmp"));
    for (int k : all) fs::remove(dir_ / output_name(k));
  }
}

TEST_F(Overlap, FailedRunsAmongThemLeaveTheOthersWhole) {
  // Whichever run comes last decides whether blif.tmp stays, so only the
  // outcome of each run is fixed.
  run_together({0, max_runs + 1, 2, max_runs + 3});
}

TEST_F(Overlap, RunWaitsWhileTheDirectoryIsLocked) {
  write_file(dir_ / input_name(0), input(0));
  int lock = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  pid_t pid = spawn(0, -1, -1);
  // Whatever the timing, a run that waits has touched nothing yet.
  ::usleep(300'000);
  int status;
  if (::waitpid(pid, &status, WNOHANG) != 0) {
    ::close(lock);
    FAIL() << "the run ended without waiting for the lock";
  }
  EXPECT_FALSE(exists("blif.tmp"));
  EXPECT_FALSE(exists(output_name(0)));
  ::close(lock);
  expect_alone_result(0, pid);
  EXPECT_FALSE(exists("blif.tmp"));
}

// Runs in two directories that write one output take turns with it too:
// the file at the end is one whole netlist, never one spliced from both.
TEST_F(Overlap, RunsInTwoDirectoriesWritingOneOutput) {
  // Of two sizes, so that a longer netlist overwritten by a shorter one
  // would show its tail.
  std::string longer = input(1);
  for (int i = 0; i < 200; ++i) longer += "-- a longer netlist\n";
  const std::string texts[] = {input(0), longer};
  std::string whole[2];
  for (int k = 0; k < 2; ++k) {
    e2e::Run run;
    run.args = {input_name(k), "out.blif"};
    run.files[input_name(k)] = texts[k];
    run.read_back = {"out.blif"};
    whole[k] = run_kestrane(run).files["out.blif"].value_or("");
  }
  ASSERT_NE(whole[0].size(), whole[1].size());
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  write_file(dir_ / "a" / input_name(0), texts[0]);
  write_file(dir_ / "b" / input_name(1), texts[1]);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    run_two_writing_shared();
    std::string out = read_file(dir_ / "shared.blif");
    EXPECT_TRUE(out == whole[0] || out == whole[1])
        << "the output is neither run's whole netlist (" << out.size()
        << " bytes)";
    fs::remove(dir_ / "shared.blif");
  }
}

// Runs in two directories that write one FIFO take turns with it as with a
// file: its reader gets one whole netlist and then the other, never the two
// spliced. The test holds a writer of its own open, so that the reader sees
// the end only after both runs, whichever order they take.
TEST_F(Overlap, RunsInTwoDirectoriesWritingOneFifo) {
  const std::string whole[] = {alone(0).output, alone(1).output};
  ASSERT_FALSE(whole[0].empty());
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  write_file(dir_ / "a" / input_name(0), input(0));
  write_file(dir_ / "b" / input_name(1), input(1));
  const fs::path fifo = dir_ / "shared.blif";
  const fs::path received = dir_ / "received";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    pid_t reader = ::fork();
    if (reader == 0) {
      int in = ::open(fifo.c_str(), O_RDONLY);
      int out = ::open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) ::_exit(126);
      char buffer[4096];
      for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || ::write(out, buffer, static_cast<std::size_t>(n)) != n)
          ::_exit(125);
      }
      ::_exit(0);
    }
    // Waits for the reader to open its end.
    int keep = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    run_two_writing_shared();
    ::close(keep);
    int status = 0;
    while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string got = read_file(received);
    EXPECT_TRUE(got == whole[0] + whole[1] || got == whole[1] + whole[0])
        << "the reader did not get the two netlists one after the other ("
        << got.size() << " bytes of " << whole[0].size() + whole[1].size()
        << ")";
  }
}

// A run that waits for the output's lock has not emptied it yet.
TEST_F(Overlap, RunWaitsWhileTheOutputIsLocked) {
  fs::create_directories(dir_ / "a");
  write_file(dir_ / "a" / input_name(0), input(0));
  write_file(dir_ / "shared.blif", "held by another run\n");
  int lock = ::open((dir_ / "shared.blif").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  pid_t pid = spawn(0, -1, -1, "a", "../shared.blif");
  ::usleep(300'000);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != 0) {
    ::close(lock);
    FAIL() << "the run ended without waiting for the output's lock";
  }
  EXPECT_EQ("held by another run\n", read_file(dir_ / "shared.blif"));
  ::close(lock);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(alone(0).output == read_file(dir_ / "shared.blif"));
}

}  // namespace
}  // namespace kestrane::e2e
