// The token source of the parser tests: the tokens of a list, then the end
// of input for good, counting every read.
#pragma once

#include <cstddef>
#include <vector>

namespace kestrane::token_feed {

inline const std::vector<int>* feed_tokens = nullptr;
inline std::size_t feed_calls = 0;

inline int feed() {
  const std::size_t at = feed_calls++;
  return at < feed_tokens->size() ? (*feed_tokens)[at] : 0;
}

}  // namespace kestrane::token_feed
