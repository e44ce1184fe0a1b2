/*
 * Runs external programs on netlists and turns what they print into results that tests can
 * compare. A check writes its input into a ScratchDir, calls run_tool there, which collects output
 * and exit status, and passes the text to a parser. The ABC parsers work on the trimmed lines from
 * message_lines and treat a line they do not recognise as a failure, not as noise. The directory
 * goes away with its ScratchDir object, so result files have to be read before the function
 * returns.
 */
#include "tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kestrane::interop {

namespace fs = std::filesystem;

// An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, hence the
// writable, null-terminated copy of the template.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base && *base ? base : "/tmp") + "/kestrane-interop-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing, which a
  // destructor must not do.
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(fs::path(path_) / name, std::ios::binary);
  out << text;
  // A failed open is caught here too, since the stream keeps its error state through the output
  // above.
  if (!out) throw std::runtime_error("cannot write " + name);
}

// Null means the file could not be opened, while an empty file gives an empty string. yosys_read
// needs the difference to notice a report that was not written.
std::optional<std::string> ScratchDir::read(const std::string& name) const {
  std::ifstream in(fs::path(path_) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ToolRun run_tool(const std::vector<std::string>& argv, const std::string& dir) {
  // Made before the fork: tests run tools from several threads, and a
  // child of a threaded process may not allocate before it execs (another
  // thread may hold the allocator's lock). The pipe is closed on exec, so
  // that no other thread's child keeps it open.
  std::vector<std::string> words = argv;
  // These pointers lead into the strings of words, so words must stay unchanged until the exec.
  // execvp finds the end of the list by the null pointer.
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child reads /dev/null, so a tool that asks for input gets end of file instead of
    // waiting. Output and errors share one pipe and arrive in one text. The copies made by dup2 do
    // not inherit close-on-exec and so survive the exec.
    int null_in = ::open("/dev/null", O_RDONLY);
    // Status 126 means the child could not be set up, 127 below that the program could not be
    // started. _exit skips the exit handlers and stream buffers copied from the parent.
    if (null_in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(null_in, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ToolRun run;
  char buffer[65536];
  // Drain the pipe before waiting: a child that fills it would block, and waiting first would then
  // never end. End of file comes only once the write ends are closed, which is why the parent has
  // closed its own.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    // A signal that interrupts the read is not the end of the output.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as in a shell: signal 9 gives 128 + 9 = 137, so it cannot pass
  // for status 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

namespace {

bool starts_with(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Returns the first executable match in PATH order, or null. An unset PATH finds nothing, and an
// empty entry stands for the current directory.
std::optional<std::string> in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_abc() {
  // The longer name is specific enough to be taken without running the program.
  if (auto abc = in_path("berkeley-abc")) return abc;
  // Another program may be called abc: take it only if it answers as ABC.
  auto abc = in_path("abc");
  if (abc &&
      run_tool({*abc, "-c", "quit"}, ".").output.find("ABC command line") !=
          std::string::npos)
    return abc;
  return std::nullopt;
}

// This and the finders below go by the file name alone and do not start the program.
std::optional<std::string> find_yosys() { return in_path("yosys"); }

std::optional<std::string> find_groff() { return in_path("groff"); }

std::optional<std::string> find_iverilog() { return in_path("iverilog"); }

std::optional<std::string> find_vvp() { return in_path("vvp"); }

std::optional<std::string> find_dot() { return in_path("dot"); }

std::optional<std::string> find_verilator() { return in_path("verilator"); }

std::optional<std::string> find_make() { return in_path("make"); }

// Colour codes go first, so that a line holding nothing else counts as blank and is dropped, and
// so that prefixes are compared with the bare text.
std::vector<std::string> message_lines(const std::string& output) {
  static const std::regex colour("\x1b\\[[0-9;]*m");
  std::string plain = std::regex_replace(output, colour, "");
  std::vector<std::string> lines;
  std::istringstream in(plain);
  for (std::string line; std::getline(in, line);) {
    std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    // The length runs from the first to the last visible character: for two spaces, "ok" and a
    // carriage return, a is 2, the last is 3, and 3 - 2 + 1 = 2 characters stay.
    line = line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
    // ABC's echo of its own command is no message; kept, it would make verdict_of answer unclear
    // and would land in the unexpected text of abc_report.
    if (line.rfind("ABC command line:", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

namespace {

// The verdict in what ABC said about one check.
Verdict verdict_of(const std::vector<std::string>& lines) {
  // A counterexample's lines are accepted only after the line that says the networks differ. Any
  // other unknown line, such as a warning, sets other and spoils the verdict.
  bool equivalent = false, different = false, other = false;
  for (const std::string& line : lines) {
    if (starts_with(line, "Networks are equivalent"))
      equivalent = true;
    else if (starts_with(line, "Networks are NOT EQUIVALENT"))
      different = true;
    // What ABC adds to a counterexample.
    else if (different && (starts_with(line, "Verification failed for") ||
                           starts_with(line, "Output ") ||
                           starts_with(line, "Input pattern:") ||
                           starts_with(line, "Time =")))
      continue;
    else
      other = true;
  }
  // The two flags are equal when ABC gave no verdict or gave both; neither case may count as an
  // answer.
  if (other || equivalent == different) return Verdict::unclear;
  return equivalent ? Verdict::equivalent : Verdict::not_equivalent;
}

}  // namespace

CecResult abc_cec(const std::string& abc, const std::string& netlist_blif,
                  const std::string& reference_eqn) {
  ScratchDir dir;
  dir.write("netlist.blif", netlist_blif);
  dir.write("reference.eqn", reference_eqn);
  // read_eqn makes the reference the current network, and cec with one file compares that file
  // against it.
  ToolRun run = run_tool(
      {abc, "-c", "read_eqn reference.eqn; cec netlist.blif"}, dir.path());
  CecResult result;
  result.log = run.output;
  // After a nonzero status the verdict keeps its initial value, whatever the output says; the log
  // still holds the text.
  if (run.status == 0) result.verdict = verdict_of(message_lines(run.output));
  return result;
}

// Checks the jobs in one ABC process to save starting one for each. The batch counts only if its
// output can be assigned to the jobs without doubt; otherwise the jobs are run again one by one.
// Result i belongs to job i either way.
std::vector<CecResult> abc_cec_all(const std::string& abc,
                                   const std::vector<CecJob>& jobs) {
  ScratchDir dir;
  std::string script;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::string n = std::to_string(i);
    dir.write("netlist" + n + ".blif", jobs[i].netlist_blif);
    dir.write("reference" + n + ".eqn", jobs[i].reference_eqn);
    // The marker line shows where the output of a job begins. The empty command drops the networks
    // of the job before, so a reference that fails to load cannot leave an older one to be
    // compared.
    script += "echo @@check " + n + "\nempty\nread_eqn reference" + n +
              ".eqn\ncec netlist" + n + ".blif\n";
  }
  dir.write("checks.abc", script);
  ToolRun run = run_tool({abc, "-f", "checks.abc"}, dir.path());

  std::vector<std::vector<std::string>> said(jobs.size());
  bool clean = run.status == 0;
  // No marker seen yet: a message before the first one belongs to no job and spoils the batch.
  int current = -1;
  for (const std::string& line : message_lines(run.output)) {
    if (starts_with(line, "@@check ")) {
      int next = std::stoi(line.substr(8));
      // Markers must come as 0, 1, 2 and so on. A jump from 0 to 2 would mean that the output of
      // job 1 is lost.
      clean = clean && next == current + 1;
      current = next;
    } else if (current < 0 || current >= static_cast<int>(jobs.size())) {
      clean = false;
    } else {
      said[static_cast<std::size_t>(current)].push_back(line);
    }
  }
  // With three jobs the last marker must be 2; a smaller one means that ABC stopped early.
  clean = clean && current + 1 == static_cast<int>(jobs.size());
  std::vector<CecResult> results(jobs.size());
  for (std::size_t i = 0; clean && i < jobs.size(); ++i) {
    results[i].verdict = verdict_of(said[i]);
    for (const std::string& line : said[i]) results[i].log += line + "\n";
    // One unclear verdict ends the loop and sends the whole batch to the single runs, which also
    // replace the results filled in so far.
    clean = results[i].verdict != Verdict::unclear;
  }
  if (clean) return results;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    results[i] = abc_cec(abc, jobs[i].netlist_blif, jobs[i].reference_eqn);
  return results;
}

// Sorts ABC's lines into expected skips, the flattening count and statistics. What fits none of
// them goes to unexpected, which the tests compare with the empty string.
AbcStats abc_report(const std::vector<std::string>& lines) {
  static const std::regex skipped(
      R"re(Line \d+: Skipping line "(\.search latch\.inc|\.clock( \S+)+ ?)"\.)re");
  // The 0 is part of the pattern: a line that reports black boxes left over does not match and
  // becomes unexpected.
  static const std::regex flattened(
      R"(Hierarchy reader flattened (\d+) instances of logic boxes and left 0 black boxes\.)");
  // For example, "top : i/o = 5/ 2 lat = 2 nd = 4" gives 5 inputs, 2 outputs and 2 latches.
  static const std::regex line_stats(
      R"(\S+\s*: i/o =\s*(\d+)/\s*(\d+)\s+lat =\s*(\d+)\s.*)");
  AbcStats stats;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, skipped)) continue;
    if (std::regex_match(line, m, flattened)) {
      stats.flattened = std::stoi(m[1]);
    } else if (std::regex_match(line, m, line_stats)) {
      int in = std::stoi(m[1]), out = std::stoi(m[2]), lat = std::stoi(m[3]);
      // The first statistics line sets the counts and later ones must repeat them, so a latch lost
      // in strashing shows up as unexpected.
      if (stats.stats_lines++ == 0) {
        stats.inputs = in;
        stats.outputs = out;
        stats.latches = lat;
      } else if (in != stats.inputs || out != stats.outputs ||
                 lat != stats.latches) {
        stats.unexpected += "the counts changed: " + line + "\n";
      }
    } else {
      stats.unexpected += line + "\n";
    }
  }
  return stats;
}

AbcStats abc_read_with_cells(const std::string& abc, const std::string& blif) {
  ScratchDir dir;
  dir.write("netlist.blif", blif);
  // Without -c: the reader's loop check treats every cell as combinational
  // and so sees a loop in any counter.
  ToolRun run =
      run_tool({abc, "-c",
                "read_blif -c netlist.blif; print_stats; strash; print_stats"},
               dir.path());
  AbcStats stats = abc_report(message_lines(run.output));
  stats.log = run.output;
  if (run.status != 0)
    stats.unexpected += "exit status " + std::to_string(run.status) + "\n";
  // The script prints statistics before and after strash; fewer than two lines means that a step
  // failed.
  if (stats.stats_lines != 2)
    stats.unexpected += "no statistics after strashing\n";
  return stats;
}

// The statistics go to a file through tee, which keeps them apart from the messages, so that any
// printed text at all can be treated as a problem.
YosysStats yosys_read(const std::string& yosys, const std::string& blif) {
  ScratchDir dir;
  dir.write("netlist.blif", blif);
  ToolRun run = run_tool({yosys, "-q", "-p",
                          "read_blif netlist.blif; tee -q -o stat.txt stat; "
                          "write_blif written.blif"},
                         dir.path());
  YosysStats stats;
  // With -q Yosys prints only warnings and errors.
  if (run.status != 0 || !run.output.empty())
    stats.problems =
        "status " + std::to_string(run.status) + ":\n" + run.output;
  std::optional<std::string> report = dir.read("stat.txt");
  stats.written = dir.read("written.blif").value_or("");
  if (!report) {
    stats.problems += "no statistics written\n";
    return stats;
  }
  // Copied field by field, because written and the problems gathered so far must survive.
  YosysStats counted = yosys_stat_report(*report);
  stats.module = counted.module;
  stats.cells = counted.cells;
  stats.cells_by_type = counted.cells_by_type;
  stats.problems += counted.problems;
  return stats;
}

YosysStats yosys_stat_report(const std::string& text) {
  static const std::regex module_line(R"(=== (\S+) ===)");
  static const std::regex cells_line(R"(Number of cells:\s+(\d+))");
  static const std::regex type_line(R"((\S+)\s+(\d+))");
  YosysStats stats;
  // True only in the unbroken run of rows after the cell count. There "L_CE_al 2" is a type and
  // its number; elsewhere a row of that shape is ignored, and the first line of another form ends
  // the run.
  bool in_cells = false;
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    std::size_t a = raw.find_first_not_of(" \t");
    std::string line = a == std::string::npos ? "" : raw.substr(a);
    std::smatch m;
    if (std::regex_match(line, m, module_line)) {
      stats.module = m[1];
    } else if (std::regex_search(line, m, cells_line)) {
      stats.cells = std::stoi(m[1]);
      in_cells = true;
    } else if (in_cells && std::regex_match(line, m, type_line)) {
      stats.cells_by_type[m[1]] = std::stoi(m[2]);
    } else {
      in_cells = false;
    }
  }
  // A parsed count has digits only and cannot be negative, so a negative value means that no count
  // line was found.
  if (stats.cells < 0) stats.problems += "no cell count in:\n" + text;
  return stats;
}

// Throws when groff fails, unlike the ABC and Yosys calls, which put a failure into their result.
// The page path is taken from the current directory.
std::vector<std::string> rendered_man_page(const std::string& groff,
                                           const std::string& device,
                                           const std::string& page) {
  ToolRun run = run_tool({groff, "-man", "-T" + device, page}, ".");
  if (run.status != 0) throw std::runtime_error("groff failed:\n" + run.output);
  std::string plain;
  for (std::size_t i = 0; i < run.output.size(); ++i) {
    // For "_", backspace, "f" the first two characters are skipped and "f" is kept on the next
    // round.
    if (i + 1 < run.output.size() && run.output[i + 1] == '\b') {
      ++i;  // "x BS x" is bold, "_ BS x" underlined: keep the x
      continue;
    }
    plain += run.output[i];
  }
  // This also strips indentation, blank lines and colour codes, so callers see only the text of
  // each line.
  return message_lines(plain);
}

}  // namespace kestrane::interop
