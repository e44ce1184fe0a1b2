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
// starts and writes nothing. The limits step by coarse times the finest
// step of each run.
void no_limit_aborts_the_run(unsigned coarse) {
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
    for (unsigned kib = start - 64; kib < start + d.span;
         kib += d.step * coarse) {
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

TEST(CheckerMemory, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  no_limit_aborts_the_run(8);
}

// Memory follows what a design names, not its bytes: 32 MiB of zero bytes
// and 8 MB of names each used once give, within 128 MiB of address space,
// the report they give without a limit. Memory that grew with the bytes
// needed some 2 GB and 220 MB for them.
TEST(CheckerMemory, FollowsTheNamesNotTheBytes) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  std::string fresh;
  for (int i = 0; fresh.size() < 8'000'000; ++i) {
    const std::string n = std::to_string(i);
    fresh += "n" + n + " = m" + n + " & !k" + n + " | j" + n + ";\n";
  }
  const std::string designs[] = {std::string(32u << 20, '\0'), fresh};
  for (const std::string& text : designs) {
    e2e::Run run = checker_run({"in.txt"}, {{"in.txt", text}});
    const Result whole = run_kestrane(run);
    ASSERT_EQ("", whole.err);
    run.shell_prefix = "ulimit -v 131072;";
    const Result limited = run_kestrane(run);
    EXPECT_EQ("", limited.err);
    EXPECT_EQ(whole.out, limited.out);
    EXPECT_EQ(whole.status, limited.status);
  }
}

TEST(CheckerMemoryDeep, NoAddressSpaceLimitAbortsTheRun) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
  no_limit_aborts_the_run(1);
}

const std::string missing_line =
    "missing.txt:1:1: error: cannot open the file: No such file or directory "
    "[unreadable]\n";
const std::string not_regular_line =
    "in.txt:1:1: error: is no regular file [unreadable]\n";
const std::string index_fifo_line =
    "topent.idx:1:1: warning: topent.idx is a FIFO, which the checker does "
    "not open: the translator waits for a writer before it reads the "
    "design, and takes its header from what is written [unopened-index]\n";
const std::string index_device_line =
    "topent.idx:1:1: warning: topent.idx is a device, which the checker does "
    "not open: the translator takes its header from what it reads there "
    "[unopened-index]\n";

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
      {"topent.idx", index_fifo_line, 1},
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
      {"topent.idx", index_device_line, 2},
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

// A strict reader of one JSON text: RFC 8259's grammar, UTF-8 as RFC 3629
// has it (no overlong form, surrogate or code point above U+10FFFF), and no
// \u escape of a lone surrogate. Gives each member of the top object with
// its string value decoded (a number or literal as written), or nullopt;
// a finding nests no object or array.
class StrictJson {
 public:
  static std::optional<std::map<std::string, std::string>> object(
      const std::string& text) {
    StrictJson json(text);
    std::map<std::string, std::string> members;
    json.blank();
    if (!json.eat('{')) return std::nullopt;
    json.blank();
    if (!json.eat('}')) {
      do {
        json.blank();
        std::string key, value;
        if (!json.string(key)) return std::nullopt;
        json.blank();
        if (!json.eat(':')) return std::nullopt;
        json.blank();
        if (!json.value(value) || members.count(key)) return std::nullopt;
        members[key] = value;
        json.blank();
      } while (json.eat(','));
      if (!json.eat('}')) return std::nullopt;
    }
    json.blank();
    if (json.at_ != text.size()) return std::nullopt;
    return members;
  }

 private:
  explicit StrictJson(const std::string& text) : text_(text) {}

  int peek() const {
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1;
  }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void blank() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
      ++at_;
  }
  bool value(std::string& out) {
    if (peek() == '"') return string(out);
    const std::size_t from = at_;
    for (const char* word : {"true", "false", "null"}) {
      if (text_.compare(at_, std::string(word).size(), word) == 0) {
        at_ += std::string(word).size();
        out = word;
        return true;
      }
    }
    eat('-');
    if (eat('0')) {
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++at_;
    } else {
      return false;
    }
    if (eat('.')) {
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    out = text_.substr(from, at_ - from);
    return true;
  }
  bool hex4(unsigned& code) {
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = peek();
      ++at_;
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  static void put_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // One well-formed UTF-8 character of two to four bytes, copied to out.
  bool utf8(std::string& out) {
    const int c = peek();
    int n = 0;
    int low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    const auto length = static_cast<std::size_t>(n);
    for (std::size_t k = 1; k < length; ++k) {
      const int b = at_ + k < text_.size()
                        ? static_cast<unsigned char>(text_[at_ + k])
                        : -1;
      if (k == 1 ? b < low || b > high : (b & 0xC0) != 0x80) return false;
    }
    out.append(text_, at_, length);
    at_ += length;
    return true;
  }
  bool string(std::string& out) {
    out.clear();
    if (!eat('"')) return false;
    for (;;) {
      const int c = peek();
      if (c < 0) return false;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const int e = peek();
      ++at_;
      const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
      if (const auto k = simple.find(static_cast<char>(e));
          e > 0 && k != std::string::npos) {
        out += meant[k];
        continue;
      }
      unsigned code;
      if (e != 'u' || !hex4(code)) return false;
      if (code >= 0xDC00 && code <= 0xDFFF) return false;
      if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low;
        if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 ||
            low > 0xDFFF)
          return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      put_utf8(out, code);
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos;
       from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size()) lines.push_back(text.substr(from) + "<no line end>");
  return lines;
}

// Every line of a JSON report is one object that a strict reader takes.
void expect_strict_json_lines(const std::string& report) {
  ASSERT_FALSE(report.empty());
  for (const std::string& line : lines_of(report))
    EXPECT_TRUE(StrictJson::object(line).has_value()) << line;
}

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD, decoded

// Names with bytes that are no UTF-8, given as designs that do not exist:
// each byte outside a well-formed character is written \ufffd, which any
// reader takes, and all else is kept. Line separators and control bytes are
// escaped. The name is read back as the file field, decoded.
TEST(CheckerJson, EveryLineIsStrictUtf8Json) {
  const struct {
    const char* what;
    std::string name;
    std::string written;  // in the report's file field
    std::string decoded;
  } names[] = {
      {"a surrogate", "d\xED\xA0\x80.txt", "d\\ufffd\\ufffd\\ufffd.txt",
       "d" + replacement + replacement + replacement + ".txt"},
      {"an overlong slash of two bytes", "e\xC0\xAF.txt", "e\\ufffd\\ufffd.txt",
       "e" + replacement + replacement + ".txt"},
      {"an overlong of three bytes", "e\xE0\x80\xAF.txt",
       "e\\ufffd\\ufffd\\ufffd.txt",
       "e" + replacement + replacement + replacement + ".txt"},
      {"an overlong of four bytes", "e\xF0\x80\x80\xAF",
       "e\\ufffd\\ufffd\\ufffd\\ufffd",
       "e" + replacement + replacement + replacement + replacement},
      {"a code point above U+10FFFF", "f\xF4\x90\x80\x80",
       "f\\ufffd\\ufffd\\ufffd\\ufffd",
       "f" + replacement + replacement + replacement + replacement},
      {"bytes that begin nothing", "g\xFF\xFE\xF8.txt",
       "g\\ufffd\\ufffd\\ufffd.txt",
       "g" + replacement + replacement + replacement + ".txt"},
      {"a lone continuation byte", "h\x80.txt", "h\\ufffd.txt",
       "h" + replacement + ".txt"},
      {"a character cut short at the end", "i\xE2\x82", "i\\ufffd\\ufffd",
       "i" + replacement + replacement},
      {"well-formed characters up to U+10FFFF",
       "j\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",
       "j\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",
       "j\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF"},
      {"line separators", "k\xE2\x80\xA8\xE2\x80\xA9\xC2\x85",
       "k\\u2028\\u2029\\u0085", "k\xE2\x80\xA8\xE2\x80\xA9\xC2\x85"},
      {"control bytes, a quote and a backslash", "l\n\t\x1b\x7f\"\\",
       "l\\u000a\\u0009\\u001b\\u007f\\\"\\\\", "l\n\t\x1b\x7f\"\\"},
  };
  std::vector<std::string> args = {"--format=json"};
  std::string expected;
  for (const auto& n : names) {
    args.push_back(n.name);
    expected += "{\"file\":\"" + n.written +
                "\",\"line\":1,\"column\":1,\"severity\":\"error\","
                "\"message\":\"cannot open the file: No such file or "
                "directory\",\"check\":\"unreadable\"}\n";
  }
  const Result r = run_kestrane(checker_run(args, {{"topent.idx", index_ab}}));
  EXPECT_EQ(expected, r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(2, r.status);
  expect_strict_json_lines(r.out);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(std::size(names), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(names[i].what);
    const auto members = StrictJson::object(lines[i]);
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ(names[i].decoded, members->at("file"));
  }
}

// The name of a design that exists also goes into messages, such as the
// index's, whatever their words: there too the bytes that are no UTF-8
// become U+FFFD.
TEST(CheckerJson, NamesInMessagesAreStrictUtf8Json) {
  const std::string stem = "m\xED\xB2\x80\xC0\xAF\xF4\x90\x80\x80";
  const std::string decoded = "m" + repeated(replacement, 3) +
                              repeated(replacement, 2) +
                              repeated(replacement, 4);
  const Result r = run_kestrane(
      checker_run({"--format=json", stem + ".txt"},
                  {{stem + ".txt", design}, {"topent.idx", index_ab}}));
  EXPECT_EQ("", r.err);
  expect_strict_json_lines(r.out);
  bool named = false;
  for (const std::string& line : lines_of(r.out)) {
    const auto members = StrictJson::object(line);
    if (members && members->at("message").find(decoded) != std::string::npos)
      named = true;
  }
  EXPECT_TRUE(named) << r.out;
}

// A line feed in a file name must not end a finding's line and forge
// another, nor may any control byte reach the terminal: in the file field
// they are written \xHH, as in the messages.
TEST(CheckerText, NoFileNameForgesAFindingLine) {
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } names[] = {
      {"line feeds around a forged finding",
       "x\nforged.txt:9:9: error: forged [syntax]\ny.txt",
       "x\\x0aforged.txt:9:9: error: forged [syntax]\\x0ay.txt"},
      {"a carriage return", "a\rb.txt", "a\\x0db.txt"},
      {"a terminal's escape sequence", "c\x1b[2Kd.txt", "c\\x1b[2Kd.txt"},
      {"a tab and a delete", "e\tf\x7f.txt", "e\\x09f\\x7f.txt"},
  };
  std::vector<std::string> args;
  std::string expected;
  for (const auto& n : names) {
    args.push_back(n.name);
    expected += n.shown +
                ":1:1: error: cannot open the file: No such file or directory "
                "[unreadable]\n";
  }
  const Result r = run_kestrane(checker_run(args, {{"topent.idx", index_ab}}));
  EXPECT_EQ(expected, r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(std::size(names), lines_of(r.out).size());
}

// A report that cannot be written is a failed run, said on standard error:
// a full device, a closed standard output, a file-size limit, and a closed
// pipe, whose SIGPIPE is ignored so that the failed write is reported like
// any other. The report is larger than a pipe holds, so that the reader of
// a pipe is gone before the report is all written.
TEST(CheckerReport, ThatCannotBeWrittenIsSaidWithStatus2) {
  const int count = 5000;
  const std::vector<std::string> args = with_missing({}, count);
  const std::string whole = repeated(missing_line, count);
  const std::string cannot = "kestrane-check: cannot write the report: ";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string prefix;
    int status;
    std::string out;
    std::string err;
    bool report_is_a_prefix = false;  // of the whole report, in "report"
  } cases[] = {
      {"a full device", args, "exec >/dev/full;", 2, "",
       cannot + "No space left on device\n"},
      {"the usage on a full device",
       {"--help"},
       "exec >/dev/full;",
       2,
       "",
       cannot + "No space left on device\n"},
      {"a closed standard output", args, "exec >&-;", 2, "",
       cannot + "Bad file descriptor\n"},
      {"a file-size limit", args, "ulimit -f 4; exec >report;", 2, "",
       cannot + "File too large\n", true},
      {"a pipe read by head -n 1", args,
       "{ \"$@\"; echo \"status $?\" >&2; } | head -n 1; exit;", 0,
       missing_line, cannot + "Broken pipe\nstatus 2\n"},
      {"a pipe whose reader reads nothing and ends", args,
       "{ \"$@\"; echo \"status $?\" >&2; } | exec 0<&-; exit;", 0, "",
       cannot + "Broken pipe\nstatus 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Run run = checker_run(c.args);
    run.shell_prefix = c.prefix;
    run.read_back = {"report"};
    const Result r = run_kestrane(run);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    if (c.report_is_a_prefix) {
      ASSERT_TRUE(r.files.at("report").has_value());
      const std::string& written = *r.files.at("report");
      EXPECT_LT(0u, written.size());
      EXPECT_GT(whole.size(), written.size());
      EXPECT_EQ(written, whole.substr(0, written.size()));
    }
  }
}

}  // namespace
}  // namespace kestrane::e2e
