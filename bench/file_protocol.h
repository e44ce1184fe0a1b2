// The translator's way with its files, for the floors that copy it without
// translating (file_work.cpp, floor.cpp): lock the working directory, write
// the body to a fresh blif.tmp, then open, lock and empty the output, write
// the header, copy blif.tmp behind it in the kernel, write the end and
// remove blif.tmp. Every step that fails ends the program with status 1.
#ifndef KESTRANE_BENCH_FILE_PROTOCOL_H
#define KESTRANE_BENCH_FILE_PROTOCOL_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bench_files {

inline constexpr std::string_view body_name = "blif.tmp";
inline constexpr std::string_view end = "\n.end";

// The program's name, for its messages.
inline const char* program = "kestrane_bench";

[[noreturn]] inline void fail(const char* what) {
  std::perror((std::string(program) + ": " + what).c_str());
  std::exit(1);
}

inline void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) fail("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Holds the lock on the working directory while it lives.
inline int lock_directory() {
  int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || ::flock(directory, LOCK_EX) != 0)
    fail("lock the directory");
  return directory;
}

inline int open_input(const char* path, struct stat& st) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::fstat(in, &st) != 0) fail("INPUT");
  return in;
}

// A blif.tmp of this run's own, never one left behind.
inline int fresh_body() {
  ::unlink(body_name.data());
  int body =
      ::open(body_name.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (body < 0) fail("blif.tmp");
  return body;
}

// Puts HEADER, the BODY_SIZE bytes of blif.tmp and the end into OUTPUT,
// closes the body and removes it.
inline void finish(int body, std::size_t body_size, const char* output,
                   std::string_view header) {
  int out = ::open(output, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (out < 0 || ::flock(out, LOCK_EX) != 0 || ::ftruncate(out, 0) != 0)
    fail("OUTPUT");
  write_all(out, header.data(), header.size());
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < body_size) {
    ssize_t n =
        ::copy_file_range(body, &offset, out, nullptr, std::size_t{1} << 30, 0);
    if (n <= 0) fail("copy_file_range");
  }
  write_all(out, end.data(), end.size());
  if (::close(out) != 0 || ::close(body) != 0) fail("close");
  if (::unlink(body_name.data()) != 0) fail("unlink");
}

}  // namespace bench_files

#endif  // KESTRANE_BENCH_FILE_PROTOCOL_H
