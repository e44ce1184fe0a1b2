// A translation cut into pieces on several threads against the same
// translation on one: every byte of every file and stream, and the status,
// for pieces cut a few bytes apart, so that every kind of statement, error
// and scanner state meets a cut.

#include "driver/pieces.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "e2e_runner.h"
#include "gtest/gtest.h"
#include "language/storage_kinds.h"
#include "netlist/action_queue.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // all the directory holds

  bool operator==(const Outcome&) const = default;
};

unsigned cores_given = 1;
unsigned given_cores() { return cores_given; }

// Pieces from this offset on fail as if memory had run out.
std::uint64_t failing_from = UINT64_MAX;
void fail_late_pieces(std::uint64_t start) {
  if (start >= failing_from) throw std::bad_alloc();
}

std::string read_all(const fs::path& path) {
  return e2e::read_file(path.string());
}

// Runs the translator in a child process in a fresh directory holding
// files, with `cores` usable cores and pieces near `piece` bytes apart.
// How far the child's peak resident set rose past this process's, in KiB,
// in the last translate(): a child starts with its parent's pages.
long last_peak_kib = 0;

long resident_kib() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

Outcome translate(const std::map<std::string, std::string>& files,
                  unsigned cores, std::uint64_t piece, bool stream = false) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kestrane-pieces-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  pid_t writer = -1;
  for (const auto& [name, text] : files) {
    if (stream && name == "in.txt") {
      // The input through a FIFO, which a second process fills.
      ::mkfifo((dir / name).c_str(), 0600);
      std::fflush(nullptr);
      writer = ::fork();
      if (writer == 0) {
        const int fd = ::open((dir / name).c_str(), O_WRONLY);
        for (std::size_t at = 0; at < text.size();) {
          const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
          if (n <= 0) ::_exit(1);
          at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
      }
      continue;
    }
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::fflush(nullptr);
  const long parent_kib = resident_kib();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(100);
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out);
    ::close(err);
    cores_given = cores;
    ActionQueue::usable_cores = given_cores;
    before_piece = fail_late_pieces;
    piece_size = piece;
    char program[] = "kestrane", input[] = "in.txt", output[] = "out.blif";
    char* argv[] = {program, input, output, nullptr};
    std::exit(run_translator(3, argv));
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  last_peak_kib = usage.ru_maxrss - parent_kib;
  if (writer > 0) ::waitpid(writer, nullptr, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = read_all(dir / ".out");
  o.err = read_all(dir / ".err");
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == ".out" || name == ".err") continue;
    if (stream && name == "in.txt") continue;
    o.files[name] = entry.is_regular_file() ? read_all(entry.path()) : "?";
  }
  fs::remove_all(dir);
  return o;
}

std::string shown(const Outcome& o) {
  std::string s = "status " + std::to_string(o.status) + "\nout:\n" + o.out +
                  "\nerr:\n" + o.err + "\n";
  for (const auto& [name, text] : o.files)
    s += "--- " + name + " (" + std::to_string(text.size()) + " bytes)\n" +
         text.substr(0, 2000) + "\n";
  return s;
}

// The outcome on one thread, then on four with pieces of each size.
void expect_same_in_pieces(const std::map<std::string, std::string>& files,
                           const std::string& label) {
  const Outcome one = translate(files, 1, piece_size);
  for (std::uint64_t piece : {1, 7, 16, 40, 100, 333}) {
    const Outcome cut = translate(files, 4, piece);
    EXPECT_EQ(cut, one) << label << ", pieces of " << piece << " bytes\n"
                        << "one thread:\n"
                        << shown(one) << "in pieces:\n"
                        << shown(cut);
    if (cut != one) return;
  }
}

void expect_same_in_pieces(const std::string& design,
                           const std::string& label) {
  expect_same_in_pieces({{"in.txt", design}}, label);
}

// Texts that put a cut in each state the scanner and the parse can be in
// between two lines.
TEST(Pieces, EachKindOfStatementAndStateAtACut) {
  const std::string equations =
      "a = b & c | !d;\nx = (a | 0) & !(b | 1) & ((c));\n"
      "y = 1;\nz = !(!(!(a & b)));\n";
  const std::string cases[] = {
      equations + equations + equations,
      "-- a comment\n" + equations + "-- another\n--equals for outputs\n" +
          equations + "--equals for states\n" + equations,
      // A skipped section over several lines, and one never closed.
      equations + "--equals for outputs\nq = ;\n(((\n--equals for states\n" +
          equations,
      equations + "--equals for outputs\nq = ;\n" + equations,
      // Extended names over line ends and index lists.
      "\\a\nb\\ = c;\n" + equations + "x(1,\n2) = y(t) & \\p\nq\\(3);\n" +
          equations,
      // Characters no rule takes, echoed.
      "x = a( 1 ,  2 ) & b;\n" + equations + "y = c(  3) ;\n" + equations,
      // CR LF, a lone CR, a zero byte, a byte 26 that ends the text.
      "a = b;\r\nc = d\r\n& e;\r\n" + equations + "f = g;\r\n",
      equations + "a = b;\rc = d;\n" + equations,
      equations + std::string("a = b;\n\0c = d;\n", 15) + equations,
      equations + "a = b;\n\x1a" + "c = d;\n" + equations,
      // Syntax errors in the middle and at the end, and the stack limit.
      equations + "a = b c;\n" + equations,
      equations + equations + "a = (b;\n",
      equations + "a = " + std::string(6000, '(') + "b" +
          std::string(6000, ')') + ";\n" + equations,
      // Statements over several lines, and text with no line end at all.
      "a =\nb\n&\nc\n;\n" + equations + "d\n=\ne\n;\n",
      "a = b & c; d = e; f = g & h;",
      equations.substr(0, equations.size() - 1),
      "",
      "\n\n\n",
  };
  int i = 0;
  for (const std::string& design : cases)
    expect_same_in_pieces(design, "case " + std::to_string(i++));
}

// Intermediate signals numbered across pieces, past 9 and 99, and clocks
// first used in one piece and again in others.
TEST(Pieces, IntermediateSignalsAndClocksAcrossPieces) {
  std::string design;
  for (int i = 0; i < 150; ++i) {
    design += "n" + std::to_string(i) + " = (a" + std::to_string(i % 7) +
              " | 0) & !(b | (c & 1));\n";
    if (i % 9 == 0) {
      design += "--latch(C_high,D)\n";
      const std::string k = std::to_string(i % 4);
      design += "w1 = d & clk" + k + " ; w2 = clk" + k +
                " & !d ; q = w1 | (!w2 & q) ;\n";
    }
  }
  expect_same_in_pieces(design, "temps and clocks");
}

// A random mix of every statement, a line end of either kind, and now and
// then an error where errors are asked for.
std::string random_design(std::mt19937& random, bool errors = true) {
  auto below = [&](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  auto name = [&] {
    return std::string(1, static_cast<char>('a' + below(5))) +
           std::to_string(below(30));
  };
  std::function<std::string(int)> expression = [&](int depth) {
    std::string e;
    const int terms = 1 + below(3);
    for (int t = 0; t < terms; ++t) {
      if (t > 0) e += below(2) ? " | " : " & ";
      const int kind = depth > 0 ? below(6) : below(4);
      if (kind == 0) e += "!";
      if (kind == 1)
        e += below(2) ? "0" : "1";
      else if (kind >= 4)
        e += (below(2) ? "!(" : "(") + expression(depth - 1) + ")";
      else
        e += name();
    }
    return e;
  };
  std::string design;
  const std::string end = below(3) == 0 ? "\r\n" : "\n";
  const int statements = 5 + below(40);
  for (int s = 0; s < statements; ++s) {
    switch (below(12)) {
      case 0:
        design += "-- note " + name() + end;
        break;
      case 1: {
        const StorageKind& k = storage_kinds[static_cast<std::size_t>(
            below(static_cast<int>(storage_kinds.size())))];
        design += "--" + std::string(k.pragma) + end;
        std::string body(k.body);
        std::string written;
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (body[i] == '*') continue;
          if (body[i] == 'i' && i + 1 < body.size() &&
              std::isdigit(static_cast<unsigned char>(body[i + 1]))) {
            std::size_t j = i + 1;
            while (j < body.size() &&
                   std::isdigit(static_cast<unsigned char>(body[j])))
              ++j;
            written += "s" + body.substr(i + 1, j - i - 1) + "_" +
                       std::to_string(below(3));
            i = j - 1;
            continue;
          }
          written += body[i];
          if (body[i] == ';' && below(2)) written += end;
        }
        design += written + end;
        break;
      }
      case 2:
        design += below(2) ? "--equals for outputs" + end + name() + " = ;" +
                                 end + "--equals for states" + end
                           : "--equal for state " + name() + end;
        break;
      case 3:
        if (errors && below(8) == 0) {
          design += name() + " = " + name() + " " + name() + ";" + end;
          break;
        }
        [[fallthrough]];
      default:
        design +=
            name() + " =" + (below(4) ? " " : end) + expression(2) + ";" + end;
        break;
    }
  }
  return design;
}

TEST(Pieces, RandomDesigns) {
  std::mt19937 random(7);
  for (int i = 0; i < 60; ++i) {
    const std::string design = random_design(random);
    expect_same_in_pieces(
        design, "random design " + std::to_string(i) + ":\n" + design);
    if (HasFailure()) return;
  }
}

// A piece that fails is translated again on one thread, from its start
// on: the others' work before it stands, and nothing of theirs after it.
TEST(Pieces, FailedPieceIsTranslatedAgainOnOneThread) {
  std::string design;
  for (int i = 0; i < 40; ++i)
    design += "n" + std::to_string(i) + " = (a | 0) & !(b & c);\n-- note\n";
  for (std::uint64_t from : {0, 1, 100, 400, 900}) {
    failing_from = from;
    expect_same_in_pieces(design, "failing from " + std::to_string(from));
  }
  failing_from = UINT64_MAX;
}

// A stream cannot be cut: its actions are queued for a second thread,
// which must give the file's bytes, in blocks of records that meet every
// kind of statement.
TEST(Pieces, StreamRunsItsActionsOnASecondThreadAsTheFileDoes) {
  std::mt19937 random(11);
  std::string design;
  while (design.size() < 600'000) design += random_design(random, false);
  const std::map<std::string, std::string> files{{"in.txt", design}};
  Outcome file = translate(files, 1, piece_size);
  Outcome stream = translate(files, 4, piece_size, true);
  file.files.erase("in.txt");
  EXPECT_EQ(stream, file) << shown(stream).substr(0, 3000);
  EXPECT_EQ(0, file.status) << shown(file).substr(0, 3000);
  EXPECT_GT(file.files["out.blif"].size(), 600000u);
}

// Covers much larger than their equations do not stay in memory: a piece
// whose body outgrows its bytes leaves the rest to one thread, which writes
// as it goes.
TEST(Pieces, WideCoversKeepMemoryFlat) {
  std::string design;
  for (int e = 0; design.size() < 1'000'000; ++e) {
    design += "w" + std::to_string(e) + " =";
    for (int p = 0; p < 300; ++p)
      design += std::string(p ? " |" : "") + " v" + std::to_string(p) +
                " & !v" + std::to_string((p * 7 + e) % 300);
    design += ";\n";
  }
  const std::map<std::string, std::string> files{{"in.txt", design}};
  const Outcome one = translate(files, 1, piece_size);
  const long one_peak = last_peak_kib;
  const Outcome cut = translate(files, 4, piece_size);
  EXPECT_EQ(cut, one);
  EXPECT_GT(one.files.at("out.blif").size(), 10'000'000u);
  EXPECT_LT(last_peak_kib, one_peak + 8 * 1024)
      << "one thread " << one_peak << " KiB, in pieces " << last_peak_kib;
}

// Every case of the end-to-end suite that translates an input, with its
// files beside it.
TEST(Pieces, EndToEndCases) {
  for (const auto& entry :
       fs::recursive_directory_iterator(KESTRANE_CASES_DIR)) {
    if (entry.path().extension() != ".case") continue;
    const e2e::Case c = e2e::parse_case(entry.path().filename().string(),
                                        read_all(entry.path()));
    if (c.args_given || !c.run.directories.empty() ||
        !c.run.shell_prefix.empty() || !c.run.wrapper.empty() ||
        !c.run.files.count("in.txt"))
      continue;
    expect_same_in_pieces(c.run.files, entry.path().string());
  }
}

}  // namespace
}  // namespace kestrane
