// kestrane-check DESIGN...: reports what the translator would do with each
// design that its author most likely did not mean. Reads only; writes
// nothing but its report.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "checker/check.h"

namespace {

constexpr const char* usage =
    "usage: kestrane-check [--format=text|json] DESIGN...\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane::check;
  bool json = false;
  std::vector<std::string> designs;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After the first "--" each argument is a design, even one that starts with '-'; a second "--"
    // is then a design too.
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg == "--format=json") {
      json = true;
    } else if (!options_end && arg == "--format=text") {
      // The last --format given wins, for all designs, because checking starts only after the
      // arguments are read.
      json = false;
    } else if (!options_end && (arg == "--help" || arg == "-h")) {
      std::fputs(usage, stdout);
      // Ends at once, so designs named before --help are not checked.
      return 0;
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
  try {
    // Loaded once, so that all designs are checked against the same index.
    const PortIndex index = load_index();
    std::vector<Finding> all;
    for (const std::string& design : designs) {
      std::vector<Finding> findings = check_file(design, index);
      for (const Finding& f : findings)
        std::fputs((json ? format_json(f) : format_text(f)).c_str(), stdout);
      // Kept past the printing only for the exit status, which covers all designs together.
      all.insert(all.end(), findings.begin(), findings.end());
    }
    // A report that cannot be flushed gives 2, whatever the findings were.
    if (std::fflush(stdout) != 0) return 2;
    return exit_status(all);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("kestrane-check: out of memory\n", stderr);
    return 2;
  }
}
