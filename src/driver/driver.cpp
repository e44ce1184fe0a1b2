#include "driver/driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "driver/pieces.h"
#include "netlist/netlist.h"
#include "parser/parser.h"
#include "process/process_start.h"
#include "scanner/scanner.h"

namespace kestrane {

namespace {

constexpr const char* body_path = "blif.tmp";
constexpr const char* index_path = "topent.idx";

// The run's messages, on standard output unless said otherwise.
namespace message {
constexpr const char* usage =
    "Kestrane,  autor: Vantorel\n  kestrane <filename>\n";
constexpr const char* input_missing = "Nie odnaleziono pliku wejsciowego: %s\n";
constexpr const char* cannot_create =
    "Nie mozna utworzyc pliku wyjsciowego!!!\n";
constexpr const char* index_unreadable =
    "Nie mozna odczytac pliku topent.idx!!!\n";
constexpr const char* scanning = "Skanowanie rozpoczete...\n";
constexpr const char* stopped = "Przeklad przerwany z powodu bledu.\n";
constexpr const char* cannot_write = "Nie mozna zapisac pliku wyjsciowego!!!\n";
constexpr const char* finished =
    "Przeklad zakonczony pomyslnie.\nKod wynikowy umieszczono w pliku %s\n";
// On standard error, as the scanner's fatal errors are.
constexpr const char* out_of_memory = "out of dynamic memory\n";
}  // namespace message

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
  std::fputs(message::out_of_memory, stderr);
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

// What opening the entity index found.
enum class IndexOpen {
  usable,     // held for the header
  absent,     // the header comes from the input's name
  is_output,  // the output would be read as its own header
  failed,     // it exists but cannot be opened now
};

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
  bool open_output();
  IndexOpen open_index();
  void drop_made_output();
  bool claim_output();
  // Library line, model header, clock section, body and end, in that
  // order; false if anything was lost, and index_failed set when it was
  // the index that could not be read.
  bool assemble(bool& index_failed);
  void remove_body();

  int source() const { return source_.get(); }

 private:
  bool replace_body();
  bool reuse_body();

  const char* input_path_;
  const char* output_path_;
  Descriptor source_;
  Descriptor directory_;
  Descriptor index_;
  FileId input_;
  FileId body_;
  FileId output_id_;
  mode_t output_mode_ = 0;
  bool output_made_ = false;
  OutputStream output_;
};

// The index as opened now, without waiting for a FIFO's writer; none when
// it cannot be opened.
FileId opened_index_id() {
  Descriptor index(open_retrying(index_path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  return index.valid() ? id_of_fd(index.get()) : FileId{};
}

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
// and the output must not be blif.tmp, which the run deletes. What the
// names lead to now refuses early, before blif.tmp is touched; the files
// as opened are compared again when they are opened.
bool RunFiles::refuse_overlaps() {
  const FileId index = id_of_path(index_path, true);
  const FileId body_entry = id_of_path(body_path, false);
  const FileId body_target = id_of_path(body_path, true);
  const FileId output = id_of_path(output_path_, true);
  return !(input_.is(body_entry) || input_.is(body_target) ||
           output.is(input_) || output.is(index) || output.is(body_entry) ||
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
  Descriptor held(
      open_retrying(body_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (!held.valid()) return false;
  body_file.attach(held.get());
  held.release();
  return true;
}

// Where the name cannot be unlinked (a directory without write access) an
// old blif.tmp is emptied in place, but only a plain file of this user with
// no other name, and not the index.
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
      id_of(st).is(opened_index_id()) || ::ftruncate(fd, 0) != 0)
    return false;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  body_file.attach(fd);
  held.release();
  return true;
}

// The output is opened without emptying it and checked before anything of
// it is lost. The run remembers whether it made the file, so that a refused
// output it made is not left behind.
bool RunFiles::open_output() {
  int fd = open_retrying(output_path_, O_WRONLY | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    fd = open_retrying(output_path_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY,
                       0666);
    // A link that leads nowhere yet: the file is made where it points.
    if (fd < 0 && errno == EEXIST)
      fd = open_retrying(output_path_, O_WRONLY | O_CREAT | O_NOCTTY, 0666);
    output_made_ = fd >= 0;
  }
  if (fd < 0) return false;
  Descriptor held(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  output_id_ = id_of(st);
  output_mode_ = st.st_mode;
  if (output_id_.is(input_) || output_id_.is(body_)) return false;
  // Progress messages would overwrite the netlist.
  if (S_ISREG(st.st_mode) && output_id_.is(id_of_fd(STDOUT_FILENO)))
    return false;
  output_.attach(fd);
  held.release();
  return true;
}

// The index is opened once the output is open, since a link that led
// nowhere when the run began may lead to the output now; what is compared
// is the file opened, never a name. It is held until the header is
// written, so a link made meanwhile changes nothing. An index that is
// absent or may not be read gives the header from the input's name; one
// that exists but cannot be opened (no descriptors or memory left, a
// device error) fails the run rather than drop the header unseen.
IndexOpen RunFiles::open_index() {
  Descriptor index(open_retrying(index_path, O_RDONLY | O_NOCTTY));
  if (!index.valid())
    return errno == ENOENT || errno == ENOTDIR || errno == EACCES
               ? IndexOpen::absent
               : IndexOpen::failed;
  struct stat st;
  if (::fstat(index.get(), &st) != 0) return IndexOpen::failed;
  if (id_of(st).is(output_id_)) return IndexOpen::is_output;
  // A directory of that name opens but is no index, and neither is this
  // run's own body (a link to blif.tmp) or its input.
  if (S_ISDIR(st.st_mode) || id_of(st).is(body_) || id_of(st).is(input_))
    return IndexOpen::absent;
  index_.reset(index.release());
  return IndexOpen::usable;
}

// A refused output that this run made, under its own name or at the end
// of a link, is removed again.
void RunFiles::drop_made_output() {
  output_.close();
  if (!output_made_) return;
  for (const char* path : {output_path_, index_path}) {
    if (output_id_.is(id_of_path(path, false))) {
      ::unlink(path);
      return;
    }
  }
}

// Runs that write one output, from any directory, take turns with it: a
// regular file, emptied only once its lock is held, or a FIFO, whose reader
// would otherwise get netlists spliced together.
bool RunFiles::claim_output() {
  const bool regular = S_ISREG(output_mode_);
  if (!regular && !S_ISFIFO(output_mode_)) return true;
  return lock_retrying(output_.fd()) &&
         (!regular || ::ftruncate(output_.fd(), 0) == 0);
}

bool RunFiles::assemble(bool& index_failed) {
  if (netlist.latch_library_used) output_.write(".search latch.inc\n");
  index_failed = !write_model_header(output_, index_.get(), input_path_);
  index_.reset();
  if (index_failed) {
    // A header cut short: the output stops there, blif.tmp keeps the body.
    output_.close();
    body_file.close();
    return false;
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
  std::fputs(message::cannot_create, stdout);
  return 1;
}

int index_failure() {
  std::fputs(message::index_unreadable, stdout);
  return 1;
}

// Runs the parser once over source; the netlist actions have all run when
// it returns. Gives the parser's result.
// A large regular file is cut into pieces for the cores the process may
// use; a stream that cannot be read at offsets has its actions run beside
// the parse on a second thread, where the queue finds one.
int parse_source(int source) {
  reset_netlist();
  struct stat st;
  int parsed;
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    parsed = parse_design(source);
  } else {
    const unsigned threads =
        threads_for_pieces(static_cast<std::uint64_t>(st.st_size));
    parsed =
        threads >= 2
            ? translate_in_pieces(source, threads)
            : translate_range(source, SourceRange{}, netlist, body_file).result;
  }
  finish_actions();
  return parsed;
}

// The steps of a run; files closes what is open and keeps what a failure
// leaves behind.
int translate(RunFiles& files, const char* input_path,
              const char* output_path) {
  if (!files.open_input()) {
    std::printf(message::input_missing, input_path);
    return 1;
  }
  if (!files.take_directory() || !files.refuse_overlaps() ||
      !files.create_body() || !files.open_output())
    return create_failure();
  const IndexOpen index = files.open_index();
  if (index == IndexOpen::is_output) {
    files.drop_made_output();
    return create_failure();
  }
  if (!files.claim_output()) return create_failure();
  // The output is emptied, so an earlier netlist is not taken for this
  // run's.
  if (index == IndexOpen::failed) return index_failure();

  std::fputs(message::scanning, stdout);
  if (parse_source(files.source()) != 0) {
    // blif.tmp keeps the body written up to the error.
    std::fputs(message::stopped, stdout);
    return 1;
  }

  bool index_failed = false;
  const bool written = files.assemble(index_failed);
  reset_netlist();
  if (index_failed) return index_failure();
  if (!written) {
    std::fputs(message::cannot_write, stdout);
    return 1;
  }
  files.remove_body();
  std::printf(message::finished, output_path);
  return 0;
}

}  // namespace

namespace {

std::terminate_handler default_terminate = nullptr;
std::thread::id main_thread;

// Memory so short that not even the exception that reports it can be made
// ends in std::terminate: it ends as exhausted memory does everywhere else.
[[noreturn]] void terminate_for_memory() {
  // Clear from the start (C++20); ATOMIC_FLAG_INIT is deprecated there.
  static std::atomic_flag entered;
  if (entered.test_and_set()) {
    // Out of memory again while the exit writes out the body.
    std::fflush(stdout);
    std::_Exit(2);
  }
  if (!process::terminating_for_memory()) default_terminate();
  // Only the main thread may run the exit's hooks: they wait for the other.
  if (std::this_thread::get_id() == main_thread) memory_exhausted();
  std::fputs(message::out_of_memory, stderr);
  std::fflush(stdout);
  std::_Exit(2);
}

}  // namespace

bool prepare_process() {
  if (!process::occupy_closed_standard_descriptors(O_RDWR)) return false;
  main_thread = std::this_thread::get_id();
  default_terminate = std::set_terminate(terminate_for_memory);
  return true;
}

int run_translator(int argc, char** argv) {
  static bool exit_hook = (std::atexit(flush_body_at_exit), true);
  (void)exit_hook;

  if (argc != 3) {
    std::fputs(message::usage, stdout);
    return 1;
  }
  // Allocates nothing: each stream's buffer is made when its file opens.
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
