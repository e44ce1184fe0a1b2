// What the generated parse_design leans on, in the translator and in the
// tests' build of it alike: the error report and the growth of the parse
// stack.

#include "parser/parser.h"

#include <algorithm>
#include <cstdio>

#include "parser/parse_stack.h"
#include "scanner/scanner.h"

namespace kestrane {

void report_parse_error() {
  std::printf("Error in line %lld!!!\n", line_number);
}

namespace engine {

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

}  // namespace engine

}  // namespace kestrane
