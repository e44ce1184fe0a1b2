#include "netlist/output_stream.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace kestrane {

bool write_all(int fd, const char* data, std::size_t size) {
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

OutputStream::~OutputStream() {
  if (fd_ >= 0) close();
}

void OutputStream::attach(int fd) {
  fd_ = fd;
  used_ = 0;
  failed_ = false;
}

void OutputStream::drain() {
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
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(
      std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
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
