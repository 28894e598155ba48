#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "synth/numbers.h"
#include "synth/random.h"

TEST(RandomGenerator, StartsEveryThreadAtTheSameSequence) {
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  auto check = [&] {
    random_restart();
    for (size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(random_draw(), expected[i]);
    }
  };
  check();
  // A new thread starts at 1 without a restart, and does not disturb this thread's state.
  random_restart();
  EXPECT_EQ(random_draw(), 41);
  std::thread([&] {
    EXPECT_EQ(random_draw(), 41);
    EXPECT_EQ(random_draw(), 18467);
  }).join();
  EXPECT_EQ(random_draw(), 18467);
}

TEST(RandomGenerator, StaysWithinFifteenBits) {
  random_restart();
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = random_draw();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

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
  EXPECT_EQ(trunc_rem(-2147483647 - 1, -1), 0);
}
