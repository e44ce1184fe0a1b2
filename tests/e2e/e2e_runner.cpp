/*
 * Runs a program in a throwaway directory and checks what it leaves against expectations that can
 * come from a text case. parse_case turns such a text into a Case, whose Run goes to run_kestrane;
 * the Result that comes back goes to expect_matches with the same Case. The names in read_back tie
 * the two ends together: only those files reach Result::files, where the comparison looks them up.
 * Files are read and written in binary mode, so the comparisons are exact to the byte.
 */
#include "e2e_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrane::e2e {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just like an empty file, so a caller that
// must tell them apart checks for the file first, as run_kestrane does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads everything from fd until its end.
std::string drain(int fd) {
  // An interrupted read is tried again; any other error ends the loop like end of file, and what
  // was read so far is returned.
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        // Here i stands on the x. For \x1a the two digits "1a" give byte 26, and i moves to the
        // last digit so that the loop's own increment steps past it.
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        throw std::runtime_error("unknown escape \\" + std::string(1, c));
    }
  }
  return out;
}

// Shows control bytes so that a difference in blanks or line ends is seen.
std::string visible(const std::string& text) {
  std::string out;
  // The unsigned type matters: as a signed char, byte 0xff would be negative and print as more
  // than two hex digits.
  for (unsigned char c : text) {
    if (c == '\n') {
      // A line feed is shown as \n and also breaks the line, so that long texts still compare line
      // by line.
      out += "\\n\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

Result run_kestrane(const Run& run) {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base && *base ? base : "/tmp") + "/kestrane-e2e-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> dir_name(templ.begin(), templ.end());
  dir_name.push_back('\0');
  if (!::mkdtemp(dir_name.data())) throw std::runtime_error("mkdtemp failed");
  fs::path dir(dir_name.data());
  // Directories come before files, so that a file's name may lie inside one of them.
  for (const auto& d : run.directories) fs::create_directories(dir / d);
  for (const auto& [name, text] : run.files) write_file(dir / name, text);
  write_file(dir / ".stdin", run.stdin_text);

  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // Once open, .stdin can be unlinked and still be read through descriptor 0; its name is gone
    // before the program starts and so does not show up in Result::left.
    int in = ::open(".stdin", O_RDONLY);
    ::unlink(".stdin");
    ::dup2(in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Nothing else of the test's is inherited, so that a descriptor limit
    // counts only the run's own files.
    ::close_range(3, ~0U, 0);
    std::vector<std::string> words = run.wrapper;
    words.push_back(run.program);
    words.insert(words.end(), run.args.begin(), run.args.end());
    // With the prefix "ulimit -s 16;" the shell runs: ulimit -s 16; exec "$@". The extra "sh"
    // becomes $0, so "$@" is exactly the wrapper, program and arguments with no further quoting.
    // The exec keeps the process id, so waitpid sees the program's own status or signal.
    if (!run.shell_prefix.empty()) {
      std::string command = run.shell_prefix + " exec \"$@\"";
      words.insert(words.begin(), {"/bin/sh", "-c", command, "sh"});
    } else if (!run.wrapper.empty()) {
      // execv does not search PATH, but env does, so a wrapper may be given by its bare name.
      words.insert(words.begin(), {"/usr/bin/env", "--"});
    }
    // A pending alarm survives exec, so it still counts down in the program.
    if (run.alarm_seconds > 0) ::alarm(run.alarm_seconds);
    // These pointers refer to the strings in words, which must not change from here on.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's copies of the write ends must be closed by now: drain returns only at end of
  // file, which cannot come while any process holds one open.
  Result result;
  // Standard error is small; read it after standard output is drained.
  result.out = drain(out_pipe[0]);
  result.err = drain(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run ended by SIGALRM, signal 14 on Linux, gives 142.
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (const auto& name : run.read_back) {
    fs::path p = dir / name;
    std::error_code error;
    // Reading a FIFO left behind would wait for ever.
    if (fs::is_regular_file(p, error))
      result.files[name] = read_file(p.string());
    else if (fs::exists(fs::symlink_status(p, error)))
      result.files[name] = not_a_regular_file;
    else
      result.files[name] = std::nullopt;
  }
  // Only top-level names are listed, and they include the input files that are still there.
  for (const auto& entry : fs::directory_iterator(dir))
    result.left.push_back(entry.path().filename().string());
  std::sort(result.left.begin(), result.left.end());
  fs::remove_all(dir);
  return result;
}

Result run_source(const std::string& source) {
  Run run;
  run.files = {{"in.txt", source}};
  run.args = {"in.txt", "out.blif"};
  run.read_back = {"out.blif", "blif.tmp"};
  return run_kestrane(run);
}

// Works in two passes: the first cuts the text into headers and raw bodies, the second interprets
// each by its kind. Malformed cases throw with the case's name in the message.
Case parse_case(const std::string& name, const std::string& text) {
  Case c;
  c.name = name;
  c.run.args = {"in.txt", "out.blif"};
  std::vector<std::pair<std::vector<std::string>, std::string>> sections;
  std::istringstream in(text);
  std::string line;
  std::string body;
  bool first_line = true;
  bool in_section = false;
  auto close_section = [&] {
    // Text before the first header belongs to no section and is dropped.
    if (in_section) sections.back().second = body;
    body.clear();
    first_line = true;
  };
  while (std::getline(in, line)) {
    // A body line that itself starts with %%% would be taken for a header; in an escaped section
    // it can be written as \x25%%.
    if (line.rfind("%%%", 0) == 0) {
      close_section();
      std::istringstream words(line.substr(3));
      std::vector<std::string> header;
      for (std::string w; words >> w;) header.push_back(w);
      if (header.empty()) throw std::runtime_error(name + ": empty %%% line");
      sections.push_back({header, ""});
      in_section = true;
      continue;
    }
    // Line feeds go between lines, not after them: the lines "a" and "" give "a\n", while "a"
    // alone gives "a".
    if (!first_line) body += '\n';
    body += line;
    first_line = false;
  }
  close_section();

  bool has_status = false, has_stdout = false;
  bool args_given = false;
  for (auto& [header, content] : sections) {
    // The word is removed before the name is looked at, so "expect out.blif escaped" has the kind
    // expect and the name out.blif.
    bool escaped = header.back() == "escaped";
    if (escaped) header.pop_back();
    std::string value = escaped ? unescape(content) : content;
    const std::string& kind = header[0];
    std::string arg = header.size() > 1 ? header[1] : "";
    if (kind == "args") {
      // Only the first args section clears the defaults; later ones add to the list. An empty
      // section leaves the program with no arguments.
      if (!args_given) c.run.args.clear();
      args_given = true;
      std::istringstream lines(value);
      for (std::string a; std::getline(lines, a);) c.run.args.push_back(a);
    } else if (kind == "file") {
      c.run.files[arg] = value;
    } else if (kind == "dir") {
      c.run.directories.push_back(arg);
    } else if (kind == "stdin") {
      c.run.stdin_text = value;
    } else if (kind == "status") {
      c.status = std::stoi(value);
      has_status = true;
    } else if (kind == "stdout") {
      c.out = value;
      has_stdout = true;
    } else if (kind == "stderr") {
      c.err = value;
    } else if (kind == "expect") {
      c.files[arg] = value;
    } else if (kind == "absent") {
      c.files[arg] = std::nullopt;
    } else if (kind == "comment") {
    } else {
      throw std::runtime_error(name + ": unknown section " + kind);
    }
  }
  if (!has_status || !has_stdout)
    throw std::runtime_error(name + ": a case states status and stdout");
  for (const char* must : {"blif.tmp"})
    if (!c.files.count(must))
      throw std::runtime_error(name + ": a case states blif.tmp");
  // Each file with an expectation, present or absent, is collected, so expect_matches finds an
  // entry for it.
  for (const auto& [file, content] : c.files) c.run.read_back.push_back(file);
  c.args_given = args_given;
  return c;
}

void expect_matches(const Case& expected, const Result& actual) {
  EXPECT_EQ(expected.status, actual.status) << expected.name << ": status";
  EXPECT_EQ(visible(expected.out), visible(actual.out))
      << expected.name << ": stdout";
  EXPECT_EQ(visible(expected.err), visible(actual.err))
      << expected.name << ": stderr";
  // Only files the case names are compared; others in the result are ignored. The assertion below
  // leaves this function alone, so the calling test goes on.
  for (const auto& [file, content] : expected.files) {
    auto it = actual.files.find(file);
    ASSERT_NE(it, actual.files.end());
    if (!content) {
      EXPECT_FALSE(it->second.has_value())
          << expected.name << ": " << file << " should be absent";
    } else if (!it->second) {
      ADD_FAILURE() << expected.name << ": " << file << " is missing";
    } else {
      EXPECT_EQ(visible(*content), visible(*it->second))
          << expected.name << ": " << file;
    }
  }
}

}  // namespace kestrane::e2e
