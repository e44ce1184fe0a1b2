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

inline constexpr std::uint32_t no_equation = UINT32_MAX;

// A name read in an equation's expression, or at a position of a storage
// body.
struct NameUse {
  NameId name;
  std::uint32_t equation;  // whose input it is, or no_equation
  Place place;
};

struct Equation {
  NameId output;
  Place place;  // of the output name
  std::size_t first_input;  // in Statements::inputs; they run to the next
};

struct Element {
  int code;  // the pragma's token
  Place pragma;
  std::size_t first_name;  // in Statements::body_names, one per position
};

struct BodyName {
  NameId name;
  Place place;
  int pin;  // ordinal of the marked name, or -1
};

struct Statements {
  NameTable names;
  std::vector<Equation> equations;
  std::vector<NameUse> inputs;
  std::vector<Element> elements;
  std::vector<BodyName> body_names;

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
  Place previous_end;  // just after the token before it
  long long translator_line = 1;  // what "Error in line N!!!" says
  std::vector<int> expected;  // token codes the parse could take there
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
