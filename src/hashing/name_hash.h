// Hashes of names under a key drawn once per process: a quick one for the
// names of real designs, and SipHash-1-3, which no input can aim at, for a
// table that finds its names made to collide under the quick one.
#pragma once

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrane::hashing {

struct HashKey {
  std::uint64_t k0, k1;
};

// No input can choose names that collide under a key it cannot know: with
// a fixed hash, crafted names made every lookup a long probe.
inline HashKey draw_key() {
  HashKey key{};
  if (::getrandom(&key, sizeof key, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof key))
    return key;
  // No entropy yet (early boot): whatever /dev/urandom gives, and the clock
  // and an address, which still differ from run to run. Read directly, as
  // std::random_device would take a frame of kilobytes before main.
  std::uint64_t drawn[2] = {};
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::read(fd, drawn, sizeof drawn) < 0) drawn[0] = drawn[1] = 0;
    ::close(fd);
  }
  key.k0 = drawn[0] ^
           static_cast<std::uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count());
  key.k1 = drawn[1] ^ reinterpret_cast<std::uintptr_t>(&key);
  return key;
}

inline const HashKey hash_key = draw_key();

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::uint64_t rotate(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// A multiply-and-xor hash of a name whose first word (or, shorter, its
// bytes) is first_word: cheap, and spread well for names of real designs,
// but names can be made to collide under it whatever its key.
inline std::uint32_t quick_hash(std::string_view name,
                                std::uint64_t first_word) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::size_t n = name.size();
  std::uint64_t h = (n * k ^ first_word ^ hash_key.k0) * k;
  if (n > 8) {
    const char* p = name.data() + 8;
    for (n -= 8; n > 8; n -= 8, p += 8) h = (h ^ load64(p)) * k;
    h = (h ^ load64(p + n - 8)) * k;
  }
  return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 16);
}

// SipHash-1-3 under the process's key: one round per word, three to end.
inline std::uint32_t strong_hash(std::string_view name) {
  SipState s{
      hash_key.k0 ^ 0x736f6d6570736575ull, hash_key.k1 ^ 0x646f72616e646f6dull,
      hash_key.k0 ^ 0x6c7967656e657261ull, hash_key.k1 ^ 0x7465646279746573ull};
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; n -= 8, p += 8) s.absorb(load64(p));
  std::uint64_t last = std::uint64_t{name.size()} << 56;
  for (std::size_t i = 0; i < n; ++i)
    last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  s.absorb(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  const std::uint64_t h = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace kestrane::hashing
