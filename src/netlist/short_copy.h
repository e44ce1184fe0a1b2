// Copies of a few bytes, the usual size of a name, without a library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane {

// Copies n bytes with at most two overlapping word moves when n <= 16, so no
// byte outside either range is touched.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    std::memcpy(to, from, n);
  }
}

}  // namespace kestrane
