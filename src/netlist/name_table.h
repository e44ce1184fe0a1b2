// Ordered sets of names that hand out stable positions, and the product
// terms of an equation over those positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Names in order of insertion; a name's index never changes while the table
// lives. Lookup is a short scan while the table is small and hashed beyond,
// so tables of any size stay fast.
class NameTable {
 public:
  // Index of the entry equal to name (same bytes, case-sensitive); when
  // there is none, a copy of name becomes the new last entry.
  int find_or_add(std::string_view name);

  int count() const { return static_cast<int>(entries_.size()); }
  std::string_view name(int index) const {
    const Entry& e = entries_[static_cast<std::size_t>(index)];
    return std::string_view(chars_.data() + e.offset, e.length);
  }

  // Empties the table, keeping its storage for the next use.
  void clear();

 private:
  static constexpr std::size_t linear_limit = 8;
  struct Entry {
    std::size_t offset;  // in chars_
    std::size_t length;
    std::uint32_t hash;
  };
  static std::uint32_t hash(std::string_view name);
  bool equal(const Entry& e, std::uint32_t h, std::string_view name) const {
    return e.hash == h && e.length == name.size() &&
           (name.empty() ||
            std::memcmp(chars_.data() + e.offset, name.data(), name.size()) ==
                0);
  }
  void rebuild_index(std::size_t slot_count);

  std::string chars_;             // every name, back to back
  std::vector<Entry> entries_;    // in order of insertion
  std::vector<std::uint32_t> slots_;  // open addressing: 1 + index, 0 free
};

// Literal codes of a variable in a product term.
enum : int { code_absent = 0, code_plain = 1, code_complemented = 2 };

// One product term. Only the variables it uses take room: all others have
// code 0. A term that holds some variable both plain and complemented is
// constant 0 and writes no row.
struct Cube {
  std::size_t first = 0;  // its literals are CubeList::literals_[first, end)
  std::size_t end = 0;
  bool vanishes = false;
};

struct Literal {
  int variable;
  int code;
};

// The product terms of one expression, in the order they were completed.
class CubeList {
 public:
  // Starts a new product term: the current cube, with every code 0.
  void make_cube();
  // Sets the code of variable in the current cube.
  void set_code(int variable, int code);
  // Completes the current cube.
  void append();

  std::size_t size() const { return cubes_.size(); }
  const Cube& cube(std::size_t i) const { return cubes_[i]; }
  const Literal* literals(const Cube& cube) const {
    return literals_.data() + cube.first;
  }

  // Walk over the completed cubes in order: rewind, visit at_cursor(), and
  // go on while advance() gives true.
  void rewind() { cursor_ = 0; }
  bool advance() {
    if (cursor_ + 1 >= cubes_.size()) return false;
    ++cursor_;
    return true;
  }
  const Cube& at_cursor() const { return cubes_[cursor_]; }

  // Empties the list, keeping its storage for the next use.
  void clear();

 private:
  std::vector<Literal> literals_;
  std::vector<Cube> cubes_;
  Cube open_;
  std::size_t open_number_ = 0;  // 1 + number of the current cube
  // Per variable: the number of the cube that last set it and where.
  std::vector<std::size_t> seen_in_;
  std::vector<std::size_t> seen_at_;
  std::size_t cursor_ = 0;
};

}  // namespace kestrane
