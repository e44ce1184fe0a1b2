#include "scanner/text_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrane {

namespace {

constexpr char end_of_text = 26;

}  // namespace

ssize_t TextReader::read_bytes(int fd, char* into, std::size_t count) {
  if (count > remaining_) count = static_cast<std::size_t>(remaining_);
  if (count == 0) return 0;
  const ssize_t got = read_unlimited(fd, into, count);
  if (got > 0) remaining_ -= static_cast<std::uint64_t>(got);
  return got;
}

ssize_t TextReader::read_unlimited(int fd, char* into, std::size_t count) {
  if (in_memory_) {
    const std::size_t n = count < memory_.size() ? count : memory_.size();
    if (n > 0) std::memcpy(into, memory_.data(), n);
    memory_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t got;
  if (positional_) {
    do got = ::pread(fd, into, count, static_cast<off_t>(offset_));
    while (got < 0 && errno == EINTR);
    if (got > 0) offset_ += static_cast<std::uint64_t>(got);
    return got;
  }
  do got = ::read(fd, into, count);
  while (got < 0 && errno == EINTR);
  return got;
}

ssize_t TextReader::read(int fd, char* into, std::size_t count) {
  if (ended_) return 0;
  for (;;) {
    const std::size_t front = held_return_ ? 1 : 0;
    if (held_return_) into[0] = '\r';
    const ssize_t got = read_bytes(fd, into + front, count - front);
    if (got < 0) return -1;
    held_return_ = false;
    // A carriage return that ends the file stays.
    if (got == 0) return static_cast<ssize_t>(front);

    char* end = into + front + static_cast<std::size_t>(got);
    if (void* stop = std::memchr(into, end_of_text,
                                 static_cast<std::size_t>(end - into))) {
      end = static_cast<char*>(stop);
      ended_ = true;
    }
    char* in = static_cast<char*>(
        std::memchr(into, '\r', static_cast<std::size_t>(end - into)));
    // Most blocks hold neither byte and are given as they were read.
    if (in == nullptr) return end - into;

    // Fold in place, a line at a time: in is at a carriage return.
    char* out = in;
    while (in != end) {
      if (in + 1 == end) {
        // Before a byte 26 it stays; at the end of the block the next read
        // decides.
        if (ended_)
          *out++ = '\r';
        else
          held_return_ = true;
        break;
      }
      if (in[1] == '\n') {
        *out++ = '\n';
        in += 2;
      } else {
        *out++ = '\r';
        ++in;
      }
      char* next = static_cast<char*>(
          std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
      if (next == nullptr) next = end;
      std::memmove(out, in, static_cast<std::size_t>(next - in));
      out += next - in;
      in = next;
    }
    // A block that was only a held carriage return gives nothing yet.
    if (out != into || ended_) return out - into;
  }
}

}  // namespace kestrane
