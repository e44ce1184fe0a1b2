// Copies of a few bytes, the usual size of a name, without a library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrane {

// Copies n bytes between ranges that do not overlap. Up to 32 bytes take at
// most two overlapping moves of one width, so no byte outside either range
// is touched; longer copies go to memcpy.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    if (n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n <= 32) {
      char a[16], b[16];
      std::memcpy(a, from, 16);
      std::memcpy(b, from + n - 16, 16);
      std::memcpy(to, a, 16);
      std::memcpy(to + n - 16, b, 16);
    } else {
      std::memcpy(to, from, n);
    }
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    const char a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

}  // namespace kestrane
