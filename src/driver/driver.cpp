#include "driver/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "netlist/netlist.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace kestrane {

namespace {

constexpr const char* body_path = "blif.tmp";
constexpr const char* index_path = "topent.idx";

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool lock_retrying(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A file's identity; a path that names nothing has none.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;

  bool is(const FileId& other) const {
    return known && other.known && device == other.device &&
           inode == other.inode;
  }
};

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino, true}; }

FileId id_of_fd(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? id_of(st) : FileId{};
}

// The file that path leads to, or with follow false the directory entry
// itself (a link rather than its target).
FileId id_of_path(const char* path, bool follow) {
  struct stat st;
  int result = follow ? ::stat(path, &st) : ::lstat(path, &st);
  return result == 0 ? id_of(st) : FileId{};
}

// What the process exit must write out if the run stops early (a fatal
// scanner error, exhausted memory): the body of every action queued before.
void flush_body_at_exit() {
  try {
    finish_actions();
  } catch (const std::exception&) {
    // Out of memory again: keep what the body holds.
  }
  body_file.flush();
}

[[noreturn]] void memory_exhausted() {
  std::fprintf(stderr, "out of dynamic memory\n");
  std::exit(2);
}

// Copies the whole body behind what out holds, in the kernel when it can.
bool copy_body(int body_fd, OutputStream& out) {
  if (!out.flush()) return false;
  struct stat body;
  if (::fstat(body_fd, &body) != 0) return false;
  off_t offset = 0;
  while (file_size_cap < 0) {
    ssize_t n = ::copy_file_range(body_fd, &offset, out.fd(), nullptr,
                                  std::size_t{1} << 30, 0);
    // Some file systems stop early: the rest goes through the buffer.
    if (n == 0) {
      if (offset >= body.st_size) return true;
      break;
    }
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

// The files of one run and the one place that closes them. Each step
// returns false when the run must stop, having changed nothing that the
// run does not own.
class RunFiles {
 public:
  RunFiles(const char* input, const char* output)
      : input_path_(input), output_path_(output) {}
  ~RunFiles() {
    body_file.close();
    output_.close();
  }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  bool open_input();
  bool take_directory();
  bool refuse_overlaps();
  bool create_body();
  bool create_output();
  bool assemble();
  void remove_body();

  int source() const { return source_.get(); }

 private:
  bool replace_body();
  bool reuse_body();

  const char* input_path_;
  const char* output_path_;
  Descriptor source_;
  Descriptor directory_;
  FileId input_;
  FileId index_;
  FileId body_;
  OutputStream output_;
};

bool RunFiles::open_input() {
  source_.reset(open_retrying(input_path_, O_RDONLY));
  input_ = id_of_fd(source_.get());
  return source_.valid();
}

// Runs in one working directory take turns for the whole run, since they
// share blif.tmp. A directory that cannot be opened cannot be locked, and
// the run does not go on unprotected.
bool RunFiles::take_directory() {
  directory_.reset(open_retrying(".", O_RDONLY | O_DIRECTORY));
  return directory_.valid() && lock_retrying(directory_.get());
}

// Replacing blif.tmp or emptying the output must never destroy the input,
// and the output must not be blif.tmp, which the run deletes.
bool RunFiles::refuse_overlaps() {
  index_ = id_of_path(index_path, true);
  const FileId body_entry = id_of_path(body_path, false);
  const FileId body_target = id_of_path(body_path, true);
  const FileId output = id_of_path(output_path_, true);
  return !(input_.is(body_entry) || input_.is(body_target) ||
           output.is(input_) || output.is(index_) || output.is(body_entry) ||
           output.is(body_target));
}

// blif.tmp is always a fresh regular file of this run: whatever stands at
// that name (a link, a FIFO, a file with other names) is unlinked, never
// opened, so nothing behind it changes.
bool RunFiles::create_body() {
  bool made = ::unlink(body_path) == 0 || errno == ENOENT ? replace_body()
                                                          : reuse_body();
  if (!made) return false;
  body_ = id_of_fd(body_file.fd());
  return true;
}

bool RunFiles::replace_body() {
  int fd =
      open_retrying(body_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  body_file.attach(fd);
  return true;
}

// Where the name cannot be unlinked (a directory without write access) an
// old blif.tmp is emptied in place, but only a plain file of this user with
// no other name.
bool RunFiles::reuse_body() {
  int fd =
      open_retrying(body_path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  Descriptor held(fd);
  struct stat st;
  // The file opened, not the name checked before: it may have been moved
  // there since.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != ::geteuid() || id_of(st).is(input_) ||
      id_of(st).is(index_) || ::ftruncate(fd, 0) != 0)
    return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  body_file.attach(held.release());
  return true;
}

// The output is opened without emptying it, then locked, so that runs from
// other directories that write the same file take turns, and checked before
// anything of it is lost.
bool RunFiles::create_output() {
  int fd = open_retrying(output_path_, O_WRONLY | O_CREAT | O_NOCTTY, 0666);
  if (fd < 0) return false;
  Descriptor held(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const FileId output = id_of(st);
  if (output.is(input_) || output.is(index_) || output.is(body_)) return false;
  if (S_ISREG(st.st_mode)) {
    // Progress messages would overwrite the netlist.
    if (output.is(id_of_fd(STDOUT_FILENO))) return false;
    if (!lock_retrying(fd) || ::ftruncate(fd, 0) != 0) return false;
  }
  output_.attach(held.release());
  return true;
}

// Library line, model header, clock section, body and end, in that order.
bool RunFiles::assemble() {
  if (netlist.latch_library_used) output_.write(".search latch.inc\n");
  {
    Descriptor index(open_retrying(index_path, O_RDONLY));
    // A directory of that name opens but is no index, and neither is this
    // run's own body (a dangling link to blif.tmp when the run began).
    struct stat st;
    if (index.valid() && ::fstat(index.get(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || id_of(st).is(body_)))
      index.reset();
    write_model_header(output_, index.get(), input_path_);
  }
  write_clock_section(output_);

  bool written = body_file.flush() && copy_body(body_file.fd(), output_);
  // An output that lost part of its body must not end like a whole one.
  if (written) output_.write("\n.end");
  written = output_.close() && written;
  return body_file.close() && written;
}

// Only the file this run made: a blif.tmp put in its place meanwhile stays.
void RunFiles::remove_body() {
  if (body_.is(id_of_path(body_path, false))) ::unlink(body_path);
}

int create_failure() {
  std::printf("Nie mozna utworzyc pliku wyjsciowego!!!\n");
  return 1;
}

// Runs the parser once over source; the netlist actions have all run when
// it returns. Gives the parser's result.
int parse_source(int source) {
  reset_scanner();
  reset_netlist();
  scanner_input = source;
  const int parsed = parse_design();
  finish_actions();
  reset_scanner();
  return parsed;
}

// The steps of a run; files closes what is open and keeps what a failure
// leaves behind.
int translate(RunFiles& files, const char* input_path,
              const char* output_path) {
  if (!files.open_input()) {
    std::printf("Nie odnaleziono pliku wejsciowego: %s\n", input_path);
    return 1;
  }
  if (!files.take_directory() || !files.refuse_overlaps() ||
      !files.create_body() || !files.create_output())
    return create_failure();

  std::printf("Skanowanie rozpoczete...\n");
  if (parse_source(files.source()) != 0) {
    // blif.tmp keeps the body written up to the error.
    std::printf("Przeklad przerwany z powodu bledu.\n");
    return 1;
  }

  const bool written = files.assemble();
  reset_netlist();
  if (!written) {
    std::printf("Nie mozna zapisac pliku wyjsciowego!!!\n");
    return 1;
  }
  files.remove_body();
  std::printf(
      "Przeklad zakonczony pomyslnie.\nKod wynikowy umieszczono w pliku %s\n",
      output_path);
  return 0;
}

}  // namespace

int run_translator(int argc, char** argv) {
  static bool exit_hook = (std::atexit(flush_body_at_exit), true);
  (void)exit_hook;

  if (argc != 3) {
    std::printf("Kestrane,  autor: Vantorel\n  kestrane <filename>\n");
    return 1;
  }
  RunFiles files(argv[1], argv[2]);
  // Exhausted memory ends the run as the scanner's fatal errors do, with
  // the files still open: the exit writes out the body queued so far.
  try {
    return translate(files, argv[1], argv[2]);
  } catch (const std::bad_alloc&) {
    memory_exhausted();
  } catch (const std::length_error&) {
    memory_exhausted();
  }
}

}  // namespace kestrane
