#include "netlist/output_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace kestrane {

std::int64_t file_size_cap = -1;

namespace {

bool write_all_uncapped(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Treated as failure, since retrying a write that makes no progress could loop forever.
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// How much of size may be written at fd's offset under file_size_cap.
std::size_t allowed(int fd, std::size_t size) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // A descriptor that cannot seek, such as a pipe, has no offset to measure, so the cap does not
  // apply to it.
  if (at < 0) return size;
  if (at >= file_size_cap) return 0;
  const auto room = static_cast<std::uint64_t>(file_size_cap - at);
  return room < size ? static_cast<std::size_t>(room) : size;
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size) {
  if (file_size_cap >= 0) [[unlikely]] {
    const std::size_t room = allowed(fd, size);
    if (room < size) {
      write_all_uncapped(fd, data, room);
      // Set after the partial write, which may change errno itself.
      errno = EFBIG;
      return false;
    }
  }
  return write_all_uncapped(fd, data, size);
}

OutputStream::~OutputStream() {
  if (fd_ >= 0) close();
}

void OutputStream::make_buffer() {
  buffer_.reset(static_cast<char*>(
      ::operator new[](buffer_size, std::align_val_t{page_alignment})));
  allocated_ = capacity_ = buffer_size;
  used_ = 0;
}

void OutputStream::attach(int fd) {
  if (!buffer_ || in_memory_) make_buffer();
  fd_ = fd;
  used_ = 0;
  drained_ = 0;
  in_memory_ = false;
  failed_ = false;
}

void OutputStream::keep_in_memory(std::size_t most) {
  memory_limit_ = most;
  fd_ = -1;
  drained_ = 0;
  in_memory_ = true;
  failed_ = false;
  // Empty, also when the buffer cannot be made.
  used_ = 0;
  if (!buffer_) {
    capacity_ = 0;
    make_buffer();
  }
  // Writes past the limit reach grow(), which refuses them.
  capacity_ = std::min(allocated_, std::max(most, std::size_t{1}));
}

// In memory the buffer doubles, or more for a long text, up to the limit.
void OutputStream::grow(std::size_t room) {
  if (room > memory_limit_ || used_ > memory_limit_ - room)
    throw std::bad_alloc();
  std::size_t size = std::max(capacity_ * 2, used_ + room);
  size = std::min(size, memory_limit_);
  // Where a limit held the capacity below the buffer, the buffer may hold
  // the growth already.
  if (size > allocated_) {
    std::unique_ptr<char[], PageFree> grown(static_cast<char*>(
        ::operator new[](size, std::align_val_t{page_alignment})));
    std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    allocated_ = size;
  }
  capacity_ = size;
}

void OutputStream::drain(std::size_t room) {
  if (!buffer_) return make_buffer();
  if (in_memory_) return grow(room);
  const std::size_t whole = used_ / page_alignment * page_alignment;
  if (whole > 0 && !failed_ && !write_all(fd_, buffer_.get(), whole))
    failed_ = true;
  if (failed_) {
    used_ = 0;
    return;
  }
  used_ -= whole;
  drained_ += whole;
  std::memmove(buffer_.get(), buffer_.get() + whole, used_);
  if (capacity_ - used_ < room) drain_all();
}

void OutputStream::drain_all() {
  if (!buffer_ || in_memory_) return;
  if (used_ > 0 && !failed_ && !write_all(fd_, buffer_.get(), used_))
    failed_ = true;
  drained_ += used_;
  used_ = 0;
}

void OutputStream::write_slow(std::string_view text) {
  // write_long hands only texts below direct_size back to write, so the two cannot call each other
  // endlessly.
  if (text.size() >= direct_size) return write_long(text);
  drain(text.size());
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

// The buffer is filled up to a page of the file and written, then the
// text's whole pages go to the kernel from where they are, and the rest is
// kept.
void OutputStream::write_long(std::string_view text) {
  if (text.size() < direct_size || in_memory_) {
    if (text.size() > capacity_ - used_) drain(text.size());
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  if (!buffer_) make_buffer();
  const std::size_t head =
      (page_alignment - used_ % page_alignment) % page_alignment;
  std::memcpy(buffer_.get() + used_, text.data(), head);
  used_ += head;
  text.remove_prefix(head);
  drain_all();
  const std::size_t whole = text.size() / page_alignment * page_alignment;
  if (!failed_ && !write_all(fd_, text.data(), whole)) failed_ = true;
  drained_ += whole;
  text.remove_prefix(whole);
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void OutputStream::write_int(std::int64_t value) {
  constexpr std::size_t most = 20;  // digits and sign of any int64
  char* out = reserve(most);
  const auto result = std::to_chars(out, out + most, value);
  commit(static_cast<std::size_t>(result.ptr - out));
}

bool OutputStream::flush() {
  if (fd_ < 0 || in_memory_) return !failed_;
  drain_all();
  return !failed_;
}

bool OutputStream::close() {
  if (fd_ < 0) return !failed_;
  flush();
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

}  // namespace kestrane
