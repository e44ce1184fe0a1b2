#include "netlist/name_table.h"

namespace kestrane {

std::uint64_t NameTable::hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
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

int NameTable::find_or_add(std::string_view name) {
  int n = count();
  if (n < linear_limit) {
    for (int i = 0; i < n; ++i)
      if (this->name(i) == name) return i;
  } else {
    if (hashes_.size() != ends_.size()) {
      hashes_.clear();
      for (int i = 0; i < n; ++i) hashes_.push_back(hash(this->name(i)));
      rebuild_index(64);
    }
    std::uint64_t h = hash(name);
    std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask) {
      std::uint32_t i = slots_[s] - 1;
      if (hashes_[i] == h && this->name(static_cast<int>(i)) == name)
        return static_cast<int>(i);
    }
    hashes_.push_back(h);
    slots_[s] = static_cast<std::uint32_t>(n + 1);
    if (hashes_.size() * 2 > slots_.size()) rebuild_index(slots_.size() * 2);
  }
  chars_.append(name);
  ends_.push_back(chars_.size());
  return n;
}

void NameTable::clear() {
  chars_.clear();
  ends_.clear();
  hashes_.clear();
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
