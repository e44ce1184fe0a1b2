#include "netlist/name_table.h"

namespace kestrane {

std::uint32_t NameTable::hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

void NameTable::rebuild_index(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t s = entries_[i].hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

int NameTable::find_or_add(std::string_view name) {
  const std::uint32_t h = hash(name);
  const std::size_t n = entries_.size();
  std::size_t free_slot = 0;
  if (n < linear_limit) {
    for (std::size_t i = 0; i < n; ++i)
      if (equal(entries_[i], h, name)) return static_cast<int>(i);
  } else {
    if (slots_.empty()) rebuild_index(4 * linear_limit);
    std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
      std::uint32_t i = slots_[s] - 1;
      if (equal(entries_[i], h, name)) return static_cast<int>(i);
    }
    free_slot = s;
  }
  entries_.push_back(Entry{chars_.size(), name.size(), h});
  chars_.append(name);
  if (!slots_.empty()) {
    slots_[free_slot] = static_cast<std::uint32_t>(n + 1);
    if (entries_.size() * 2 > slots_.size()) rebuild_index(slots_.size() * 2);
  }
  return static_cast<int>(n);
}

void NameTable::clear() {
  chars_.clear();
  entries_.clear();
  slots_.clear();
}

void CubeList::make_cube() {
  open_ = Cube{literals_.size(), literals_.size(), false};
  ++open_number_;
}

void CubeList::set_code(int variable, int code) {
  auto v = static_cast<std::size_t>(variable);
  if (v >= seen_in_.size()) {
    seen_in_.resize(v + 1 + v / 2, 0);
    seen_at_.resize(seen_in_.size(), 0);
  }
  if (seen_in_[v] == open_number_) {
    Literal& earlier = literals_[seen_at_[v]];
    if (earlier.code != code) open_.vanishes = true;
    return;
  }
  seen_in_[v] = open_number_;
  seen_at_[v] = literals_.size();
  literals_.push_back(Literal{variable, code});
  open_.end = literals_.size();
}

void CubeList::append() { cubes_.push_back(open_); }

void CubeList::clear() {
  literals_.clear();
  cubes_.clear();
  // Cube numbers keep rising, so the per-variable marks need no clearing.
  cursor_ = 0;
}

}  // namespace kestrane
