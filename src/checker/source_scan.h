// A design read once through the translator's own front end: the placed
// scanner, and the generated parse engine with a sink that collects what
// the later checks need. The names are kept once each and the statements
// by name; every token is shown to a watcher as it passes and then
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scanner.h"

namespace kestrane::check {

// A name's number in a NameTable, in the order of first appearance.
using NameId = std::uint32_t;

// The names of a design, each held once.
class NameTable {
 public:
  NameId intern(std::string_view name);
  std::string_view text(NameId id) const {
    return std::string_view(bytes_).substr(starts_[id],
                                           starts_[id + 1] - starts_[id]);
  }
  std::size_t size() const { return starts_.size() - 1; }

 private:
  void grow();

  std::string bytes_;
  std::vector<std::size_t> starts_{0};
  std::vector<std::uint32_t> slots_;  // id + 1, or 0 where free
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

// The lines that tokens begin on, to give the line and column of a place
// known by its offset alone.
class Lines {
 public:
  void note(const Place& p) {
    if (starts_.empty() || p.line > starts_.back().line)
      starts_.push_back(
          {p.line, p.offset - static_cast<std::size_t>(p.column - 1)});
  }
  // The place of a token's first byte at offset.
  Place at(std::size_t offset) const;

 private:
  struct Start {
    long long line;
    std::size_t offset;
  };
  std::vector<Start> starts_;
};

inline constexpr std::uint32_t no_equation = UINT32_MAX;

// A name read in an equation's expression, or at a position of a storage
// body; each is known by the offset of its first byte.
struct NameUse {
  NameId name;
  std::uint32_t equation;  // whose input it is, or no_equation
  std::size_t offset;
};

struct Equation {
  NameId output;
  std::size_t offset;       // of the output name
  std::size_t first_input;  // in Statements::inputs; they run to the next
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
  Blocks<Equation> equations;
  Blocks<NameUse> inputs;
  std::vector<Element> elements;
  Blocks<BodyName> body_names;

  Place place(std::size_t offset) const { return lines.at(offset); }

  // The inputs of equation q, and the positions of element e.
  std::size_t inputs_end(std::size_t q) const {
    return q + 1 < equations.size() ? equations[q + 1].first_input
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
