#include "checker/process.h"

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "process/process_start.h"

namespace kestrane::check {

namespace {

// Constant-initialised: set before any static initialiser runs.
const char* program_name = "kestrane";
std::terminate_handler default_terminate = nullptr;

// std::terminate with no exception, or with std::bad_alloc, is memory so
// short that the exception could not be made or caught.
[[noreturn]] void terminate_for_memory() {
  if (process::terminating_for_memory()) memory_exhausted();
  if (default_terminate) default_terminate();
  std::abort();
}

}  // namespace

void end_exhausted_memory_as(const char* program) {
  program_name = program;
  default_terminate = std::set_terminate(terminate_for_memory);
}

void memory_exhausted() {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: out of memory\n", program_name);
  std::_Exit(2);
}

int run_program(const char* program, int (*run)(int, char**), int argc,
                char** argv) {
  // Read-only: a write to a stream that was closed fails as it would have.
  if (!process::occupy_closed_standard_descriptors(O_RDONLY)) {
    std::fprintf(stderr, "%s: cannot open /dev/null\n", program);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    memory_exhausted();
  } catch (const std::length_error&) {
    memory_exhausted();
  }
}

}  // namespace kestrane::check
