// The name hashes against plain forms of their definitions: SipHash-1-3
// and the quick hash read their words a byte at a time here, little-endian
// as the definitions say, where the hashes load them whole.
#include "hashing/name_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace kestrane::hashing {
namespace {

std::uint64_t word_at(const std::string& s, std::size_t at, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w |= std::uint64_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return w;
}

std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

// SipHash with one compression round and three finalisation rounds.
std::uint32_t plain_siphash13(const std::string& s, HashKey key) {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  const std::size_t whole = s.size() / 8 * 8;
  for (std::size_t at = 0; at <= whole; at += 8) {
    std::uint64_t m = at < whole ? word_at(s, at, 8)
                                 : word_at(s, at, s.size() - whole) |
                                       (std::uint64_t{s.size()} << 56);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  v2 ^= 0xff;
  round(), round(), round();
  const std::uint64_t h = v0 ^ v1 ^ v2 ^ v3;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The quick hash's words: the first (the caller's), then each whole word
// after it, the last read so that it ends with the name.
std::uint32_t plain_quick_hash(const std::string& s, HashKey key) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t h =
      (s.size() * k ^ word_at(s, 0, std::min<std::size_t>(8, s.size())) ^
       key.k0) *
      k;
  if (s.size() > 8) {
    std::size_t at = 8;
    for (; s.size() - at > 8; at += 8) h = (h ^ word_at(s, at, 8)) * k;
    h = (h ^ word_at(s, s.size() - 8, 8)) * k;
  }
  return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
}

TEST(NameHash, AgreesWithItsPlainFormOnNamesOfEveryLength) {
  if constexpr (std::endian::native != std::endian::little)
    GTEST_SKIP() << "the plain forms read words little-endian";
  std::mt19937_64 random(20270104);
  for (std::size_t length = 0; length <= 70; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string name(length, '\0');
      for (char& c : name) c = static_cast<char>(random());
      EXPECT_EQ(plain_siphash13(name, hash_key), strong_hash(name)) << length;
      const std::uint64_t first =
          word_at(name, 0, std::min<std::size_t>(8, length));
      EXPECT_EQ(plain_quick_hash(name, hash_key), quick_hash(name, first))
          << length;
    }
  }
}

}  // namespace
}  // namespace kestrane::hashing
