#include "netlist/output_stream.h"

#include <unistd.h>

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
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// How much of size may be written at fd's offset under file_size_cap.
std::size_t allowed(int fd, std::size_t size) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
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
      errno = EFBIG;
      return false;
    }
  }
  return write_all_uncapped(fd, data, size);
}

OutputStream::~OutputStream() {
  if (fd_ >= 0) close();
}

void OutputStream::attach(int fd) {
  if (!buffer_) buffer_.reset(new char[buffer_size]);
  fd_ = fd;
  used_ = 0;
  failed_ = false;
}

void OutputStream::drain() {
  if (!buffer_) {
    buffer_.reset(new char[buffer_size]);
    used_ = 0;
    return;
  }
  if (used_ > 0 && !failed_ && !write_all(fd_, buffer_.get(), used_))
    failed_ = true;
  used_ = 0;
}

void OutputStream::write_slow(std::string_view text) {
  drain();
  if (text.size() < buffer_size) {
    std::memcpy(buffer_.get(), text.data(), text.size());
    used_ = text.size();
  } else if (!failed_ && !write_all(fd_, text.data(), text.size())) {
    failed_ = true;
  }
}

void OutputStream::write_int(std::int64_t value) {
  constexpr std::size_t most = 20;  // digits and sign of any int64
  char* out = reserve(most);
  const auto result = std::to_chars(out, out + most, value);
  commit(static_cast<std::size_t>(result.ptr - out));
}

bool OutputStream::flush() {
  if (fd_ < 0) return !failed_;
  drain();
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
