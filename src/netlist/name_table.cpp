#include "netlist/name_table.h"

#include <algorithm>

namespace kestrane {

namespace {

// Moves the first count elements of array into new storage of size bigger.
template <typename T>
void grow_array(std::unique_ptr<T[]>& array, std::size_t count,
                std::size_t& capacity, std::size_t bigger) {
  std::unique_ptr<T[]> grown(new T[bigger]);
  std::copy(array.get(), array.get() + count, grown.get());
  array = std::move(grown);
  capacity = bigger;
}

}  // namespace

inline std::uint32_t NameTable::hash_of(std::string_view name,
                                        std::uint64_t key) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::size_t n = name.size();
  std::uint64_t h = (n * k ^ key) * k;
  if (n > 8) {
    const char* p = name.data() + 8;
    for (n -= 8; n > 8; n -= 8, p += 8) h = (h ^ load64(p)) * k;
    h = (h ^ load64(p + n - 8)) * k;
  }
  return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
}

bool NameTable::rest_equal(const Entry& e, std::string_view name) const {
  const std::size_t n = name.size();
  const char* a = chars_.get() + e.offset;
  const char* b = name.data();
  if (n <= 16) return load64(a + n - 8) == load64(b + n - 8);
  return std::memcmp(a + 8, b + 8, n - 8) == 0;
}

void NameTable::rebuild_index(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry& e = entries_[i];
    std::size_t s = hash_of(name(static_cast<int>(i)), e.key) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

[[gnu::noinline]] void NameTable::grow_chars(std::size_t need) {
  grow_array(chars_, used_, capacity_, std::max(need, 2 * capacity_ + 64));
}

[[gnu::noinline]] void NameTable::grow_entries() {
  grow_array(entries_, count_, entry_capacity_, 2 * entry_capacity_ + 16);
}

inline int NameTable::append(std::string_view name, std::uint64_t key) {
  const std::size_t need = used_ + name.size() + 1;
  if (need > capacity_) [[unlikely]]
    grow_chars(need);
  if (count_ == entry_capacity_) [[unlikely]]
    grow_entries();
  copy_short(chars_.get() + used_, name.data(), name.size());
  entries_[count_] = Entry{used_, name.size(), key};
  used_ = need;
  chars_[used_ - 1] = ' ';
  return static_cast<int>(count_++);
}

int NameTable::find_or_add_slowly(std::string_view name, std::uint64_t key) {
  const std::size_t n = count_;
  if (n < linear_limit) {
    for (std::size_t i = 0; i < n; ++i)
      if (equal(entries_[i], name, key)) return static_cast<int>(i);
    int index = append(name, key);
    if (n + 1 == linear_limit) rebuild_index(4 * linear_limit);
    return index;
  }
  std::size_t mask = slots_.size() - 1;
  std::size_t s = hash_of(name, key) & mask;
  for (; slots_[s] != 0; s = (s + 1) & mask) {
    std::uint32_t i = slots_[s] - 1;
    if (equal(entries_[i], name, key)) return static_cast<int>(i);
  }
  int index = append(name, key);
  slots_[s] = static_cast<std::uint32_t>(index + 1);
  if (count_ * 2 > slots_.size()) rebuild_index(slots_.size() * 2);
  return index;
}

[[gnu::noinline]] void CubeList::grow_literals() {
  grow_array(literals_, literal_count_, literal_capacity_,
             2 * literal_capacity_ + 64);
}

[[gnu::noinline]] void CubeList::grow_seen(std::size_t variable) {
  grow_array(seen_, seen_size_, seen_size_, variable + 1 + variable / 2 + 16);
}

}  // namespace kestrane
