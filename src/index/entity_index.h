// The entity index (topent.idx): its words as the model header reads them.
// The translator writes the header from them; the design checker learns the
// ports and where each is named. The index's rules are all here.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane {

// What the word that opens a construct begins.
enum class IndexConstruct {
  model,    // the entity: one word, the model's name
  inputs,   // a port list
  outputs,  // a port list
  bare,     // any other word: a port list written with no directive
};

// The opening words, matched whole and with their case, and the directive
// each writes before its word or list.
struct IndexKeyword {
  std::string_view word;
  IndexConstruct construct;
  std::string_view directive;
};

inline constexpr std::array<IndexKeyword, 3> index_keywords = {{
    {"entity", IndexConstruct::model, ".model "},
    {"input", IndexConstruct::inputs, ".inputs "},
    {"output", IndexConstruct::outputs, ".outputs "},
}};

constexpr IndexConstruct construct_of(std::string_view word) {
  for (const IndexKeyword& k : index_keywords)
    if (k.word == word) return k.construct;
  return IndexConstruct::bare;
}

// Empty for a bare list.
constexpr std::string_view directive_of(IndexConstruct construct) {
  for (const IndexKeyword& k : index_keywords)
    if (k.construct == construct) return k.directive;
  return {};
}

// A word of a list that ends with this goes on to another name; it is cut
// off the name. A comma elsewhere in a word is part of the name.
inline constexpr char index_name_separator = ',';
// The first word of a list is a range when it begins with this...
inline constexpr char index_range_open = '[';
// ...and its second bound follows the first of these in it.
inline constexpr char index_range_to = ':';

// A range word as the reader takes it. Each bound is a decimal integer read
// from where it stands: an optional sign, then digits up to the first other
// byte; no digits give 0. The first stands just after the '[', the second
// just after the first ':'; without a ':' the second is the first. Nothing
// else of the word is looked at.
struct IndexRange {
  std::int64_t first = 0;  // the two bounds as written
  std::int64_t second = 0;
  std::int64_t low = 0;  // and in order
  std::int64_t high = 0;
  std::size_t first_end = 1;  // where the reading of each bound stopped
  std::size_t colon = std::string_view::npos;
  std::size_t second_end = 1;  // first_end without a ':'
  bool first_digits = false;
  bool second_digits = false;
  bool saturated = false;  // a bound beyond the int range, read as its end
};

IndexRange read_range(std::string_view word);

// Where a word of the index begins: line and byte column, from 1.
struct IndexPlace {
  long long line = 1;
  long long column = 1;
};

// What the words say, in their order. Every construct begins with
// construct(); a list is always closed by list_end.
class IndexEvents {
 public:
  virtual ~IndexEvents() = default;
  // The opening word, whatever it opens.
  virtual void construct(IndexConstruct construct, std::string_view opener,
                         IndexPlace at) = 0;
  // The word after "entity".
  virtual void model(std::string_view name, IndexPlace at) = 0;
  // A name of a plain list; more when a comma ended it, so another follows.
  virtual void name(std::string_view name, bool more, IndexPlace at) = 0;
  // The range word that opens a bus list.
  virtual void range(std::string_view, const IndexRange&, IndexPlace) {}
  // A name after a range word "[low:high]", once for the whole range.
  virtual void bus_name(std::string_view name, std::int64_t low,
                        std::int64_t high, IndexPlace at) = 0;
  virtual void list_end() = 0;
  // The file ended inside the construct: after the opening word, a range
  // word or a name that ended with a comma. Before its list_end.
  virtual void cut_short() {}
};

// The .model name when there is no index: the input path as given, up to
// its first '.'.
constexpr std::string_view model_name_from_path(std::string_view input) {
  return input.substr(0, input.find('.'));
}

// Reads the index from fd, as text (scanner/text_reader.h), one
// white-space-delimited word at a time; a word may be of any length. A read
// error ends the index like its end does, and gives false. With a limit,
// a file that grows is read only up to that offset, the size it had.
bool read_entity_index(int fd, IndexEvents& events, off_t limit = -1);

}  // namespace kestrane
