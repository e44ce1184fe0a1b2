// The growth of the parse stack, for every build of the generated engine.

#include "parser/parse_stack.h"

#include <algorithm>

namespace kestrane::engine {

[[gnu::noinline]] std::uint16_t* grow(ParseStack& s, std::uint16_t* top) {
  if (s.capacity == max_capacity) return nullptr;
  const int bigger = std::min(2 * s.capacity, max_capacity);
  auto storage = std::make_unique<std::uint16_t[]>(bigger);
  std::copy(s.bottom, s.bottom + s.capacity, storage.get());
  top = storage.get() + (top - s.bottom);
  s.grown = std::move(storage);
  s.bottom = s.grown.get();
  s.capacity = bigger;
  return top;
}

}  // namespace kestrane::engine
