// The floor program: the file work of one translator run and the least
// work per byte that any translator must do, to show how fast one could
// be. It is not a translator:
//
//   kestrane_floor INPUT OUTPUT
//
// In the working directory, with the file protocol of the translator (see
// file_protocol.h), it reads INPUT in reads of 1 MiB, classifies each
// 64-byte block into bit masks and visits only the token edges. Each
// equation `out = expr;` becomes one cover: its input names in the order
// of first use, each hashed once and made a column of the equation, then
// one row per product of the flat sum of products; parentheses are passed
// over, and a negation applies to the literal after it. Lines that start
// with "--" are copied as they are; other lines it cannot read are
// skipped. The body goes to blif.tmp in writes of 1 MiB. Exit status 1
// when a step fails.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file_protocol.h"

namespace {

using bench_files::fail;
using bench_files::write_all;

constexpr std::size_t chunk = std::size_t{1} << 20;
// Past the bytes read, so that a block and a hash's word may read on.
constexpr std::size_t slack = 64;
constexpr std::size_t none = ~std::size_t{0};

// Bit i of each mask stands for byte i of a 64-byte block.
struct Masks {
  std::uint64_t name;     // [A-Za-z0-9_]
  std::uint64_t op;       // = ; & | ! ( )
  std::uint64_t blank;    // space, tab, carriage return, line feed
  std::uint64_t newline;  // line feed
};

#if defined(__SSE2__)

inline std::uint64_t bits_of(__m128i m) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(m));
}

inline __m128i equal(__m128i c, char v) {
  return _mm_cmpeq_epi8(c, _mm_set1_epi8(v));
}

// Whether each byte is in [LOW, LOW + COUNT): moved so that LOW becomes
// -128, the range is the bytes below -128 + COUNT in a signed compare.
inline __m128i within(__m128i c, char low, char count) {
  const __m128i moved =
      _mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

Masks classify(const char* p) {
  Masks m{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i c =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Setting bit 5 makes a capital letter small and no other byte a letter.
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i name =
        _mm_or_si128(_mm_or_si128(within(folded, 'a', 26), within(c, '0', 10)),
                     equal(c, '_'));
    // '(' and ')' differ in the lowest bit only.
    const __m128i parenthesis =
        _mm_cmpeq_epi8(_mm_and_si128(c, _mm_set1_epi8(static_cast<char>(0xfe))),
                       _mm_set1_epi8('('));
    const __m128i op =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(equal(c, '='), equal(c, ';')),
                                  _mm_or_si128(equal(c, '&'), equal(c, '|'))),
                     _mm_or_si128(equal(c, '!'), parenthesis));
    const __m128i newline = equal(c, '\n');
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(equal(c, ' '), equal(c, '\t')),
                     _mm_or_si128(equal(c, '\r'), newline));
    const int shift = 16 * i;
    m.name |= bits_of(name) << shift;
    m.op |= bits_of(op) << shift;
    m.blank |= bits_of(blank) << shift;
    m.newline |= bits_of(newline) << shift;
  }
  return m;
}

#else

enum : unsigned char { kName = 1, kOp = 2, kBlank = 4, kNewline = 8 };

struct ClassTable {
  unsigned char of[256] = {};
  constexpr ClassTable() {
    for (int c = 0; c < 256; ++c) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (letter || (c >= '0' && c <= '9') || c == '_') of[c] = kName;
    }
    for (char c : std::string_view("=;&|!()"))
      of[static_cast<unsigned char>(c)] = kOp;
    for (char c : std::string_view(" \t\r"))
      of[static_cast<unsigned char>(c)] = kBlank;
    of[static_cast<unsigned char>('\n')] = kBlank | kNewline;
  }
};
constexpr ClassTable classes;

Masks classify(const char* p) {
  Masks m{0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const unsigned char k = classes.of[static_cast<unsigned char>(p[i])];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (k & kName) m.name |= bit;
    if (k & kOp) m.op |= bit;
    if (k & kBlank) m.blank |= bit;
    if (k & kNewline) m.newline |= bit;
  }
  return m;
}

#endif

// Multiply and fold, a word at a time; the last word is masked to the
// name, which may be followed by any bytes.
inline std::uint64_t hash_name(const char* s, std::size_t n) {
  constexpr std::uint64_t k = 0x9e3779b97f4a7c15;
  std::uint64_t h = n * k;
  for (; n >= 8; s += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, s, 8);
      w &= ~std::uint64_t{0} >> (64 - 8 * n);
    } else {
      std::memcpy(&w, s, n);
    }
    h = (h ^ w) * k;
  }
  return h ^ (h >> 32);
}

// A growable array whose new elements are left as they are: the buffers
// are written before they are read, and clearing them would cost a pass.
template <class T>
class Buffer {
 public:
  explicit Buffer(std::size_t size)
      : data_(std::make_unique_for_overwrite<T[]>(size)), size_(size) {}
  T* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  // To SIZE elements, of which the first KEEP stay.
  void resize(std::size_t size, std::size_t keep) {
    auto data = std::make_unique_for_overwrite<T[]>(size);
    std::memcpy(data.get(), data_.get(), keep * sizeof(T));
    data_ = std::move(data);
    size_ = size;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_;
};

// Copies N bytes in 16-byte moves, which may read and write up to 15 bytes
// past either end: a call of memcpy costs more than a short name.
inline char* copy_short(char* to, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
  return to + n;
}

class Floor {
 public:
  explicit Floor(int body)
      : body_(body), in_(2 * chunk + slack), out_(2 * chunk) {
    slots_.assign(64, Slot{0, 0});
  }

  // Reads and translates INPUT; returns the body's size once all of it is
  // in blif.tmp.
  std::size_t run(int in) {
    std::size_t scanned = 0;
    for (;;) {
      if (in_.size() < length_ + chunk + slack)
        in_.resize(2 * (length_ + chunk) + slack, length_);
      ssize_t n = ::read(in, in_.data() + length_, chunk);
      if (n < 0) fail("read INPUT");
      if (n == 0) break;
      length_ += static_cast<std::size_t>(n);
      scan(scanned, length_);
      scanned = keep_partial();
    }
    finish_input();
    flush(fill_ - fill_ % chunk);
    write_all(body_, out_.data(), fill_);
    return written_ + fill_;
  }

 private:
  // Of a byte's width, so that the column and literal stores of each name
  // cannot alias it; nor can they the counters, which are of size_t.
  enum State : std::uint8_t { kStart, kEquals, kExpr, kDash, kComment, kSkip };

  struct Column {
    std::uint32_t offset;  // from the statement's start
    std::uint32_t length;
    std::uint32_t hash;  // its low half, to pass over most others
  };

  // A slot is taken in this equation when its stamp is the equation's:
  // a new stamp empties the table at once.
  struct Slot {
    std::uint32_t stamp;
    std::uint32_t column;
  };

  static constexpr std::uint32_t kProductEnd = ~std::uint32_t{0};

  // Visits the token edges of [from, to): the start of each name, each
  // operator, each line end and each byte of no class.
  void scan(std::size_t from, std::size_t to) {
    const char* data = in_.data();
    for (std::size_t b = from; b < to; b += 64) {
      const Masks m = classify(data + b);
      const std::size_t valid = std::min<std::size_t>(64, to - b);
      const std::uint64_t live =
          valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
      const std::uint64_t names = m.name & live;
      const std::uint64_t carry = carry_;
      carry_ = (names >> (valid - 1)) & 1;
      if (pending_ != none) {
        const std::uint64_t rest = ~names & live;
        if (rest == 0) continue;
        const std::size_t start = pending_;
        pending_ = none;
        on_name(start, b + static_cast<std::size_t>(std::countr_zero(rest)));
      }
      const std::uint64_t starts = names & ~((names << 1) | carry);
      std::uint64_t edges =
          (starts | m.op | m.newline | ~(m.name | m.op | m.blank)) & live;
      while (edges != 0) {
        if (state_ == kExpr) {
          // Within an equation, where most edges are: names and the
          // operators that only part them.
          const int bit = std::countr_zero(edges);
          const std::size_t at = b + static_cast<std::size_t>(bit);
          edges &= edges - 1;
          if ((names >> bit) & 1) {
            const std::uint64_t rest =
                ~names & live & (~std::uint64_t{0} << bit);
            if (rest == 0) {
              pending_ = at;
              break;
            }
            add_literal(column_of(at, b + static_cast<std::size_t>(
                                              std::countr_zero(rest))) *
                            2 +
                        negate_);
            negate_ = 0;
          } else if (const char c = data[at];
                     c == '&' || c == '(' || c == ')') {
          } else {
            on_byte(at, c);
          }
          continue;
        }
        if (state_ >= kComment) {
          // On to the line's end, past all else.
          const std::uint64_t ends = edges & m.newline;
          if (ends == 0) break;
          edges &= ~((ends & (0 - ends)) - 1);
        }
        const int bit = std::countr_zero(edges);
        edges &= edges - 1;
        const std::size_t at = b + static_cast<std::size_t>(bit);
        if ((names >> bit) & 1) {
          const std::uint64_t rest = ~names & live & (~std::uint64_t{0} << bit);
          if (rest == 0) {
            pending_ = at;
            break;
          }
          on_name(at, b + static_cast<std::size_t>(std::countr_zero(rest)));
        } else {
          on_byte(at, data[at]);
        }
      }
    }
  }

  void on_name(std::size_t start, std::size_t end) {
    switch (state_) {
      case kStart:
        unit_ = start;
        target_length_ = end - start;
        state_ = kEquals;
        break;
      case kExpr:
        add_literal(column_of(start, end) * 2 + negate_);
        negate_ = 0;
        break;
      default:
        drop(' ');
    }
  }

  void on_byte(std::size_t at, char c) {
    switch (state_) {
      case kStart:
        if (c == '-') {
          unit_ = at;
          state_ = kDash;
        } else if (c != '\n') {
          state_ = kSkip;
        }
        return;
      case kEquals:
        if (c == '=')
          state_ = kExpr;
        else if (c != '\n')
          drop(c);
        return;
      case kExpr:
        switch (c) {
          case '!':
            negate_ ^= 1;
            return;
          case '|':
            end_product();
            return;
          case '&':
          case '(':
          case ')':
          case '\n':
            return;
          case ';':
            end_product();
            write_cover();
            reset();
            state_ = kStart;
            return;
          default:
            drop(c);
            return;
        }
      case kDash:
        if (c == '-' && at == unit_ + 1)
          state_ = kComment;
        else
          drop(c);
        return;
      case kComment:
        std::memcpy(room(at + 1 - unit_), in_.data() + unit_, at + 1 - unit_);
        fill_ += at + 1 - unit_;
        unit_ = none;
        state_ = kStart;
        return;
      case kSkip:
        state_ = kStart;
        return;
    }
  }

  // Gives up the statement; the rest of the line is skipped.
  void drop(char c) {
    reset();
    state_ = c == '\n' ? kStart : kSkip;
  }

  void reset() {
    if (static_cast<std::uint32_t>(++stamp_) == 0) {
      slots_.assign(slots_.size(), Slot{0, 0});
      stamp_ = 1;
    }
    columns_ = literals_ = products_ = 0;
    name_bytes_ = 0;
    negate_ = 0;
    unit_ = none;
  }

  void add_literal(std::size_t literal) {
    if (literals_ == literal_.size()) literal_.resize(2 * literals_, literals_);
    literal_[literals_++] = static_cast<std::uint32_t>(literal);
  }

  void end_product() {
    add_literal(kProductEnd);
    ++products_;
  }

  std::size_t column_of(std::size_t start, std::size_t end) {
    const char* name = in_.data() + start;
    const std::size_t length = end - start;
    const std::uint64_t hash = hash_name(name, length);
    const auto stamp = static_cast<std::uint32_t>(stamp_);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.stamp != stamp) {
        const std::size_t index = columns_++;
        if (index == column_.size()) column_.resize(2 * index, index);
        column_[index] = {static_cast<std::uint32_t>(start - unit_),
                          static_cast<std::uint32_t>(length),
                          static_cast<std::uint32_t>(hash)};
        name_bytes_ += length;
        slot = {stamp, static_cast<std::uint32_t>(index)};
        if (2 * columns_ > mask_) grow();
        return index;
      }
      const Column& column = column_[slot.column];
      if (column.hash == static_cast<std::uint32_t>(hash) &&
          column.length == length &&
          std::memcmp(in_.data() + unit_ + column.offset, name, length) == 0)
        return slot.column;
    }
  }

  // Twice the slots, the columns hashed again: only equations of many
  // inputs come here.
  void grow() {
    slots_.assign(2 * slots_.size(), Slot{0, 0});
    mask_ = slots_.size() - 1;
    const auto stamp = static_cast<std::uint32_t>(stamp_);
    const char* statement = in_.data() + unit_;
    for (std::uint32_t c = 0; c < columns_; ++c) {
      std::size_t i =
          hash_name(statement + column_[c].offset, column_[c].length) & mask_;
      while (slots_[i].stamp == stamp) i = (i + 1) & mask_;
      slots_[i] = {stamp, c};
    }
  }

  void write_cover() {
    const char* statement = in_.data() + unit_;
    const std::size_t width = columns_;
    // The names line, each row and the blank line, with room for the
    // moves' overrun.
    char* to = room(7 + name_bytes_ + width + target_length_ + 1 +
                    products_ * (width + 3) + 1 + 32);
    const char* const start = to;
    static constexpr char names[16] = ".names ";
    to = copy_short(to, names, 7);
    for (std::size_t c = 0; c < columns_; ++c) {
      to = copy_short(to, statement + column_[c].offset, column_[c].length);
      *to++ = ' ';
    }
    to = copy_short(to, statement, target_length_);
    *to++ = '\n';
    static constexpr char dashes[16] = {'-', '-', '-', '-', '-', '-', '-', '-',
                                        '-', '-', '-', '-', '-', '-', '-', '-'};
    std::size_t first = 0;
    for (std::size_t i = 0; i < literals_; ++i) {
      if (literal_[i] != kProductEnd) continue;
      if (i > first) {
        for (std::size_t d = 0; d < width; d += 16)
          std::memcpy(to + d, dashes, 16);
        for (std::size_t l = first; l < i; ++l)
          to[literal_[l] >> 1] = (literal_[l] & 1) ? '0' : '1';
        std::memcpy(to + width, " 1\n", 3);
        to += width + 3;
      }
      first = i + 1;
    }
    *to++ = '\n';
    fill_ += static_cast<std::size_t>(to - start);
  }

  // Room for N bytes at the end of the output, which goes out in whole
  // MiB once it holds that much.
  char* room(std::size_t n) {
    if (fill_ >= chunk) flush(fill_ - fill_ % chunk);
    if (fill_ + n > out_.size()) out_.resize(fill_ + n + chunk, fill_);
    return out_.data() + fill_;
  }

  void flush(std::size_t whole) {
    for (std::size_t at = 0; at < whole; at += chunk)
      write_all(body_, out_.data() + at, chunk);
    std::memmove(out_.data(), out_.data() + whole, fill_ - whole);
    fill_ -= whole;
    written_ += whole;
  }

  // Moves the statement or comment not yet ended, and a name cut by the
  // read, to the front of the buffer; returns where the scan goes on.
  std::size_t keep_partial() {
    std::size_t from = std::min(unit_ == none ? length_ : unit_,
                                pending_ == none ? length_ : pending_);
    std::memmove(in_.data(), in_.data() + from, length_ - from);
    length_ -= from;
    if (unit_ != none) unit_ -= from;
    if (pending_ != none) pending_ -= from;
    return length_;
  }

  void finish_input() {
    if (pending_ != none) {
      const std::size_t start = pending_;
      pending_ = none;
      on_name(start, length_);
    }
    // A last comment without its line end gets one, in the slack.
    if (state_ == kComment) {
      in_[length_] = '\n';
      on_byte(length_, '\n');
    }
    reset();
  }

  int body_;
  Buffer<char> in_;
  std::size_t length_ = 0;
  std::uint64_t carry_ = 0;     // whether the byte before the block is a name's
  std::size_t pending_ = none;  // start of a name that runs past the block
  std::size_t unit_ = none;     // start of the statement or comment
  State state_ = kStart;
  std::size_t negate_ = 0;
  std::size_t target_length_ = 0;  // the target starts the statement
  Buffer<Column> column_{64};
  std::size_t columns_ = 0;
  std::size_t name_bytes_ = 0;
  std::vector<Slot> slots_;
  std::size_t mask_ = 63;
  std::size_t stamp_ = 1;
  Buffer<std::uint32_t> literal_{256};  // column * 2 + negated, kProductEnd
  std::size_t literals_ = 0, products_ = 0;
  Buffer<char> out_;
  std::size_t fill_ = 0, written_ = 0;
};

// The translator's header when there is no entity index: the model named
// after the input.
std::string header_for(std::string_view input) {
  std::string_view stem = input.substr(input.find_last_of('/') + 1);
  stem = stem.substr(0, stem.find('.'));
  return ".model " + std::string(stem) + "\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  bench_files::program = "kestrane_floor";
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrane_floor INPUT OUTPUT\n");
    return 2;
  }
  int directory = bench_files::lock_directory();
  struct stat in_st;
  int in = bench_files::open_input(argv[1], in_st);
  int body = bench_files::fresh_body();
  Floor floor(body);
  const std::size_t body_size = floor.run(in);
  ::close(in);
  bench_files::finish(body, body_size, argv[2], header_for(argv[1]));
  ::close(directory);
  return 0;
}
