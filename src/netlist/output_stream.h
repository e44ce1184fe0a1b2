// A buffered writer over a file descriptor that remembers any failure, so
// that a full disk is reported instead of a translation that looks complete.
// It writes whole pages while it can: writes that end inside a page cost
// the kernel more than the bytes they carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "netlist/short_copy.h"

namespace kestrane {

class OutputStream {
 public:
  static constexpr std::size_t buffer_size = std::size_t{1} << 20;
  // The buffer starts on a page, so a drain of whole pages hands the kernel
  // whole pages of memory too.
  static constexpr std::size_t page_alignment = 4096;
  // A text at least this long is written from where it is, not copied.
  static constexpr std::size_t direct_size = std::size_t{1} << 15;

  OutputStream() = default;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // Takes over fd (closed by close()); nothing written is lost before that.
  // fd stays the caller's if the buffer cannot be made.
  void attach(int fd);
  int fd() const { return fd_; }

  // Keeps everything written in memory, the buffer growing as needed up to
  // `most` bytes, past which a write throws std::bad_alloc, until the next
  // call: a piece of a translation is written so and joined later.
  void keep_in_memory(std::size_t most = SIZE_MAX);
  std::string_view memory_text() const {
    return std::string_view(buffer_.get(), used_);
  }

  // Bytes written since attach() or keep_in_memory().
  std::uint64_t position() const { return drained_ + used_; }

  void write(std::string_view text) {
    if (text.size() <= capacity_ - used_) {
      copy_short(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      write_slow(text);
    }
  }
  // A text that may be long: from direct_size bytes on, written from where
  // it is rather than copied into the buffer.
  void write_long(std::string_view text);
  void put(char c) {
    if (used_ == capacity_) drain();
    buffer_[used_++] = c;
  }
  void write_int(std::int64_t value);

  // Room for n bytes at the end of the buffer, to be filled in place and
  // then taken by commit(); null when n is more than the buffer holds.
  char* reserve(std::size_t n) {
    if (n > capacity_ - used_) [[unlikely]] {
      if (n > capacity_ && !in_memory_) return nullptr;
      drain(n);
    }
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) { used_ += n; }

  // Hands everything buffered to the kernel; false once anything has failed.
  bool flush();
  // Flushes and closes; false if anything written was lost.
  bool close();
  bool failed() const { return failed_; }

 private:
  // Writes what fills whole pages of the file and keeps the rest; then,
  // unless at least room bytes are free, the rest too.
  void drain(std::size_t room = 1);
  void drain_all();
  void write_slow(std::string_view text);
  void grow(std::size_t room);

  struct PageFree {
    void operator()(char* p) const {
      ::operator delete[](p, std::align_val_t{page_alignment});
    }
  };
  void make_buffer();

  int fd_ = -1;
  // Made when first needed, so that a stream defined at namespace scope
  // allocates nothing before the run can report exhausted memory. Until
  // then the stream counts as full, which sends every write to drain().
  std::unique_ptr<char[], PageFree> buffer_;
  std::size_t capacity_ = buffer_size;  // buffer_size unless in memory
  std::size_t allocated_ = 0;           // of buffer_, at least capacity_
  std::size_t used_ = buffer_size;
  std::uint64_t drained_ = 0;  // handed to the file
  bool in_memory_ = false;
  std::size_t memory_limit_ = SIZE_MAX;
  bool failed_ = false;
};

// Writes all of [data, data + size) to fd, retrying short writes.
bool write_all(int fd, const char* data, std::size_t size);

// When not negative, a write that would take a file past this many bytes
// fails there, as under a file-size limit. The fuzzer sets it so that the
// translation's own files are bounded while its logs are not.
extern std::int64_t file_size_cap;

}  // namespace kestrane
