// Passing over the bytes that leave a state where it is: the body of a
// name, a comment or an extended name. The plain loop looks each byte up in
// stay_bytes and stays the reference; with SSE2 the bytes are tested 16 at a
// time against the state's ranges of stay bytes, which lexgen draws from
// the same automaton (scanner_tables::stay_ranges). Both stop at the first
// byte that leaves the state, and byte 0 always does, so both stop at the
// buffer's end markers. The wide loop reads up to 15 bytes past the byte it
// stops at: a buffer it runs over has stay_read_slack bytes after its end
// markers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

// KESTRANE_BYTEWISE_STAY_RUN keeps the plain loop, so that the benchmark can
// count what the wide one gains.
#if defined(__SSE2__) && !defined(KESTRANE_BYTEWISE_STAY_RUN)
#define KESTRANE_WIDE_STAY_RUN 1
#include <emmintrin.h>
#endif

#include "scanner/scanner_tables.h"

namespace kestrane::stay_run {

inline constexpr std::size_t stay_read_slack = 16;

// stay is a state's stay bit (tables::stay_column), or 0.
inline const unsigned char* pass_plain(const unsigned char* p, unsigned stay) {
  while (scanner_tables::stay_bytes[*p] & stay) ++p;
  return p;
}

#if defined(KESTRANE_WIDE_STAY_RUN)

// More ranges would cost more than the byte-wise loop on the short runs
// between tokens.
inline constexpr int wide_range_limit = 4;

// A byte x lies outside [low, high] when x + (128 - low), taken as a signed
// byte, is above (high - low) - 128: one add and one compare a range for 16
// bytes, and a byte leaves the state when it lies outside every range.
// Ranges left unused repeat the first.
struct alignas(16) WideTest {
  signed char bias[wide_range_limit][16];
  signed char limit[wide_range_limit][16];
  bool usable;  // the state's stay bytes fit in wide_range_limit ranges
};

consteval std::array<WideTest, scanner_tables::stay_state_count>
make_wide_tests() {
  namespace tables = scanner_tables;
  std::array<WideTest, tables::stay_state_count> tests{};
  for (int i = 0; i < tables::stay_state_count; ++i) {
    WideTest& test = tests[i];
    const int first = tables::stay_range_start[i];
    const int count = tables::stay_range_start[i + 1] - first;
    test.usable = count > 0 && count <= wide_range_limit;
    if (!test.usable) continue;
    for (int r = 0; r < wide_range_limit; ++r) {
      const tables::StayRange range =
          tables::stay_ranges[first + (r < count ? r : 0)];
      for (int lane = 0; lane < 16; ++lane) {
        test.bias[r][lane] = static_cast<signed char>(128 - range.low);
        test.limit[r][lane] =
            static_cast<signed char>(range.high - range.low - 128);
      }
    }
  }
  return tests;
}

inline constexpr std::array<WideTest, scanner_tables::stay_state_count>
    wide_tests = make_wide_tests();

inline __m128i lanes(const signed char (&bytes)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

inline const unsigned char* pass_wide(const unsigned char* p,
                                      const WideTest& test) {
  for (;;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i out = _mm_cmpgt_epi8(_mm_add_epi8(x, lanes(test.bias[0])),
                                 lanes(test.limit[0]));
    for (int r = 1; r < wide_range_limit; ++r) {
      out = _mm_and_si128(out,
                          _mm_cmpgt_epi8(_mm_add_epi8(x, lanes(test.bias[r])),
                                         lanes(test.limit[r])));
    }
    const auto leaving = static_cast<unsigned>(_mm_movemask_epi8(out));
    if (leaving != 0) return p + std::countr_zero(leaving);
    p += 16;
  }
}

#endif

// The first byte from p on that leaves the state of stay bit stay (0 for
// a state that has none). Most runs are short, the names between operators
// above all, and there a byte at a time costs less than setting up a wide
// test: only a run longer than plain_run_length goes on wide. Two bytes a
// round, so that each exit knows its position without a step of its own.
inline constexpr int plain_run_length = 8;
static_assert(plain_run_length % 2 == 0);

[[gnu::always_inline]] inline const unsigned char* pass(const unsigned char* p,
                                                        unsigned stay) {
  for (int i = 0; i < plain_run_length; i += 2) {
    if (!(scanner_tables::stay_bytes[p[0]] & stay)) return p;
    if (!(scanner_tables::stay_bytes[p[1]] & stay)) return p + 1;
    p += 2;
  }
#if defined(KESTRANE_WIDE_STAY_RUN)
  // stay is not 0: the bytes before stayed.
  const WideTest& test = wide_tests[std::countr_zero(stay)];
  if (test.usable) return pass_wide(p, test);
#endif
  return pass_plain(p, stay);
}

}  // namespace kestrane::stay_run
