// Names that all collide under the unkeyed hash the name tables once used,
// so that a table that still hashed that way would probe linearly through
// every earlier name on each lookup. For a 16-byte name with halves A and B
// (8-byte words, little-endian) that hash was
//
//   h = (16k ^ A) * k;  h = (h ^ B) * k;  result = (h ^ h >> 29) >> 16
//
// and every name here ends with the same h, so with one result. Since k is
// odd, h = u * k for a fixed u exactly when B = (16k ^ A) * k ^ u. The
// search picks A byte by byte from the low end: byte i of a product depends
// on bytes 0..i of its factors alone, so each byte of A is kept only when
// it and the byte of B it fixes are identifier characters. About 15 of the
// 63 characters pass at each byte, which leaves billions of names per u.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrane::bench {

inline constexpr std::string_view identifier_chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
// The first identifier_lead characters can start a name.
inline constexpr std::size_t identifier_lead = 53;

// The old hash, as the tables computed it for names of 8 bytes or more.
inline std::uint32_t unkeyed_hash(std::string_view name) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  auto load64 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const char* p = name.data();
  std::size_t n = name.size();
  std::uint64_t h = (n * k ^ load64(p)) * k;
  if (n > 8) {
    p += 8;
    for (n -= 8; n > 8; n -= 8, p += 8) h = (h ^ load64(p)) * k;
    h = (h ^ load64(p + n - 8)) * k;
  }
  return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
}

// Distinct 16-character identifiers whose final h is u * k, so all with one
// unkeyed_hash, in a fixed order for each u.
class CraftedNames {
 public:
  explicit CraftedNames(std::uint64_t u) : u_(u) {
    for (char c : identifier_chars)
      allowed_[static_cast<unsigned char>(c)] = true;
  }

  // Writes the next name to out[0, 16); false once there are no more.
  bool next(char* out) {
    while (depth_ >= 0) {
      if (depth_ == 8) {
        const std::uint64_t b = (start ^ a_) * k ^ u_;
        std::memcpy(out, &a_, 8);
        std::memcpy(out + 8, &b, 8);
        --depth_;
        return true;
      }
      if (!descend()) --depth_;
    }
    return false;
  }

 private:
  static constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t start = 16 * k;

  // Tries the remaining characters for byte depth_ of A.
  bool descend() {
    const int i = depth_;
    const int shift = 8 * i;
    const std::uint64_t low = a_ & ((std::uint64_t{1} << shift) - 1);
    const std::size_t choices =
        i == 0 ? identifier_lead : identifier_chars.size();
    while (tried_[i] < choices) {
      const auto c = static_cast<unsigned char>(identifier_chars[tried_[i]++]);
      const std::uint64_t a = low | std::uint64_t{c} << shift;
      if (!allowed_[(((start ^ a) * k ^ u_) >> shift) & 0xff]) continue;
      a_ = a;
      if (++depth_ < 8) tried_[depth_] = 0;
      return true;
    }
    return false;
  }

  std::uint64_t u_;
  std::uint64_t a_ = 0;  // bytes 0..depth_-1 chosen
  int depth_ = 0;
  std::array<std::size_t, 8> tried_{};
  std::array<bool, 256> allowed_{};
};

}  // namespace kestrane::bench
