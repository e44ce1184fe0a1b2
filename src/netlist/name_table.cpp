#include "netlist/name_table.h"

#include <algorithm>

#include "hashing/name_hash.h"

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

// A multiply-and-xor hash: cheap, and spread well for names of real
// designs, but names can be made to collide under it whatever its seed.
inline std::uint32_t NameTable::quick_hash(std::string_view name,
                                           std::uint64_t key) {
  return hashing::quick_hash(name, key);
}

// SipHash-1-3 under the process's key. No input can aim at it.
inline std::uint32_t NameTable::strong_hash(std::string_view name) {
  return hashing::strong_hash(name);
}

bool NameTable::rest_equal(const Entry& e, std::string_view name) const {
  const std::size_t n = name.size();
  const char* a = chars_.get() + e.offset;
  const char* b = name.data();
  if (n <= 16) return load64(a + n - 8) == load64(b + n - 8);
  return std::memcmp(a + 8, b + 8, n - 8) == 0;
}

inline std::uint32_t NameTable::hash_of(std::string_view name,
                                        std::uint64_t key) const {
  return strong_ ? strong_hash(name) : quick_hash(name, key);
}

// Places every entry in slot_count slots, by the hash each keeps unless
// rehash asks for the table's hash of every name again.
[[gnu::noinline]] void NameTable::rebuild_index(std::size_t slot_count,
                                                bool rehash) {
  slots_.assign(slot_count, 0);
  std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < count_; ++i) {
    Entry& e = entries_[i];
    if (rehash) e.hash = hash_of(name(static_cast<int>(i)), e.key);
    std::size_t s = e.hash & mask;
    for (std::size_t probes = 0; slots_[s] != 0; s = (s + 1) & mask) {
      if (++probes > long_probe && !strong_) return take_strong_hash();
    }
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

// A probe this long does not happen by chance at half load: the names were
// made to collide, and the table goes over to the hash they cannot aim at.
void NameTable::take_strong_hash() {
  strong_ = true;
  rebuild_index(slots_.size(), true);
}

[[gnu::noinline]] void NameTable::grow_chars(std::size_t need) {
  grow_array(chars_, used_, capacity_, std::max(need, 2 * capacity_ + 64));
  while (entry_capacity_ < linear_limit) grow_entries();
}

[[gnu::noinline]] void NameTable::grow_entries() {
  grow_array(entries_, count_, entry_capacity_, 2 * entry_capacity_ + 16);
}

inline int NameTable::append(std::string_view name, std::uint64_t key,
                             std::uint32_t hash) {
  const std::size_t need = used_ + name.size() + 1;
  if (need > capacity_) [[unlikely]]
    grow_chars(need);
  if (count_ == entry_capacity_) [[unlikely]]
    grow_entries();
  copy_short(chars_.get() + used_, name.data(), name.size());
  entries_[count_] = Entry{used_, name.size(), key, hash};
  used_ = need;
  chars_[used_ - 1] = ' ';
  return static_cast<int>(count_++);
}

[[gnu::noinline]] int NameTable::find_or_add_small(std::string_view name,
                                                   std::uint64_t key) {
  const std::size_t n = count_;
  for (std::size_t i = 0; i < n; ++i)
    if (equal(entries_[i], name, key)) return static_cast<int>(i);
  int index = append(name, key, 0);
  if (n + 1 == linear_limit) rebuild_index(4 * linear_limit, true);
  return index;
}

inline int NameTable::add_hashed(std::string_view name, std::uint64_t key,
                                 std::uint32_t hash, std::size_t slot) {
  int index = append(name, key, hash);
  slots_[slot] = static_cast<std::uint32_t>(index + 1);
  if (count_ * 2 > slots_.size()) rebuild_index(slots_.size() * 2, false);
  return index;
}

[[gnu::noinline]] int NameTable::find_after_collisions(std::string_view name,
                                                       std::uint64_t key) {
  take_strong_hash();
  return find_or_add_hashed(name, key, strong_hash(name));
}

// A hit or a free slot: the common ends, with nothing else to do on the way.
inline int NameTable::find_or_add_hashed(std::string_view name,
                                         std::uint64_t key,
                                         std::uint32_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  for (std::size_t probes = 0;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots_[s];
    if (slot == 0) return add_hashed(name, key, hash, s);
    if (equal(entries_[slot - 1], name, key)) return static_cast<int>(slot - 1);
    if (++probes > long_probe && !strong_) [[unlikely]]
      return find_after_collisions(name, key);
  }
}

int NameTable::find_or_add_slowly(std::string_view name, std::uint64_t key) {
  if (count_ < linear_limit) return find_or_add_small(name, key);
  if (strong_) [[unlikely]]
    return find_or_add_hashed(name, key, strong_hash(name));
  return find_or_add_hashed(name, key, quick_hash(name, key));
}

[[gnu::noinline]] void CubeList::grow_literals() {
  grow_array(literals_, literal_count_, literal_capacity_,
             2 * literal_capacity_ + 64);
}

[[gnu::noinline]] void CubeList::grow_seen(std::size_t variable) {
  grow_array(seen_, seen_size_, seen_size_, variable + 1 + variable / 2 + 16);
}

}  // namespace kestrane
