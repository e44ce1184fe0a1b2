#include "netlist/name_table.h"

#include <algorithm>

namespace kestrane {

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Reads the name a word at a time; most names are a few bytes long.
std::uint32_t NameTable::hash(std::string_view name) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  const char* p = name.data();
  std::size_t n = name.size();
  std::uint64_t h = n * k;
  if (n >= 8) {
    for (; n > 8; n -= 8, p += 8) h = (h ^ load64(p)) * k;
    h = (h ^ load64(p + n - 8)) * k;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | std::uint64_t{load32(p + n - 4)} << 32)) * k;
  } else if (n > 0) {
    std::uint64_t v = static_cast<unsigned char>(p[0]) |
                      static_cast<unsigned char>(p[n / 2]) << 8 |
                      static_cast<unsigned char>(p[n - 1]) << 16;
    h = (h ^ v) * k;
  }
  return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
}

void NameTable::rebuild_index(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < hashes_.size(); ++i) {
    std::size_t s = hashes_[i] & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

int NameTable::append(std::string_view name, std::uint32_t h) {
  const std::size_t need = used_ + name.size() + 1;
  if (need > capacity_) {
    std::size_t bigger = std::max(need, 2 * capacity_ + 64);
    std::unique_ptr<char[]> grown(new char[bigger]);
    if (used_ > 0) std::memcpy(grown.get(), chars_.get(), used_);
    chars_ = std::move(grown);
    capacity_ = bigger;
  }
  if (!name.empty())
    std::memcpy(chars_.get() + used_, name.data(), name.size());
  entries_.push_back(Entry{used_, name.size()});
  used_ = need;
  chars_[used_ - 1] = ' ';
  hashes_.push_back(h);
  return static_cast<int>(entries_.size() - 1);
}

int NameTable::find_or_add(std::string_view name) {
  const std::uint32_t h = hash(name);
  const std::size_t n = entries_.size();
  if (n < linear_limit) {
    for (std::size_t i = 0; i < n; ++i)
      if (hashes_[i] == h && equal(i, name)) return static_cast<int>(i);
    int index = append(name, h);
    if (n + 1 == linear_limit) rebuild_index(4 * linear_limit);
    return index;
  }
  std::size_t mask = slots_.size() - 1;
  std::size_t s = h & mask;
  for (; slots_[s] != 0; s = (s + 1) & mask) {
    std::uint32_t i = slots_[s] - 1;
    if (hashes_[i] == h && equal(i, name)) return static_cast<int>(i);
  }
  int index = append(name, h);
  slots_[s] = static_cast<std::uint32_t>(index + 1);
  if (entries_.size() * 2 > slots_.size()) rebuild_index(slots_.size() * 2);
  return index;
}

void NameTable::clear() {
  used_ = 0;
  entries_.clear();
  hashes_.clear();
  slots_.clear();
}

void CubeList::make_cube() {
  open_ = Cube{literals_.size(), literals_.size(), false};
  ++open_number_;
}

void CubeList::set_code(int variable, int code) {
  auto v = static_cast<std::size_t>(variable);
  if (v >= seen_.size()) seen_.resize(v + 1 + v / 2 + 16);
  Seen& seen = seen_[v];
  if (seen.cube == open_number_) {
    if (literals_[seen.at].code != code) open_.vanishes = true;
    return;
  }
  seen.cube = open_number_;
  seen.at = literals_.size();
  literals_.push_back(Literal{variable, code});
  open_.end = literals_.size();
}

void CubeList::append() { cubes_.push_back(open_); }

void CubeList::clear() {
  literals_.clear();
  cubes_.clear();
  // Cube numbers keep rising, so the per-variable marks need no clearing.
}

}  // namespace kestrane
