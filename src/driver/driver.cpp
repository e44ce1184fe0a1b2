#include "driver/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "netlist/netlist.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {

namespace {

constexpr const char* body_path = "blif.tmp";
constexpr const char* index_path = "topent.idx";

// What the process exit must write out if the scanner stops the run: the
// body of every action queued before it stopped.
void flush_body_at_exit() {
  finish_actions();
  body_file.flush();
}

int open_for_writing(const char* path, int extra_flags) {
  int fd;
  do fd = ::open(path, O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Copies the whole body behind what out holds, in the kernel when it can.
bool copy_body(int body_fd, OutputStream& out) {
  if (!out.flush()) return false;
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(body_fd, &offset, out.fd(), nullptr,
                                  std::size_t{1} << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not between these two files (another file system, a device): copy
    // through a buffer from where the kernel left off.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP || errno == EBADF)
      break;
    return false;
  }
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::pread(body_fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(out.fd(), buffer, static_cast<std::size_t>(n))) return false;
    offset += n;
  }
}

// Holds an exclusive lock on the working directory for the whole run, so
// that runs started at once in one directory take turns with blif.tmp.
class DirectoryLock {
 public:
  DirectoryLock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether path names the file that st describes.
bool same_file(const char* path, const struct stat& st) {
  struct stat other;
  return ::stat(path, &other) == 0 && other.st_dev == st.st_dev &&
         other.st_ino == st.st_ino;
}

int create_failure() {
  std::printf("Nie mozna utworzyc pliku wyjsciowego!!!\n");
  return 1;
}

int write_failure() {
  std::printf("Nie mozna zapisac pliku wyjsciowego!!!\n");
  return 1;
}

}  // namespace

int run_translator(int argc, char** argv) {
  static bool exit_hook = (std::atexit(flush_body_at_exit), true);
  (void)exit_hook;

  if (argc != 3) {
    std::printf("Kestrane,  autor: Vantorel\n  kestrane <filename>\n");
    return 1;
  }
  const char* input_path = argv[1];
  const char* output_path = argv[2];

  int source_fd;
  do source_fd = ::open(input_path, O_RDONLY | O_CLOEXEC);
  while (source_fd < 0 && errno == EINTR);
  if (source_fd < 0) {
    std::printf("Nie odnaleziono pliku wejsciowego: %s\n", input_path);
    return 1;
  }
  Descriptor source(source_fd);
  struct stat source_stat {};
  ::fstat(source.get(), &source_stat);

  DirectoryLock lock;
  // Emptying blif.tmp or the output must never destroy the input or the
  // entity index, and the output must not be blif.tmp, which the run
  // deletes.
  struct stat index_before {};
  bool index_exists = ::stat(index_path, &index_before) == 0;
  if (same_file(body_path, source_stat) ||
      same_file(output_path, source_stat) ||
      (index_exists && same_file(output_path, index_before)))
    return create_failure();
  int body_fd = open_for_writing(body_path, O_RDWR);
  if (body_fd < 0) return create_failure();
  body_file.attach(body_fd);
  struct stat body_stat {};
  ::fstat(body_fd, &body_stat);
  if (same_file(output_path, body_stat)) {
    body_file.close();
    return create_failure();
  }
  OutputStream output;
  int output_fd = open_for_writing(output_path, O_WRONLY);
  if (output_fd < 0) {
    body_file.close();
    return create_failure();
  }
  output.attach(output_fd);

  reset_scanner();
  reset_netlist();
  scanner_input = source.get();

  std::printf("Skanowanie rozpoczete...\n");
  int parsed = parse_design();
  finish_actions();
  if (parsed != 0) {
    // blif.tmp keeps the body written up to the error.
    body_file.close();
    output.close();
    std::printf("Przeklad przerwany z powodu bledu.\n");
    reset_scanner();
    return 1;
  }
  reset_scanner();

  if (latch_library_used) output.write(".search latch.inc\n");
  {
    int index_fd;
    do index_fd = ::open(index_path, O_RDONLY | O_CLOEXEC);
    while (index_fd < 0 && errno == EINTR);
    // A directory of that name opens but is no index.
    struct stat index_stat {};
    if (index_fd >= 0 && ::fstat(index_fd, &index_stat) == 0 &&
        S_ISDIR(index_stat.st_mode)) {
      ::close(index_fd);
      index_fd = -1;
    }
    Descriptor index(index_fd);
    write_model_header(output, index.get(), input_path);
  }
  write_clock_section(output);

  bool written = body_file.flush() && copy_body(body_file.fd(), output);
  // An output that lost part of its body must not end like a whole one.
  if (written) output.write("\n.end");
  written = output.close() && written;
  bool body_ok = body_file.close();
  reset_netlist();
  if (!written || !body_ok) return write_failure();

  ::unlink(body_path);
  std::printf(
      "Przeklad zakonczony pomyslnie.\nKod wynikowy umieszczono w pliku %s\n",
      output_path);
  return 0;
}

}  // namespace kestrane
