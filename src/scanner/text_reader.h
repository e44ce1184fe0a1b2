// Reads a file as the text streams of the platform the stored designs come
// from read it, on every platform. Their text files end each line with a
// carriage return plus a line feed and often end with a byte 26.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane {

// Carriage return plus line feed gives one line feed, also when a read ends
// between the two; a lone carriage return stays as it is; a byte 26 ends the
// text where it stands, and nothing after it is read. Text without these
// bytes comes through as the file holds it.
class TextReader {
 public:
  TextReader() = default;
  // Reads text held in memory in place of fd, a read giving as many bytes
  // as it asks for while there are any, as a file does. The text must
  // outlive the reader.
  explicit TextReader(std::string_view text)
      : memory_(text), in_memory_(true) {}

  // Reads up to count bytes of text from fd into `into`: the number given,
  // 0 at the end of the text, -1 when the read fails. count must be at
  // least 2: a carriage return that ends a read is held back until the
  // next byte shows whether a line feed follows it, and then given first.
  ssize_t read(int fd, char* into, std::size_t count);

  // Takes no more than this many bytes of the file: what comes after is
  // not read, as if the file ended there.
  void read_at_most(std::uint64_t bytes) { remaining_ = bytes; }

  // Reads the file from this offset on, without moving the descriptor's
  // own offset, so that several readers can share one descriptor.
  void read_from(std::uint64_t offset) {
    positional_ = true;
    offset_ = offset;
  }

  // Whether a byte 26 ended the text.
  bool ended_at_byte_26() const { return ended_; }

 private:
  ssize_t read_bytes(int fd, char* into, std::size_t count);
  ssize_t read_unlimited(int fd, char* into, std::size_t count);

  std::string_view memory_;
  bool in_memory_ = false;
  bool held_return_ = false;
  bool ended_ = false;  // a byte 26 was met
  bool positional_ = false;
  std::uint64_t offset_ = 0;              // where a positional read goes on
  std::uint64_t remaining_ = UINT64_MAX;  // bytes the file may still give
};

}  // namespace kestrane
