// Times a sequence of commands, the way the benchmark compares the
// translator with copying:
//
//   kestrane_measure [--runs N] [--warmup N] [--remove FILE]...
//                    CMD [ARG...] [--then CMD [ARG...]]...
//                    [--versus CMD [ARG...] [--then CMD [ARG...]]...]...
//
// Each sample first removes the named files (untimed), then runs the
// commands one after another, standard input and output on /dev/null; its
// wall time is the sum of theirs. With --versus, each sample runs the second
// sequence right after the first (and a third and a fourth after that, with
// more --versus), so that all meet the same load of the machine. Prints one
// line:
//
//   status=S median=SECONDS min=SECONDS cpu=SECONDS user=SECONDS
//   sys=SECONDS maxrss_kb=KB
//
// and the same fields of the second sequence prefixed with "versus_", of a
// third with "versus2_", of a fourth with "versus3_". cpu is the median of
// the samples' user plus system time, which a busy machine disturbs less
// than the wall time; user and sys are the medians of each part. maxrss_kb
// is the largest peak resident set of any command of the sequence in any
// sample. The commands are started by fork and exec from this small
// process, whose own few pages are all that a child's peak can inherit.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct Outcome {
  int status = 0;  // exit status, 128 + signal when killed
  double seconds = 0;
  double cpu_seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  long maxrss_kb = 0;
};

Outcome run(char** command) {
  Outcome outcome;
  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("kestrane_measure: fork");
    std::exit(3);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execvp(command[0], command);
    std::fprintf(stderr, "kestrane_measure: cannot run %s: %s\n", command[0],
                 std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.seconds = now() - start;
  outcome.maxrss_kb = usage.ru_maxrss;
  outcome.user_seconds = seconds_of(usage.ru_utime);
  outcome.system_seconds = seconds_of(usage.ru_stime);
  outcome.cpu_seconds = outcome.user_seconds + outcome.system_seconds;
  if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    outcome.status = 128 + WTERMSIG(status);
  return outcome;
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One sequence of commands and what its samples measured.
struct Sequence {
  std::vector<char**> commands;
  std::vector<double> seconds, cpu_seconds, user_seconds, system_seconds;
  long maxrss_kb = 0;
  int status = 0;

  // Runs every command once; false when one of them fails.
  bool sample(bool timed) {
    double wall = 0, cpu = 0, user = 0, system = 0;
    for (char** command : commands) {
      Outcome outcome = run(command);
      wall += outcome.seconds;
      cpu += outcome.cpu_seconds;
      user += outcome.user_seconds;
      system += outcome.system_seconds;
      maxrss_kb = std::max(maxrss_kb, outcome.maxrss_kb);
      if (outcome.status != 0) {
        status = outcome.status;
        return false;
      }
    }
    if (timed) {
      seconds.push_back(wall);
      cpu_seconds.push_back(cpu);
      user_seconds.push_back(user);
      system_seconds.push_back(system);
    }
    return true;
  }

  void print(const char* prefix) const {
    double least =
        seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
    std::printf(
        "%sstatus=%d %smedian=%.6f %smin=%.6f %scpu=%.6f %suser=%.6f "
        "%ssys=%.6f %smaxrss_kb=%ld",
        prefix, status, prefix, median_of(seconds), prefix, least, prefix,
        median_of(cpu_seconds), prefix, median_of(user_seconds), prefix,
        median_of(system_seconds), prefix, maxrss_kb);
  }
};

// Of the fields of each sequence, in order.
constexpr const char* prefixes[] = {"", "versus_", "versus2_", "versus3_"};

int usage() {
  std::fprintf(stderr,
               "usage: kestrane_measure [--runs N] [--warmup N] "
               "[--remove FILE]... CMD [ARG...] [--then CMD [ARG...]]... "
               "[--versus CMD [ARG...] [--then CMD [ARG...]]...]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  std::vector<const char*> removed;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) break;
    if (arg == "--runs")
      runs = std::atoi(argv[++i]);
    else if (arg == "--warmup")
      warmup = std::atoi(argv[++i]);
    else if (arg == "--remove")
      removed.push_back(argv[++i]);
    else
      break;
  }
  if (i >= argc || runs < 1 || warmup < 0) return usage();

  // Cut the rest at each "--then" and "--versus" into null-terminated
  // argument vectors, in place.
  std::vector<char*> words(argv + i, argv + argc);
  words.push_back(nullptr);
  std::vector<Sequence> sequences(1);
  bool at_start = true;
  for (std::size_t w = 0; w + 1 < words.size(); ++w) {
    std::string_view word = words[w];
    if (word == "--then" || word == "--versus") {
      if (at_start) return usage();
      words[w] = nullptr;
      if (word == "--versus") {
        if (sequences.size() == std::size(prefixes)) return usage();
        sequences.emplace_back();
      }
      at_start = true;
    } else if (at_start) {
      sequences.back().commands.push_back(&words[w]);
      at_start = false;
    }
  }
  if (at_start) return usage();

  bool ok = true;
  for (int sample = 0; sample < warmup + runs && ok; ++sample) {
    for (const char* path : removed) unlink(path);
    for (Sequence& sequence : sequences)
      if (ok) ok = sequence.sample(sample >= warmup);
  }

  for (std::size_t s = 0; s < sequences.size(); ++s) {
    if (s > 0) std::printf(" ");
    sequences[s].print(prefixes[s]);
  }
  std::printf("\n");
  return ok ? 0 : 1;
}
