// A design read once through the translator's own front end: the placed
// scanner, and the generated parse engine with a sink that collects what
// the later checks need. The names are kept once each and the statements
// by name; every token is shown to a watcher as it passes and then
// dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scanner/scanner.h"

namespace kestrane::check {

// A name's number in a NameTable, in the order of first appearance.
using NameId = std::uint32_t;

// An array of plain values grown with realloc: a large block grows by
// remapping its pages, so that growth never holds two copies of it.
template <class T>
class GrownArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrownArray() = default;
  GrownArray(GrownArray&& other) noexcept { *this = std::move(other); }
  GrownArray& operator=(GrownArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~GrownArray() { std::free(data_); }

  void push_back(const T& value) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = value;
  }
  // Room for n more, left as they are.
  T* extend(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    size_ += n;
    return data_ + size_ - n;
  }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void grow(std::size_t need) {
    std::size_t capacity = std::max(
        {need, capacity_ + capacity_ / 2, std::size_t{4096} / sizeof(T)});
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The names of a design, each held once: their bytes back to back in one
// arena, each known by a 32-bit offset, and found by open addressing over
// their numbers. A byte a slot holds 7 bits of the name's hash, so that a
// probe reads a name's text only where they match. The hash is keyed per
// run and becomes SipHash once a probe runs long, so that no design can
// choose names that collide.
class NameTable {
 public:
  NameTable() { starts_.push_back(0); }

  NameId intern(std::string_view name);
  std::string_view text(NameId id) const {
    return {bytes_.data() + starts_[id], starts_[id + 1] - starts_[id]};
  }
  std::size_t size() const { return starts_.size() - 1; }
  // Whether a long probe has made it go over to SipHash.
  bool hashes_strongly() const { return strong_; }
  // Once every name is in: the index that intern searches is let go.
  void close_index() {
    slots_ = GrownArray<NameId>();
    tags_ = GrownArray<std::uint8_t>();
  }

 private:
  std::uint32_t hash_of(std::string_view name) const;
  // Never 0, which marks a free slot; from the bits above those that
  // choose the slot, in all but the largest tables.
  static std::uint8_t tag_of(std::uint32_t hash) {
    return static_cast<std::uint8_t>(0x80 | hash >> 25);
  }
  void rebuild(std::size_t slot_count);

  GrownArray<char> bytes_;
  GrownArray<std::uint32_t> starts_;  // of each name, and the arena's end
  GrownArray<NameId> slots_;          // where the tag is not 0
  GrownArray<std::uint8_t> tags_;     // 0 where the slot is free
  bool strong_ = false;               // hashed by SipHash
};

// The plain table that NameTable must agree with, for the tests.
class PlainNameTable {
 public:
  NameId intern(std::string_view name) {
    const auto [at, added] =
        ids_.try_emplace(std::string(name), static_cast<NameId>(texts_.size()));
    if (added) texts_.emplace_back(name);
    return at->second;
  }
  std::string_view text(NameId id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  std::unordered_map<std::string, NameId> ids_;
  std::vector<std::string> texts_;
};

// A list that grows a block at a time: no copy of what it holds, and no
// room beyond the last block.
template <class T>
class Blocks {
 public:
  void push_back(const T& value) {
    if (size_ % block_size == 0) blocks_.emplace_back().reserve(block_size);
    blocks_.back().push_back(value);
    ++size_;
  }
  const T& operator[](std::size_t i) const {
    return blocks_[i / block_size][i % block_size];
  }
  T& back() { return blocks_.back().back(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t block_size = 16384;
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

// Offsets of the text, each held in 32 bits above the first of its block
// of 4096; a block that spans more keeps its offsets whole.
class Offsets {
 public:
  Offsets() = default;
  // The moved-from list forgets the block it was filling.
  Offsets(Offsets&& other) noexcept { *this = std::move(other); }
  Offsets& operator=(Offsets&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    narrow_ = std::exchange(other.narrow_, nullptr);
    base_ = other.base_;
    return *this;
  }

  void push_back(std::size_t offset) {
    // Within a narrow block, the common case, it is one store.
    if (narrow_ != nullptr && size_ % block_size != 0 && offset >= base_ &&
        offset - base_ <= UINT32_MAX) {
      narrow_[size_++ % block_size] =
          static_cast<std::uint32_t>(offset - base_);
      return;
    }
    push_slowly(offset);
  }
  std::size_t operator[](std::size_t i) const {
    const Block& b = blocks_[i / block_size];
    return b.wide.empty() ? b.base + b.narrow[i % block_size]
                          : b.wide[i % block_size];
  }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t block_size = 4096;
  struct Block {
    std::size_t base;
    std::vector<std::uint32_t> narrow;
    std::vector<std::size_t> wide;
  };
  void push_slowly(std::size_t offset) {
    if (size_ % block_size == 0) {
      blocks_.push_back({offset, {}, {}});
      blocks_.back().narrow.resize(block_size);
    }
    Block& b = blocks_.back();
    const std::size_t i = size_++ % block_size;
    narrow_ = nullptr;
    if (b.wide.empty() && offset >= b.base && offset - b.base <= UINT32_MAX) {
      b.narrow[i] = static_cast<std::uint32_t>(offset - b.base);
      narrow_ = b.narrow.data();
      base_ = b.base;
      return;
    }
    if (b.wide.empty()) {
      // Whole from here on: those before it are widened once.
      b.wide.resize(block_size);
      for (std::size_t k = 0; k < i; ++k) b.wide[k] = b.base + b.narrow[k];
      b.narrow = {};
    }
    b.wide[i] = offset;
  }

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  // The last block's, while it is narrow; null once it is whole.
  std::uint32_t* narrow_ = nullptr;
  std::size_t base_ = 0;
};

// The lines that tokens begin on, to give the line and column of a place
// known by its offset alone. Each line takes 8 bytes, its number and its
// start above those of the first line of its group.
class Lines {
 public:
  void note(const Place& p) {
    if (p.line > last_line_) note_line(p);
  }
  // The place of a token's first byte at offset.
  Place at(std::size_t offset) const;

 private:
  void note_line(const Place& p) {
    last_line_ = p.line;
    const std::size_t start = p.offset - static_cast<std::size_t>(p.column - 1);
    if (groups_.empty() ||
        starts_.size() - groups_.back().first == group_size ||
        start - groups_.back().start > UINT32_MAX ||
        static_cast<unsigned long long>(p.line - groups_.back().line) >
            UINT32_MAX)
      groups_.push_back({p.line, start, starts_.size()});
    const Group& g = groups_.back();
    starts_.push_back({static_cast<std::uint32_t>(p.line - g.line),
                       static_cast<std::uint32_t>(start - g.start)});
  }

  static constexpr std::size_t group_size = 64;
  struct Group {
    long long line;
    std::size_t start;
    std::size_t first;  // in starts_
  };
  struct Start {
    std::uint32_t line;   // above the group's
    std::uint32_t start;  // above the group's
  };
  long long last_line_ = 0;
  std::vector<Group> groups_;
  Blocks<Start> starts_;
};

// The plain list that Lines must agree with, for the tests.
class PlainLines {
 public:
  void note(const Place& p) {
    if (starts_.empty() || p.line > starts_.back().line)
      starts_.push_back(
          {p.line, p.offset - static_cast<std::size_t>(p.column - 1)});
  }
  Place at(std::size_t offset) const {
    Place found{offset, 1, static_cast<long long>(offset) + 1};
    for (const Start& s : starts_)
      if (s.offset <= offset)
        found = {offset, s.line, static_cast<long long>(offset - s.offset) + 1};
    return found;
  }

 private:
  struct Start {
    long long line;
    std::size_t offset;
  };
  std::vector<Start> starts_;
};

inline constexpr std::uint32_t no_equation = UINT32_MAX;

// A name read in an equation's expression, known by the offset of its
// first byte.
struct NameUse {
  NameId name;
  std::size_t offset;
};

struct Equation {
  NameId output;
  std::size_t offset;       // of the output name
  std::size_t first_input;  // in Statements::inputs; they run to the next
};

// The equations, a field to a list: 12 bytes each.
class Equations {
 public:
  void push_back(const Equation& q) {
    if (q.first_input > UINT32_MAX) throw std::bad_alloc();
    outputs_.push_back(q.output);
    offsets_.push_back(q.offset);
    first_inputs_.push_back(static_cast<std::uint32_t>(q.first_input));
  }
  Equation operator[](std::size_t q) const {
    return {outputs_[q], offsets_[q], first_inputs_[q]};
  }
  NameId output(std::size_t q) const { return outputs_[q]; }
  std::size_t first_input(std::size_t q) const { return first_inputs_[q]; }
  std::size_t size() const { return outputs_.size(); }

 private:
  Blocks<NameId> outputs_;
  Offsets offsets_;
  Blocks<std::uint32_t> first_inputs_;  // no more uses than 32 bits count
};

// The equations' inputs, a field to a list: 8 bytes each.
class Uses {
 public:
  void push_back(const NameUse& use) {
    names_.push_back(use.name);
    offsets_.push_back(use.offset);
  }
  NameUse operator[](std::size_t i) const { return {names_[i], offsets_[i]}; }
  NameId name(std::size_t i) const { return names_[i]; }
  std::size_t size() const { return names_.size(); }

 private:
  Blocks<NameId> names_;
  Offsets offsets_;
};

struct Element {
  int code;  // the pragma's token
  std::size_t pragma;
  std::size_t first_name;  // in Statements::body_names, one per position
};

struct BodyName {
  NameId name;
  int pin;  // ordinal of the marked name, or -1
  std::size_t offset;
};

struct Statements {
  NameTable names;
  Lines lines;
  Equations equations;
  Uses inputs;
  std::vector<Element> elements;
  Blocks<BodyName> body_names;

  Place place(std::size_t offset) const { return lines.at(offset); }

  // The inputs of equation q, and the positions of element e.
  std::size_t inputs_end(std::size_t q) const {
    return q + 1 < equations.size() ? equations.first_input(q + 1)
                                    : inputs.size();
  }
  std::size_t names_end(std::size_t e) const {
    return e + 1 < elements.size() ? elements[e + 1].first_name
                                   : body_names.size();
  }
};

// Sees each token once, as the scanner gives it: its code, where it lies,
// its text (a NAME's or COMMENT's), its bytes as read and what its index
// list echoed.
class TokenWatcher {
 public:
  virtual void token(int code, const TokenPlace& place, std::string_view text,
                     std::string_view source, std::string_view echoed) = 0;

 protected:
  ~TokenWatcher() = default;
};

struct ParseOutcome {
  enum Result { accepted, syntax_error, too_deep } result = accepted;
  // The token where it stopped, and the one before it.
  int code = 0;
  TokenPlace place;
  std::string source;  // its bytes, shown in the finding
  bool after_a_token = false;
  Place previous_end;             // just after the token before it
  long long translator_line = 1;  // what "Error in line N!!!" says
  std::vector<int> expected;      // token codes the parse could take there
  // A parse that stopped inside a storage body: its kind, and the names
  // of the body read before the token where it stopped; -1 elsewhere.
  int body_kind = -1;
  std::vector<std::string> body_names;
};

struct DesignRead {
  Statements statements;
  ParseOutcome parse;
  bool any_token = false;
  // A token the text ended in: its first place and its bytes.
  bool unfinished = false;
  Place unfinished_at;
  std::string unfinished_source;
  Place end;  // of the text
};

// Reads the whole design from the scanner: parses it until the first error
// and goes on scanning to the end, showing every token to watcher. The
// statements are kept only for a design that parses.
DesignRead read_design(PlacedScanner& scanner, TokenWatcher& watcher);

// Whether text parses as a design file; counts its statements (each ';',
// comment, pragma and marker) and those that are no comment.
struct TextParse {
  bool accepted = false;
  std::size_t statements = 0;
  std::size_t logic = 0;
};
TextParse parse_text(std::string_view text);

// The token codes with which the parse could go on after codes, a run of
// whole statements and the start of one, from the packed tables.
std::vector<int> expected_after(const std::vector<int>& codes);

// A token code in words, for a message: "';'", "a name", "end of file".
std::string describe_token(int code);

}  // namespace kestrane::check
