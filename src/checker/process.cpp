#include "checker/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

namespace kestrane::check {

namespace {

// Constant-initialised: set before any static initialiser runs.
const char* program_name = "kestrane";
std::terminate_handler default_terminate = nullptr;

// std::terminate with no exception, or with std::bad_alloc, is memory so
// short that the exception could not be made or caught.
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

bool occupy_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below are open.
    if (::open("/dev/null", O_RDONLY) != fd) return false;
  }
  return true;
}

int run_program(const char* program, int (*run)(int, char**), int argc,
                char** argv) {
  if (!occupy_closed_standard_descriptors()) {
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
