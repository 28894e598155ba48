/*
 * Pins down exact integer results: the random sequence's draws, the conversion of doubles to 32
 * bits, and wrapping sums and remainders. Each RandomSequence holds its own state, so the draws
 * depend only on how many that object has made since its start or restart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth/numbers.h"
#include "synth/random.h"

TEST(RandomGenerator, EverySequenceStartsAtOneAndAdvancesOnlyByItsOwnDraws) {
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  RandomSequence first, second;
  EXPECT_EQ(first.draw(), 41);
  EXPECT_EQ(first.draw(), 18467);
  // A new sequence starts afresh whatever another one drew, and does not move the other.
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(second.draw(), expected[i]);
  }
  EXPECT_EQ(first.draw(), 6334);
  first.restart();
  EXPECT_EQ(first.draw(), 41);
}

// Both ends of the range, 0 and 32767, are allowed.
TEST(RandomGenerator, StaysWithinFifteenBits) {
  RandomSequence random;
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = random.draw();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

// 2^32 + 5.5 truncates to 2^32 + 5, whose low half is 5. For 2^63 - 1024 the low half is
// 0xFFFFFC00, or -1024. Values beyond 64 bits, infinities and NaN give 0.
TEST(Conversion, TruncatesToSixtyFourBitsAndKeepsTheLowThirtyTwo) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9999, 1},
      {-1.9999, -1},
      {2147483647.9, 2147483647},
      {2147483648.0, -2147483647 - 1},        // low 32 bits of 2^31
      {4294967296.0 + 5.5, 5},                // 2^32 + 5.5
      {-4294967296.0 - 7.25, -7},
      {9223372036854774784.0, -1024},         // 2^63 - 1024, the largest double below 2^63
      {9223372036854775808.0, 0},             // 2^63
      {-9223372036854775808.0, 0},            // -2^63
      {1e300, 0},
      {inf, 0},
      {-inf, 0},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_int32(c.in), c.out);
  }
}

TEST(Conversion, WrapsThirtyTwoBitSumsAndTakesTruncatingRemainders) {
  EXPECT_EQ(wrap_add(2147483647, 11), -2147483648 + 10);
  EXPECT_EQ(wrap_add(-2147483647 - 1, -1), 2147483647);
  EXPECT_EQ(wrap_add(58, 11), 69);
  EXPECT_EQ(trunc_rem(7, 3), 1);
  EXPECT_EQ(trunc_rem(-7, 3), -1);
  EXPECT_EQ(trunc_rem(7, -3), 1);
  // The true quotient, 2^31, doesn't fit in 32 bits, so a plain % here is undefined in C++; the
  // function must give 0.
  EXPECT_EQ(trunc_rem(-2147483647 - 1, -1), 0);
}
