// The ways of passing over a state's run of bytes agree with the plain
// loop, byte by byte: on runs of every length around the widths read at
// once, ended by each kind of byte, and from every alignment.

#include "scanner/stay_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scanner/scanner_tables.h"

namespace kestrane::testing {
namespace {

namespace tables = scanner_tables;

// The bytes that keep the state of stay bit `bit`, and those that end its
// run, byte 0 among them.
struct ByteSets {
  std::vector<unsigned char> staying, ending;
};

ByteSets byte_sets(unsigned bit) {
  ByteSets sets;
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    (tables::stay_bytes[b] & bit ? sets.staying : sets.ending).push_back(byte);
  }
  return sets;
}

// A text as the buffer holds it: the bytes, two zero end markers and the
// slack that the wide loads may read.
std::vector<unsigned char> buffer_of(const std::vector<unsigned char>& text) {
  std::vector<unsigned char> buffer(text);
  buffer.resize(text.size() + 2 + stay_run::stay_read_slack, 0);
  return buffer;
}

TEST(StayRun, WideAndShortRunsStopWhereThePlainLoopStops) {
  std::mt19937 random(17);
  for (int i = 0; i < tables::stay_state_count; ++i) {
    const unsigned bit = 1u << i;
    SCOPED_TRACE("stay bit " + std::to_string(bit));
    const ByteSets sets = byte_sets(bit);
    ASSERT_FALSE(sets.staying.empty());
    auto pick = [&](const std::vector<unsigned char>& from) {
      return from[random() % from.size()];
    };
    // Runs up to three wide loads long, ended by any byte, a zero byte or
    // the end markers, behind up to 16 bytes that shift the alignment.
    for (int length = 0; length <= 50; ++length) {
      for (int shift = 0; shift < 16; ++shift) {
        for (int ending = 0; ending < 3; ++ending) {
          std::vector<unsigned char> text(static_cast<std::size_t>(shift), 'x');
          for (int n = 0; n < length; ++n) text.push_back(pick(sets.staying));
          if (ending == 0) text.push_back(pick(sets.ending));
          if (ending == 1) text.push_back(0);
          // Staying bytes after the end, which must not be taken.
          for (int n = 0; n < 20 && ending < 2; ++n) {
            text.push_back(pick(sets.staying));
          }
          const std::vector<unsigned char> buffer = buffer_of(text);
          const unsigned char* from = buffer.data() + shift;
          const unsigned char* expected = stay_run::pass_plain(from, bit);
          ASSERT_EQ(expected - from, length);
          EXPECT_EQ(stay_run::pass(from, bit), expected)
              << "length " << length << ", shift " << shift;
#if defined(KESTRANE_WIDE_STAY_RUN)
          const stay_run::WideTest& test = stay_run::wide_tests[i];
          if (test.usable) {
            EXPECT_EQ(stay_run::pass_wide(from, test), expected)
                << "length " << length << ", shift " << shift;
          }
#endif
        }
      }
    }
  }
}

#if defined(KESTRANE_WIDE_STAY_RUN)
// Every byte value, at every lane of a wide load.
TEST(StayRun, WideTestTakesEachByteAsThePlainLoopDoes) {
  for (int i = 0; i < tables::stay_state_count; ++i) {
    const stay_run::WideTest& test = stay_run::wide_tests[i];
    if (!test.usable) continue;
    const unsigned bit = 1u << i;
    const unsigned char staying = byte_sets(bit).staying.front();
    for (int b = 0; b < 256; ++b) {
      for (int lane = 0; lane < 16; ++lane) {
        std::vector<unsigned char> text(32, staying);
        text[static_cast<std::size_t>(lane)] = static_cast<unsigned char>(b);
        const std::vector<unsigned char> buffer = buffer_of(text);
        ASSERT_EQ(stay_run::pass_wide(buffer.data(), test),
                  stay_run::pass_plain(buffer.data(), bit))
            << "stay bit " << bit << ", byte " << b << ", lane " << lane;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace kestrane::testing
