// Fuzzes one whole translation. The input is the source text, optionally
// followed by index_marker and the text of topent.idx. Each input runs in
// the same private working directory; what the run leaves there is checked
// against the outcomes a run may have, and anything else aborts. Each input
// is then translated again behind blanks that put a refill of the scanner's
// buffer inside it, cut into pieces on four threads, and, when it holds no
// carriage return, with every line feed of the source and the index stored
// as carriage return plus line feed: the result must not change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/pieces.h"
#include "netlist/action_queue.h"
#include "netlist/output_stream.h"

namespace {

constexpr std::string_view index_marker = "\n%%topent.idx\n";

// An index such as "input [0:2000000000] x" asks for gigabytes of output.
// The translation's own writes fail (EFBIG) past this size and the run must
// say so; it also sends more inputs down the paths of a failed write.
// libFuzzer's logs, corpus and merge files are not limited.
constexpr std::int64_t file_size_limit = std::int64_t{256} << 10;

// The scanner's first read takes this many bytes.
constexpr std::size_t refill_block = 8192;
unsigned (*const default_usable_cores)() = kestrane::ActionQueue::usable_cores;
unsigned four_cores() { return 4; }

constexpr std::string_view started = "Skanowanie rozpoczete...\n";
constexpr std::string_view succeeded =
    "Przeklad zakonczony pomyslnie.\n"
    "Kod wynikowy umieszczono w pliku out.blif\n";
constexpr std::string_view parse_failed =
    "Przeklad przerwany z powodu bledu.\n";
constexpr std::string_view write_failed =
    "Nie mozna zapisac pliku wyjsciowego!!!\n";

int home_dir = -1;  // where libFuzzer was started: artifacts go there
int work_dir = -1;  // where every translation runs
std::string work_path;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_translate: %s\n", what);
  std::abort();
}

void write_file(const char* path, std::string_view text) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create an input file");
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) fail("cannot write an input file");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The whole file; empty when there is none.
std::string read_file(const char* path) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

void remove_work_dir() {
  if (work_dir < 0) return;
  for (const char* name :
       {"in.txt", "topent.idx", "out.blif", "blif.tmp", "stdout.txt"})
    ::unlinkat(work_dir, name, 0);
  ::rmdir(work_path.c_str());
}

// What one run gave and left behind.
struct Outcome {
  int status = 0;
  std::string messages;  // standard output
  std::string output;    // out.blif
  bool body_left = false;
  std::string body;  // blif.tmp
  bool operator==(const Outcome&) const = default;
};

Outcome translate(std::string_view source, std::string_view index,
                  bool with_index) {
  write_file("in.txt", source);
  if (with_index)
    write_file("topent.idx", index);
  else
    ::unlink("topent.idx");
  ::unlink("out.blif");
  ::unlink("blif.tmp");
  std::fflush(stdout);
  if (::ftruncate(1, 0) != 0 || ::lseek(1, 0, SEEK_SET) != 0)
    fail("cannot empty standard output");

  char program[] = "kestrane", input[] = "in.txt", output[] = "out.blif";
  char* argv[] = {program, input, output, nullptr};
  Outcome o;
  o.status = kestrane::run_translator(3, argv);
  std::fflush(stdout);
  o.messages = read_file("stdout.txt");
  o.output = read_file("out.blif");
  o.body_left = exists("blif.tmp");
  o.body = read_file("blif.tmp");
  return o;
}

// The text with every line feed stored as carriage return plus line feed.
std::string stored(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Checks an outcome against those a run may have.
void check(const Outcome& o) {
  // Characters echoed from an index list come before the messages, so only
  // the head and the tail of standard output are fixed.
  std::string_view messages(o.messages);
  if (messages.substr(0, started.size()) != started)
    fail("standard output does not start the scan");
  if (o.status == 0) {
    if (!ends_with(messages, succeeded)) fail("success without its message");
    if (o.body_left) fail("blif.tmp left after success");
    if (!ends_with(o.output, "\n.end")) fail("output does not end with .end");
  } else if (o.status == 1) {
    if (!o.body_left) fail("blif.tmp gone after a failure");
    if (ends_with(messages, parse_failed)) {
      std::string_view report = messages;
      report.remove_suffix(parse_failed.size());
      if (report.rfind("Error in line ") == std::string_view::npos ||
          !ends_with(report, "!!!\n"))
        fail("a syntax error without its line");
      if (!o.output.empty()) fail("output written after an error");
    } else if (ends_with(messages, write_failed)) {
      if (ends_with(o.output, "\n.end"))
        fail("a failed output ends like a complete one");
    } else {
      fail("failure without its message");
    }
  } else {
    fail("exit status other than 0 or 1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  home_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base && *base ? base : "/tmp") + "/kestrane-fuzz-XXXXXX";
  if (!::mkdtemp(templ.data())) fail("mkdtemp failed");
  work_path = templ;
  work_dir = ::open(work_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_dir < 0 || work_dir < 0) fail("cannot open the directories");
  std::atexit(remove_work_dir);

  // The translator's messages go to a file that each run empties; the
  // sanitizers and libFuzzer keep standard error.
  std::string out_path = work_path + "/stdout.txt";
  int out = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::dup2(out, 1) < 0) fail("cannot redirect standard output");
  ::close(out);

  kestrane::file_size_cap = file_size_limit;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (::fchdir(work_dir) != 0) fail("cannot enter the working directory");

  std::size_t marker = input.find(index_marker);
  std::string_view source = input.substr(0, marker);
  std::string_view index;
  if (marker != std::string_view::npos)
    index = input.substr(marker + index_marker.size());
  Outcome alone = translate(source, index, marker != std::string_view::npos);
  check(alone);

  // Blanks before the first token change nothing, but they move the end of
  // the scanner's first read (refill_block bytes) to a byte of the source
  // that depends on the input.
  std::size_t at = std::hash<std::string_view>{}(input) % (source.size() + 1);
  std::string padded(refill_block - std::min(at, refill_block), ' ');
  padded += source;
  // Cut into pieces a few bytes apart on four threads, which must change
  // nothing either.
  const std::uint64_t default_piece_size = kestrane::piece_size;
  kestrane::piece_size = 1 + at % 97;
  kestrane::ActionQueue::usable_cores = four_cores;
  const Outcome shifted =
      translate(padded, index, marker != std::string_view::npos);
  kestrane::ActionQueue::usable_cores = default_usable_cores;
  kestrane::piece_size = default_piece_size;
  if (shifted != alone)
    fail(
        "blanks before the source or pieces on several threads changed the "
        "translation");

  // Carriage return plus line feed reads as a line feed alone.
  if (input.find('\r') == std::string_view::npos) {
    const Outcome as_stored = translate(stored(source), stored(index),
                                        marker != std::string_view::npos);
    if (as_stored != alone)
      fail(
          "line ends stored as carriage return plus line feed changed the "
          "translation");
  }

  if (::fchdir(home_dir) != 0) fail("cannot leave the working directory");
  return 0;
}
