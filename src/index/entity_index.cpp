#include "index/entity_index.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "scanner/text_reader.h"

namespace kestrane {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// The buffer is on the heap: the translation must work with a small stack.
class WordReader {
 public:
  WordReader(int fd, off_t limit) : fd_(fd), limit_(limit) {}

  // The next word into word and where it begins; false at the end of the
  // file or after a read error.
  bool next(std::string& word) {
    word.clear();
    int c;
    do {
      c = get();
      if (c < 0) return false;
    } while (is_space(static_cast<char>(c)));
    place_ = {line_, column_ - 1};
    do {
      word += static_cast<char>(c);
      c = get();
    } while (c >= 0 && !is_space(static_cast<char>(c)));
    return true;
  }
  IndexPlace place() const { return place_; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t buffer_size = 65536;

  int get() {
    if (pos_ == len_ && !refill()) return -1;
    const char c = buffer_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return static_cast<unsigned char>(c);
  }

  // The next block of text; false at its end. Kept out of get(), which
  // runs for every byte.
  [[gnu::noinline]] bool refill() {
    if (failed_) return false;
    std::size_t count = buffer_size;
    if (limit_ >= 0) {
      // The text reader needs room for two bytes; it may read one past.
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      if (at < 0 || at >= limit_) return false;
      count = static_cast<std::size_t>(
          std::clamp<off_t>(limit_ - at, 2, buffer_size));
    }
    const ssize_t n = text_.read(fd_, buffer_.get(), count);
    if (n < 0) failed_ = true;
    if (n <= 0) return false;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  off_t limit_;  // the file's offset to stop at, or -1 for its end
  TextReader text_;
  std::unique_ptr<char[]> buffer_{new char[buffer_size]};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool failed_ = false;
  long long line_ = 1;
  long long column_ = 1;  // of the byte get() gives next
  IndexPlace place_;
};

// A bound of a range word, read at from.
struct Bound {
  std::int64_t value = 0;
  std::size_t end = 0;
  bool digits = false;
  bool saturated = false;
};

// A decimal integer: an optional sign, then digits up to the first other
// character; no digits give 0. Saturates at the int range.
Bound read_bound(std::string_view text, std::size_t from) {
  Bound bound;
  std::size_t i = from;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  const std::size_t digits = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) {
      value = INT_MAX + 1LL;
      bound.saturated = true;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) bound.saturated = true;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  bound.value = value;
  bound.end = i;
  bound.digits = i > digits;
  return bound;
}

// The reading of a range word, for the bus lists and for read_range.
IndexRange range_of(std::string_view word) {
  IndexRange range;
  const Bound first = read_bound(word, 1);
  range.first_end = range.second_end = first.end;
  range.first_digits = first.digits;
  range.low = range.high = first.value;
  range.saturated = first.saturated;
  range.colon = word.find(index_range_to);
  if (range.colon != std::string_view::npos) {
    const Bound second = read_bound(word, range.colon + 1);
    range.second_end = second.end;
    range.second_digits = second.digits;
    range.high = second.value;
    range.saturated = range.saturated || second.saturated;
  }
  range.first = range.low;
  range.second = range.high;
  if (range.high < range.low) std::swap(range.low, range.high);
  return range;
}

bool strip_comma(std::string& word) {
  if (word.empty() || word.back() != index_name_separator) return false;
  word.pop_back();
  return true;
}

// A name list after a range word: every name over the whole range.
void read_bus_list(WordReader& index, std::string& word, IndexEvents& events) {
  const IndexRange range = range_of(word);
  events.range(word, range, index.place());
  bool more;
  do {
    if (!index.next(word)) {
      events.cut_short();
      break;
    }
    more = strip_comma(word);
    events.bus_name(word, range.low, range.high, index.place());
  } while (more);
  events.list_end();
}

// A plain name list: every word but the last ends with a comma.
void read_name_list(WordReader& index, std::string& word, IndexEvents& events) {
  while (strip_comma(word)) {
    events.name(word, true, index.place());
    if (!index.next(word)) {
      events.cut_short();
      events.list_end();
      return;
    }
  }
  events.name(word, false, index.place());
  events.list_end();
}

}  // namespace

IndexRange read_range(std::string_view word) { return range_of(word); }

bool read_entity_index(int fd, IndexEvents& events, off_t limit) {
  WordReader index(fd, limit);
  std::string word;
  while (index.next(word)) {
    const IndexConstruct construct = construct_of(word);
    events.construct(construct, word, index.place());
    if (construct == IndexConstruct::model) {
      if (!index.next(word)) {
        events.cut_short();
        break;
      }
      events.model(word, index.place());
      continue;
    }
    if (!index.next(word)) {
      events.cut_short();
      events.list_end();
      break;
    }
    if (word[0] == index_range_open)
      read_bus_list(index, word, events);
    else
      read_name_list(index, word, events);
  }
  return !index.failed();
}

}  // namespace kestrane
