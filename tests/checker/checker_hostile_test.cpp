// kestrane-check where a careful designer's CI meets it: limits of the
// process, hostile files and names, and a report that cannot be written.
// The real binary, in a directory of its own, every stream and status
// compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_runner.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

const std::string design = "y = a & b;\n";
const std::string index_ab = "entity in\ninput a, b\noutput y\n";
Run checker_run(std::vector<std::string> args,
                std::map<std::string, std::string> files = {}) {
  Run run;
  run.program = KESTRANE_CHECK_BINARY;
  run.args = std::move(args);
  run.files = std::move(files);
  run.alarm_seconds = 60;
  return run;
}

// A design with findings of several checks and an index.
std::map<std::string, std::string> findings_design() {
  return {{"in.txt",
           "-- flip-flops follow\n--flipflop(C_high,D)\nn = d & clk;\n"
           "q = n | (!clk & q);\ny = a & u;\ny = b;\nw = w;\n"},
          {"topent.idx", "entity in\ninput a, b, d, clk\noutput q, y, v\n"}};
}

// Equations enough for the checker's tables to grow many times.
std::map<std::string, std::string> large_design() {
  std::string text = "-- many equations\n";
  for (int i = 0; text.size() < 300'000; ++i) {
    const std::string n = std::to_string(i);
    text += "y" + n + " = a" + n + " & !b | (c" + n + " | u" + n + ");\n";
  }
  return {{"in.txt", text}, {"topent.idx", "entity in\ninput b\noutput y0\n"}};
}

// A run under the limit that dies from a signal before it has written a
// word died in the dynamic loader, whose need of stack varies with where
// the kernel puts the stack: such a run is started again.
Result run_past_the_loader(const Run& run) {
  Result r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = run_kestrane(run);
    if (r.status < 128 || !r.out.empty() || !r.err.empty()) break;
  }
  return r;
}

std::string nested(int depth) {
  return "y = " + std::string(static_cast<std::size_t>(depth), '(') + "a" +
         std::string(static_cast<std::size_t>(depth), ')') + ";\n";
}

// A loop through every equation.
std::string chain(int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text +=
        "y" + std::to_string(i) + " = y" + std::to_string(i + 1) + " & a;\n";
  return text + "y" + std::to_string(length) + " = y0;\n";
}

// No frame of the checker is large: with a 16 KiB stack each design gives
// the report it gives with the usual one.
TEST(CheckerStack, EveryReportIsTheSameWithA16KiBStack) {
#if defined(KESTRANE_SANITIZED) || defined(KESTRANE_UNOPTIMIZED)
  GTEST_SKIP() << "only an optimized build keeps its frames small";
#endif
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
  } runs[] = {
      {"a clean design",
       {{"in.txt", design}, {"topent.idx", index_ab}},
       {"in.txt"}},
      {"findings of several checks", findings_design(), {"in.txt"}},
      {"as JSON", findings_design(), {"--format=json", "in.txt"}},
      {"a syntax error", {{"in.txt", "y = a &\n  ;\n"}}, {"in.txt"}},
      {"no index and no file", {{"in.txt", design}}, {"in.txt", "missing.txt"}},
      {"deep nesting", {{"in.txt", nested(2000)}}, {"in.txt"}},
      {"a long loop", {{"in.txt", chain(20000)}}, {"in.txt"}},
      {"a large design", large_design(), {"in.txt"}},
  };
  for (const auto& d : runs) {
    SCOPED_TRACE(d.what);
    e2e::Run run = checker_run(d.args, d.files);
    const Result usual = run_kestrane(run);
    ASSERT_NE(-1, usual.status);
    run.shell_prefix = "ulimit -s 16;";
    const Result small = run_past_the_loader(run);
    EXPECT_EQ(usual.status, small.status);
    EXPECT_EQ(usual.out, small.out);
    EXPECT_EQ(usual.err, small.err);
  }
}

// The least address space, in KiB, in which the binary gets as far as its
// usage text: below it the dynamic loader fails before the program starts.
unsigned loadable_limit() {
  unsigned low = 256, high = 1 << 20;
  while (low + 4 < high) {
    const unsigned mid = (low + high) / 2;
    e2e::Run run = checker_run({"--help"});
    run.shell_prefix = "ulimit -v " + std::to_string(mid) + ";";
    if (run_kestrane(run).status == 0)
      high = mid;
    else
      low = mid;
  }
  return high;
}

// Whatever the limit, memory that runs out ends the run with status 2, the
// report found so far and one line on standard error, never an abort; or
// the run gives its whole report. Below the loader's need the program never
// starts and writes nothing.
TEST(CheckerMemory, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  const unsigned start = loadable_limit();
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    unsigned step;  // KiB
    unsigned span;  // KiB above start
  } runs[] = {
      {"findings of several checks", findings_design(), {"in.txt"}, 4, 3 << 10},
      {"the same as JSON",
       findings_design(),
       {"--format=json", "in.txt", "missing.txt"},
       8,
       3 << 10},
      {"a large design", large_design(), {"in.txt"}, 128, 48 << 10},
  };
  for (const auto& d : runs) {
    SCOPED_TRACE(d.what);
    e2e::Run run = checker_run(d.args, d.files);
    const Result whole = run_kestrane(run);
    ASSERT_EQ("", whole.err);
    ASSERT_NE("", whole.out);
    int counts[3] = {};
    for (unsigned kib = start - 64; kib < start + d.span; kib += d.step) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib));
      run.shell_prefix = "ulimit -v " + std::to_string(kib) + ";";
      const Result r = run_kestrane(run);
      if (r.status == 127) {
        ++counts[2];
        EXPECT_EQ("", r.out);
      } else if (r.err.empty()) {
        ++counts[0];
        EXPECT_EQ(whole.status, r.status);
        EXPECT_EQ(whole.out, r.out);
      } else {
        ++counts[1];
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("kestrane-check: out of memory\n", r.err);
        EXPECT_EQ(r.out, whole.out.substr(0, r.out.size()));
      }
      if (testing::Test::HasFailure()) return;
    }
    // The sweep reached both ends: runs out of memory and whole runs.
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[0], 0);
  }
}

const std::string missing_line =
    "missing.txt:1:1: error: cannot open the file: No such file or directory "
    "[unreadable]\n";
const std::string not_regular_line =
    "in.txt:1:1: error: is no regular file [unreadable]\n";
const std::string index_not_regular_line =
    "in.txt:1:1: warning: topent.idx is no regular file: the model has no "
    ".inputs or .outputs, so tools see no ports and may call different "
    "netlists equivalent [no-index]\n";

// "missing.txt" count times: a report larger than a pipe holds.
std::vector<std::string> with_missing(std::vector<std::string> args,
                                      int count) {
  args.insert(args.end(), static_cast<std::size_t>(count), "missing.txt");
  return args;
}

std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A directory of the test's own, for files it holds while the checker runs.
class Directory {
 public:
  Directory() {
    std::string templ = fs::temp_directory_path().string() + "/kc-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
  }
  ~Directory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// The checker started in dir, and looked at while it runs; with
// own_session it leads a new session, with no controlling terminal, as a
// daemon or a CI job does.
class Started {
 public:
  Started(const Directory& dir, const std::vector<std::string>& args,
          bool own_session) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words = {KESTRANE_CHECK_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string where = dir.path().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(where.c_str()) != 0) ::_exit(126);
      if (own_session && ::setsid() < 0) ::_exit(126);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close_range(3, ~0U, 0);
      ::alarm(60);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Started() {
    if (out_ >= 0) finish();
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the report has begun to come, so that what is checked
  // first (the index, the first design) is behind the checker; false if
  // nothing comes within seconds.
  bool wait_for_report() const {
    for (int i = 0; i < 1000; ++i) {
      int pending = 0;
      if (::ioctl(out_, FIONREAD, &pending) == 0 && pending > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  Result finish() {
    Result r;
    r.out = drain(out_);
    r.err = drain(err_);
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// The state letter of a process: 'S' while it sleeps, as in a FIFO's open.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(") ");
  return close == std::string::npos ? '?' : stat[close + 2];
}

// A process that opens fifo to write, which blocks until a reader opens it,
// then writes text: it ends with status 0 if that reader still reads, and
// from SIGPIPE if it has closed the FIFO meanwhile.
pid_t start_writer(const fs::path& fifo, const std::string& text) {
  const std::string path = fifo.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(3);
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  return pid;
}

bool sleeps_soon(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (state_of(pid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Everything a writer puts into the FIFO at path, read as its one reader.
std::string read_fifo(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "<cannot open>";
  std::string text;
  for (int idle = 0; idle < 1000;) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 && !text.empty()) {
      break;  // the writer has closed it
    } else {
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ::close(fd);
  return text;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A FIFO as the design or as topent.idx, with a writer blocked in its open:
// the checker looks at its type without opening it, so the writer stays
// blocked, and the FIFO's own reader later gets every byte from it. Opened
// and closed by the checker, the writer would be released into a FIFO that
// nobody reads, and end from SIGPIPE or lose its text.
TEST(CheckerFifo, AWriterWaitingOnItStaysWaiting) {
  const struct {
    const char* fifo;
    std::string report;
    int status;
  } cases[] = {
      {"in.txt", not_regular_line, 2},
      {"topent.idx", index_not_regular_line, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fifo);
    Directory dir;
    if (std::string(c.fifo) != "in.txt") dir.write("in.txt", design);
    ASSERT_EQ(0, ::mkfifo((dir / c.fifo).c_str(), 0600));
    const pid_t writer = start_writer(dir / c.fifo, index_ab);
    ASSERT_TRUE(sleeps_soon(writer)) << "the writer never blocked";

    Started checker(dir, {"in.txt"}, false);
    const Result r = checker.finish();
    EXPECT_EQ(c.report, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);

    EXPECT_EQ('S', state_of(writer)) << "the writer was released";
    EXPECT_EQ(index_ab, read_fifo(dir / c.fifo));
    EXPECT_EQ(0, wait_status(writer));
  }
}

// A pseudo-terminal's slave as the design or as topent.idx is reported as
// no regular file without being opened: it never becomes the controlling
// terminal of a checker that leads its own session, and its master sees no
// open and close of the slave. Both are looked at while the checker still
// runs, held by a report larger than its pipe.
TEST(CheckerTerminal, IsNeitherOpenedNorMadeTheControllingTerminal) {
  const int count = 5000;
  const struct {
    const char* terminal;
    std::string first;
    int status;
  } cases[] = {
      {"in.txt", not_regular_line, 2},
      {"topent.idx", index_not_regular_line, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    const std::string slave = ::ptsname(master);
    Directory dir;
    if (std::string(c.terminal) != "in.txt") dir.write("in.txt", design);
    fs::create_symlink(slave, dir / c.terminal);

    Started checker(dir, with_missing({"in.txt"}, count), true);
    ASSERT_TRUE(checker.wait_for_report());
    errno = 0;
    EXPECT_EQ(-1, ::tcgetsid(master))
        << "the terminal belongs to the session of the checker, "
        << checker.pid();
    char byte;
    EXPECT_EQ(-1, ::read(master, &byte, 1));
    EXPECT_EQ(EAGAIN, errno) << "the slave was opened and closed";
    const Result r = checker.finish();
    EXPECT_EQ(c.first + repeated(missing_line, count), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);
    ::close(master);
  }
}

// Without /proc a regular file is opened by its path again, and the rest is
// still only looked at: every report is the one with /proc. Needs a mount
// namespace of the test's own.
TEST(CheckerFiles, AreReadTheSameWithoutProc) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime reads /proc";
#endif
  const std::vector<std::string> private_mounts = {
      "unshare", "-m", "sh", "-c", "umount -l /proc && exec \"$0\" \"$@\""};
  e2e::Run probe;
  probe.program = "/bin/true";
  probe.wrapper = private_mounts;
  if (run_kestrane(probe).status != 0)
    GTEST_SKIP() << "no mount namespace of the test's own";
  e2e::Run run = checker_run({"in.txt", "fifo.txt", "dir", "missing.txt"},
                             {{"in.txt", design}, {"topent.idx", index_ab}});
  run.directories = {"dir"};
  run.shell_prefix = "mkfifo fifo.txt;";
  const Result usual = run_kestrane(run);
  EXPECT_EQ(
      "fifo.txt:1:1: error: is no regular file [unreadable]\n"
      "dir:1:1: error: is a directory, not a design [unreadable]\n" +
          missing_line,
      usual.out);
  run.wrapper = private_mounts;
  const Result without = run_kestrane(run);
  EXPECT_EQ(usual.out, without.out);
  EXPECT_EQ(usual.err, without.err);
  EXPECT_EQ(usual.status, without.status);
}

}  // namespace
}  // namespace kestrane::e2e
