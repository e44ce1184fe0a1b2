// kestrane-check DESIGN...: reports what the translator would do with each
// design that its author most likely did not mean. Reads only; writes
// nothing but its report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/check.h"

namespace {

constexpr const char* usage =
    "usage: kestrane-check [--format=text|json] DESIGN...\n";

// What was reported before memory ran out goes out first, so that it is
// not lost with the rest.
[[noreturn]] void memory_exhausted() {
  std::fflush(stdout);
  std::fputs("kestrane-check: out of memory\n", stderr);
  std::_Exit(2);
}

std::terminate_handler default_terminate = nullptr;

// Memory so short that not even the exception that reports it can be made
// ends in std::terminate, with no exception or with std::bad_alloc: it
// ends as exhausted memory does everywhere else.
[[noreturn]] void terminate_for_memory() {
  bool memory = !std::current_exception();
  if (!memory) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (...) {
    }
  }
  if (memory) memory_exhausted();
  default_terminate();
  std::abort();
}

// Before every static initialiser, which may allocate too.
__attribute__((constructor(101))) void handle_memory_from_the_start() {
  default_terminate = std::set_terminate(terminate_for_memory);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane::check;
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
      std::fputs(usage, stdout);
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
    const PortIndex index = load_index();
    std::vector<Finding> all;
    for (const std::string& design : designs) {
      std::vector<Finding> findings = check_file(design, index);
      for (const Finding& f : findings)
        std::fputs((json ? format_json(f) : format_text(f)).c_str(), stdout);
      all.insert(all.end(), findings.begin(), findings.end());
    }
    if (std::fflush(stdout) != 0) return 2;
    return exit_status(all);
  } catch (const std::bad_alloc&) {
    memory_exhausted();
  } catch (const std::length_error&) {
    memory_exhausted();
  }
}
