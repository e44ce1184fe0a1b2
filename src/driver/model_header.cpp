#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "netlist/netlist.h"
#include "scanner/text_reader.h"

namespace kestrane {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Reads the entity index one white-space-delimited word at a time, as text
// (scanner/text_reader.h); a word may be of any length. The buffer is on the
// heap: the run must work with a small stack.
class WordReader {
 public:
  explicit WordReader(int fd) : fd_(fd) {}

  // The next word into word; false at the end of the file or after a read
  // error.
  bool next(std::string& word) {
    word.clear();
    int c;
    do {
      c = get();
      if (c < 0) return false;
    } while (is_space(static_cast<char>(c)));
    do {
      word += static_cast<char>(c);
      c = get();
    } while (c >= 0 && !is_space(static_cast<char>(c)));
    return true;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t buffer_size = 65536;

  int get() {
    if (pos_ == len_) {
      if (failed_) return -1;
      ssize_t n = text_.read(fd_, buffer_.get(), buffer_size);
      if (n < 0) failed_ = true;
      if (n <= 0) return -1;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }

  int fd_;
  TextReader text_;
  std::unique_ptr<char[]> buffer_{new char[buffer_size]};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool failed_ = false;
};

// A decimal integer at the start of text: an optional sign, then digits up to
// the first other character; no digits give 0. Saturates at the int range.
std::int64_t read_bound(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = INT_MAX + 1LL;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

bool strip_comma(std::string& word) {
  if (word.empty() || word.back() != ',') return false;
  word.pop_back();
  return true;
}

// A name list after a range word: every name expanded over the range.
void write_bus_list(OutputStream& out, WordReader& index, std::string& word) {
  std::string_view range(word);
  std::int64_t low = read_bound(range.substr(1));
  std::int64_t high = low;
  std::size_t colon = range.find(':');
  if (colon != std::string_view::npos)
    high = read_bound(range.substr(colon + 1));
  if (high < low) std::swap(low, high);
  bool more;
  do {
    if (!index.next(word)) break;
    more = strip_comma(word);
    // A range may span the whole int range: once a write has failed the
    // rest would only cost time.
    for (std::int64_t i = low; i <= high && !out.failed(); ++i) {
      out.write(word);
      out.put('(');
      out.write_int(i);
      out.write(") ");
    }
  } while (more);
  out.put('\n');
}

// A plain name list: every word but the last ends with a comma.
void write_name_list(OutputStream& out, WordReader& index, std::string& word) {
  while (strip_comma(word)) {
    out.write(word);
    out.put(' ');
    if (!index.next(word)) {
      out.put('\n');
      return;
    }
  }
  out.write(word);
  out.put('\n');
}

bool write_header_from_index(OutputStream& out, int fd) {
  WordReader index(fd);
  std::string word;
  while (index.next(word)) {
    if (word == "entity") {
      if (!index.next(word)) break;
      out.write(".model ");
      out.write(word);
      out.put('\n');
      continue;
    }
    if (word == "input")
      out.write(".inputs ");
    else if (word == "output")
      out.write(".outputs ");
    if (!index.next(word)) {
      out.put('\n');
      break;
    }
    if (word[0] == '[')
      write_bus_list(out, index, word);
    else
      write_name_list(out, index, word);
  }
  return !index.failed();
}

}  // namespace

bool write_model_header(OutputStream& out, int index_fd, const char* input) {
  if (index_fd >= 0) return write_header_from_index(out, index_fd);
  std::string_view name(input);
  out.write(".model ");
  out.write(name.substr(0, name.find('.')));
  out.put('\n');
  return true;
}

void write_clock_section(OutputStream& out) {
  if (netlist.clock_table.count() > 0) {
    out.write(".clock ");
    for (int i = 0; i < netlist.clock_table.count(); ++i) {
      out.write(netlist.clock_table.name(i));
      out.put(' ');
    }
  }
  out.write("\n\n");
}

}  // namespace kestrane
