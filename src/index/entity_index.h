// The entity index (topent.idx): its words as the model header reads them.
// The translator writes the header from them; the design checker learns the
// ports and where each is named.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrane {

// Where a word of the index begins: line and byte column, from 1.
struct IndexPlace {
  long long line = 1;
  long long column = 1;
};

// What the words say, in their order. A list is opened by the word before
// it ("input", "output" or any other) and always closed by list_end.
class IndexEvents {
 public:
  virtual ~IndexEvents() = default;
  // "entity" and the word after it.
  virtual void model(std::string_view name, IndexPlace at) = 0;
  virtual void list_start(std::string_view keyword) = 0;
  // A name of a plain list; more when a comma ended it, so another follows.
  virtual void name(std::string_view name, bool more, IndexPlace at) = 0;
  // A name after a range word "[low:high]", once for the whole range.
  virtual void bus_name(std::string_view name, std::int64_t low,
                        std::int64_t high, IndexPlace at) = 0;
  virtual void list_end() = 0;
};

// The .model name when there is no index: the input path as given, up to
// its first '.'.
constexpr std::string_view model_name_from_path(std::string_view input) {
  return input.substr(0, input.find('.'));
}

// Reads the index from fd, as text (scanner/text_reader.h), one
// white-space-delimited word at a time; a word may be of any length. A read
// error ends the index like its end does, and gives false.
bool read_entity_index(int fd, IndexEvents& events);

}  // namespace kestrane
