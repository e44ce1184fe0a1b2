// Names that collide under any multiply-and-xor hash, whatever its key:
// whole 8-byte words whose top bits are flipped in pairs. A table that
// hashes names must go over to its keyed hash among them and lose none.
#pragma once

#include <string>
#include <vector>

namespace kestrane::testing {

// count names, colliding ones of 13 words each and plain ones in turn.
inline std::vector<std::string> names_colliding_under_any_key(
    std::size_t count) {
  constexpr int words = 13;
  std::vector<std::string> names;
  for (unsigned pattern = 0; names.size() < count; ++pattern) {
    if (__builtin_popcount(pattern) % 2 != 0) continue;
    std::string name(8 * words, 'w');
    for (int w = 0; w < words; ++w)
      if (pattern >> w & 1) name[8 * w + 7] = static_cast<char>(0xF7);
    names.push_back(name);
    names.push_back("plain_" + std::to_string(pattern));
  }
  return names;
}

}  // namespace kestrane::testing
