// Runs the real kestrane binary in a fresh temporary directory and collects
// everything it leaves: standard output and error, the exit status, files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::e2e {

struct Run {
  std::string program = KESTRANE_BINARY;     // the binary run
  std::vector<std::string> args;             // after the program name
  std::map<std::string, std::string> files;  // created before the run
  std::vector<std::string> directories;      // created before the run
  std::vector<std::string> read_back;        // files to collect after
  std::string stdin_text;
  // Run through "sh -c" with this prefix (e.g. "ulimit -f 1;"), if any.
  std::string shell_prefix;
  // Words run before the binary, which they then start (e.g. setpriv).
  std::vector<std::string> wrapper;
  // Killed by SIGALRM after this many seconds, if not 0: a run that would
  // hang fails instead.
  unsigned alarm_seconds = 0;
};

// What read_back gives for a name that is there but no regular file (a
// FIFO, a directory, a dangling link).
inline constexpr const char* not_a_regular_file = "<not a regular file>";

struct Result {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;  // standard output
  std::string err;  // standard error
  std::map<std::string, std::optional<std::string>> files;  // nullopt: absent
  // Every name the working directory holds after the run, sorted.
  std::vector<std::string> left;
};

// The temporary directory is removed afterwards.
Result run_kestrane(const Run& run);

// Standard output of a successful run that wrote out.blif.
inline constexpr const char* success_out =
    "Skanowanie rozpoczete...\n"
    "Przeklad zakonczony pomyslnie.\n"
    "Kod wynikowy umieszczono w pliku out.blif\n";

// Translates source as in.txt into out.blif; reads back both out.blif and
// blif.tmp.
Result run_source(const std::string& source);

// A case file: sections opened by lines "%%% KIND [NAME] [escaped]". A
// section's text is every line up to the next "%%%" line; the line feed
// just before that line (or before the end of the file) belongs to the
// separator, so a text that ends in a line feed has an empty line last.
// Kinds: args (one argument a line; default "in.txt" and "out.blif"),
// file NAME, dir NAME, stdin, and the expected results: status, stdout,
// stderr (empty when not given), expect NAME (the file's exact bytes),
// absent NAME. With "escaped", \n \r \t \0 \\ and \xHH stand for bytes.
struct Case {
  std::string name;
  Run run;
  bool args_given = false;  // an args section replaced the default
  int status = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::optional<std::string>> files;
};

Case parse_case(const std::string& name, const std::string& text);

// Fails the current test with a readable difference unless the result
// matches the case.
void expect_matches(const Case& expected, const Result& actual);

// A whole file's bytes.
std::string read_file(const std::string& path);

}  // namespace kestrane::e2e
