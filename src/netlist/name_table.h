// Ordered sets of names that hand out stable positions, and the product
// terms of an equation over those positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netlist/short_copy.h"

namespace kestrane {

// Names in order of insertion; a name's index never changes while the table
// lives. Lookup is a short scan while the table is small and hashed beyond,
// so tables of any size stay fast: by a quick hash, and by a keyed one once
// a probe shows names made to collide.
class NameTable {
 public:
  NameTable() = default;
  // A table moved from is empty and can be used again.
  NameTable(NameTable&& other) noexcept { *this = std::move(other); }
  NameTable& operator=(NameTable&& other) noexcept {
    chars_ = std::move(other.chars_);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    entries_ = std::move(other.entries_);
    count_ = std::exchange(other.count_, 0);
    entry_capacity_ = std::exchange(other.entry_capacity_, 0);
    slots_ = std::move(other.slots_);
    other.slots_.clear();
    strong_ = std::exchange(other.strong_, false);
    return *this;
  }

  // Index of the entry equal to name (same bytes, case-sensitive); when
  // there is none, a copy of name becomes the new last entry.
  int find_or_add(std::string_view name) {
    bool small_and_new;
    return find_or_add(name, small_and_new);
  }
  // The same, and small_and_new is set for a new name that a small table
  // takes without growing, the common case, whose index is then below
  // small_count. It is clear for a name found, and for a new one that took
  // the slower way in, which may have grown the table past small_count.
  int find_or_add(std::string_view name, bool& small_and_new) {
    small_and_new = false;
    const std::uint64_t key = key_of(name);
    const std::size_t n = count_;
    // Most tables are small: a scan, and an append that needs no growth,
    // stay in the caller.
    if (n < small_count) {
      for (std::size_t i = 0; i < n; ++i)
        if (equal(entries_[i], name, key)) return static_cast<int>(i);
      const std::size_t need = used_ + name.size() + 1;
      // Room for the name brings room for a small table's entries.
      if (need <= capacity_) {
        char* to = chars_.get() + used_;
        copy_short(to, name.data(), name.size());
        to[name.size()] = ' ';
        // The hash waits until the table is hashed.
        Entry& e = entries_[n];
        e.offset = used_;
        e.length = name.size();
        e.key = key;
        used_ = need;
        count_ = n + 1;
        small_and_new = true;
        return static_cast<int>(n);
      }
    }
    return find_or_add_slowly(name, key);
  }

  static constexpr std::size_t small_count = 15;

  int count() const { return static_cast<int>(count_); }
  std::string_view name(int index) const {
    const Entry& e = entries_[static_cast<std::size_t>(index)];
    return std::string_view(chars_.get() + e.offset, e.length);
  }
  // Every name in order, each followed by one blank.
  std::string_view names_with_blanks() const {
    return std::string_view(chars_.get(), used_);
  }

  // Empties the table, keeping its storage for the next use.
  void clear() {
    // Only a table that reached linear_limit has an index.
    if (count_ >= linear_limit) {
      slots_.clear();
      strong_ = false;
    }
    used_ = 0;
    count_ = 0;
  }

 private:
  static constexpr std::size_t linear_limit = small_count + 1;
  // Probes past which a lookup takes the names for made to collide.
  static constexpr std::size_t long_probe = 64;
  struct Entry {
    std::size_t offset;  // in chars_
    std::size_t length;
    std::uint64_t key;  // key_of its name
    // hash_of its name once the table is hashed: growth and the change of
    // hash need not hash every name again to place it.
    std::uint32_t hash = 0;
  };
  // A name of up to 8 bytes is told apart by its length and this word
  // alone; a longer one by its first 8 bytes and the rest. Short names take
  // two overlapping loads, so no byte outside the name is read.
  static std::uint64_t key_of(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n >= 8) return load64(p);
    if (n >= 4) return load32(p) | std::uint64_t{load32(p + n - 4)} << 32;
    if (n == 0) return 0;
    return static_cast<unsigned char>(p[0]) |
           static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<unsigned char>(p[n - 1]) << 16;
  }
  bool equal(const Entry& e, std::string_view name, std::uint64_t key) const {
    const std::size_t n = name.size();
    if (e.key != key || e.length != n) return false;
    return n <= 8 || rest_equal(e, name);
  }
  bool rest_equal(const Entry& e, std::string_view name) const;
  static std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint32_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint32_t quick_hash(std::string_view name, std::uint64_t key);
  static std::uint32_t strong_hash(std::string_view name);
  std::uint32_t hash_of(std::string_view name, std::uint64_t key) const;
  void take_strong_hash();
  int find_or_add_slowly(std::string_view name, std::uint64_t key);
  int find_or_add_small(std::string_view name, std::uint64_t key);
  int find_or_add_hashed(std::string_view name, std::uint64_t key,
                         std::uint32_t hash);
  int add_hashed(std::string_view name, std::uint64_t key, std::uint32_t hash,
                 std::size_t slot);
  int find_after_collisions(std::string_view name, std::uint64_t key);
  int append(std::string_view name, std::uint64_t key, std::uint32_t hash);
  void grow_chars(std::size_t need);
  void grow_entries();
  void rebuild_index(std::size_t slot_count, bool rehash);

  std::unique_ptr<char[]> chars_;  // every name and a blank, back to back
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<Entry[]> entries_;  // in order of insertion
  std::size_t count_ = 0;
  std::size_t entry_capacity_ = 0;    // linear_limit or more once capacity_ > 0
  std::vector<std::uint32_t> slots_;  // open addressing: 1 + index, 0 free
  bool strong_ = false;               // hashed by strong_hash, not quick_hash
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

// The product terms of one expression, in the order they were completed:
// cube(0) to cube(size() - 1).
class CubeList {
 public:
  CubeList() = default;
  // Its marks are set up as it is made, so it stays where it is.
  CubeList(const CubeList&) = delete;
  CubeList& operator=(const CubeList&) = delete;
  // Starts a new product term: the current cube, with every code 0.
  void make_cube() {
    open_ = Cube{literal_count_, literal_count_, false};
    ++open_number_;
  }
  // Sets the code of variable in the current cube.
  void set_code(int variable, int code) {
    const auto v = static_cast<std::size_t>(variable);
    if (v >= seen_size_) [[unlikely]]
      grow_seen(v);
    Seen& seen = seen_[v];
    if (seen.cube == open_number_) {
      if (literals_[seen.at].code != code) open_.vanishes = true;
      return;
    }
    add_code(seen, variable, code);
  }
  // The same for a variable below NameTable::small_count that no cube of
  // the list has set so far: it always has its mark.
  void set_new_small_code(int variable, int code) {
    add_code(seen_[static_cast<std::size_t>(variable)], variable, code);
  }
  // Completes the current cube.
  void append() {
    open_.end = literal_count_;
    cubes_.push_back(open_);
  }

  std::size_t size() const { return cubes_.size(); }
  std::span<const Cube> all() const { return cubes_; }
  // Of every cube; those of cube(i) start at cube(i).first.
  const Literal* literals() const { return literals_.get(); }
  const Cube& cube(std::size_t i) const { return cubes_[i]; }
  const Literal* literals(const Cube& cube) const {
    return literals_.get() + cube.first;
  }

  // Empties the list, keeping its storage for the next use.
  void clear() {
    literal_count_ = 0;
    cubes_.clear();
    // Cube numbers keep rising, so the per-variable marks need no clearing.
  }

 private:
  struct Seen;
  void add_code(Seen& seen, int variable, int code) {
    seen.cube = open_number_;
    seen.at = literal_count_;
    if (literal_count_ == literal_capacity_) [[unlikely]]
      grow_literals();
    literals_[literal_count_++] = Literal{variable, code};
  }
  void grow_literals();
  void grow_seen(std::size_t variable);

  std::unique_ptr<Literal[]> literals_;
  std::size_t literal_count_ = 0;
  std::size_t literal_capacity_ = 0;
  std::vector<Cube> cubes_;
  Cube open_;
  std::size_t open_number_ = 0;  // 1 + number of the current cube
  // Per variable: the number of the cube that last set it and where.
  struct Seen {
    std::size_t cube = 0;
    std::size_t at = 0;
  };
  std::unique_ptr<Seen[]> seen_{new Seen[NameTable::small_count]};
  std::size_t seen_size_ = NameTable::small_count;
};

}  // namespace kestrane
