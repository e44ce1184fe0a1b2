// Does the file work of one translator run with no translation, so that
// the translator's system time can be judged against what its way of
// writing costs:
//
//   kestrane_file_work [--read N] [--write N] INPUT LIKE OUTPUT
//
// LIKE is an output the translator wrote for INPUT; its size gives the
// body's. In the working directory, as the translator does: locks the
// directory, reads INPUT in reads of N bytes (default 1 MiB) while writing
// the body's bytes to a fresh blif.tmp in writes of N bytes (default
// 1 MiB), in step with the reads; opens, locks and empties OUTPUT, writes
// LIKE's header to it, copies blif.tmp behind it in the kernel, writes the
// end and removes blif.tmp. Exit status 1 when a step fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "file_protocol.h"

namespace {

using bench_files::fail;
using bench_files::write_all;

// What precedes the body in an output of the translator: the lines up to
// its first empty one.
std::string header_of(int fd) {
  std::string head(4096, '\0');
  ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n < 0) fail("read LIKE");
  head.resize(static_cast<std::size_t>(n));
  std::size_t blank = head.find("\n\n");
  return blank == std::string::npos ? std::string() : head.substr(0, blank + 2);
}

int usage() {
  std::fprintf(stderr,
               "usage: kestrane_file_work [--read N] [--write N] INPUT LIKE "
               "OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench_files::program = "kestrane_file_work";
  std::size_t read_size = std::size_t{1} << 20, write_size = read_size;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string_view arg = argv[i];
    if (arg == "--read")
      read_size = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--write")
      write_size = std::strtoul(argv[i + 1], nullptr, 10);
    else
      break;
  }
  if (argc - i != 3 || read_size == 0 || write_size == 0) return usage();
  const char* input = argv[i];
  const char* like = argv[i + 1];
  const char* output = argv[i + 2];

  int like_fd = ::open(like, O_RDONLY | O_CLOEXEC);
  struct stat like_st;
  if (like_fd < 0 || ::fstat(like_fd, &like_st) != 0) fail("LIKE");
  const std::string header = header_of(like_fd);
  constexpr std::string_view end = bench_files::end;
  const auto total = static_cast<std::size_t>(like_st.st_size);
  const std::size_t body_size = total > header.size() + end.size()
                                    ? total - header.size() - end.size()
                                    : 0;
  ::close(like_fd);

  int directory = bench_files::lock_directory();
  struct stat in_st;
  int in = bench_files::open_input(input, in_st);
  int body = bench_files::fresh_body();

  // The body grows with the input read, as the translation writes it.
  std::vector<char> in_buffer(read_size), out_buffer(write_size, 'x');
  const double body_per_byte =
      in_st.st_size > 0
          ? static_cast<double>(body_size) / static_cast<double>(in_st.st_size)
          : 0;
  std::size_t read_bytes = 0, written = 0;
  for (;;) {
    ssize_t n = ::read(in, in_buffer.data(), in_buffer.size());
    if (n < 0) fail("read INPUT");
    read_bytes += static_cast<std::size_t>(n);
    std::size_t due =
        n == 0 ? body_size
               : static_cast<std::size_t>(static_cast<double>(read_bytes) *
                                          body_per_byte);
    if (due > body_size) due = body_size;
    while (due - written >= write_size || (n == 0 && written < due)) {
      std::size_t piece = std::min(write_size, due - written);
      write_all(body, out_buffer.data(), piece);
      written += piece;
    }
    if (n == 0) break;
  }
  ::close(in);

  bench_files::finish(body, body_size, output, header);
  ::close(directory);
  return 0;
}
