// kestrane-check DESIGN...: reports what the translator would do with each
// design that its author most likely did not mean. Reads only; writes
// nothing but its report.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/check.h"
#include "checker/process.h"

namespace {

constexpr const char* usage =
    "usage: kestrane-check [--format=text|json] DESIGN...\n";

// Before every static initialiser, which may allocate too.
__attribute__((constructor(101))) void handle_memory_from_the_start() {
  kestrane::check::end_exhausted_memory_as("kestrane-check");
}

// Standard output, which holds the report. Once a write fails the rest of
// the report would be lost too, so the run ends there.
class Report {
 public:
  bool write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size())
      return true;
    error_ = errno;
    return false;
  }
  bool finish() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    error_ = errno;
    return false;
  }
  // Says why on standard error; the status of a run that failed.
  int failed() const {
    if (error_ != 0)
      std::fprintf(stderr, "kestrane-check: cannot write the report: %s\n",
                   std::strerror(error_));
    else
      std::fputs("kestrane-check: cannot write the report\n", stderr);
    return 2;
  }

 private:
  int error_ = 0;
};

int run(int argc, char** argv) {
  using namespace kestrane::check;
  Report report;
  bool json = false;
  std::vector<std::string> designs;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg == "--format=json") {
      json = true;
    } else if (!options_end && arg == "--format=text") {
      json = false;
    } else if (!options_end && (arg == "--help" || arg == "-h")) {
      return report.write(usage) && report.finish() ? 0 : report.failed();
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "kestrane-check: unknown option %s\n%s", arg.c_str(),
                   usage);
      return 2;
    } else {
      designs.push_back(arg);
    }
  }
  if (designs.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  const PortIndex index = load_index();
  int status = 0;
  for (const std::string& design : designs) {
    const std::vector<Finding> findings = check_file(design, index);
    for (const Finding& f : findings)
      if (!report.write(json ? format_json(f) : format_text(f)))
        return report.failed();
    status = std::max(status, exit_status(findings));
  }
  return report.finish() ? status : report.failed();
}

}  // namespace

int main(int argc, char** argv) {
  return kestrane::check::run_program("kestrane-check", run, argc, argv);
}
