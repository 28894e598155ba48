// The low-latency margin's rule: the largest wake-up delay plus the longest render plus the
// slack, within its floor and ceiling, a peak remembered for one to two windows and no longer,
// and each underflow making it grow.
#include <gtest/gtest.h>

#include <cstdint>

#include "sound/stream_margin.h"

namespace {

constexpr int64_t kMs = 1000000;  // nanoseconds
constexpr int64_t kWindow = StreamMargin::kWindowNs;

// A margin that has played steadily for three windows (the start's assumed delay forgotten),
// waking `wake` late and rendering in `render` every millisecond; returns the time reached.
int64_t play_steadily(StreamMargin& margin, int64_t wake, int64_t render, int64_t from = 0,
                      int64_t windows = 3) {
  int64_t now = from;
  for (; now < from + windows * kWindow; now += kMs) {
    margin.woke_late(now, wake);
    margin.rendered(now, render);
  }
  return now;
}

TEST(StreamMargin, StartsAtTheAssumedDelayPlusTheSlack) {
  StreamMargin margin;
  EXPECT_EQ(margin.margin_ns(), StreamMargin::kStartNs + StreamMargin::kSlackNs);
}

TEST(StreamMargin, IsTheLargestDelayPlusTheLongestRenderPlusTheSlackWithinItsBounds) {
  const struct {
    int64_t wake, render, expected;
  } cases[] = {
      {2 * kMs, 1 * kMs, 6 * kMs},                       // the rule itself
      {kMs / 10, kMs / 10, StreamMargin::kFloorNs},      // a quiet machine: the floor
      {40 * kMs, 20 * kMs, StreamMargin::kCeilingNs},    // a hopeless one: the ceiling
  };
  for (const auto& c : cases) {
    StreamMargin margin;
    play_steadily(margin, c.wake, c.render);
    EXPECT_EQ(margin.margin_ns(), c.expected) << c.wake << " " << c.render;
  }
}

// One stall of the machine raises the margin at once, and only for a while: a key played
// after it is heard late for no more than two windows.
TEST(StreamMargin, RemembersAStallForOneToTwoWindows) {
  StreamMargin margin;
  int64_t now = play_steadily(margin, 2 * kMs, 1 * kMs);
  margin.woke_late(now, 20 * kMs);
  EXPECT_EQ(margin.margin_ns(), 24 * kMs);
  now = play_steadily(margin, 2 * kMs, 1 * kMs, now + kMs, 1);
  EXPECT_EQ(margin.margin_ns(), 24 * kMs) << "forgotten within a window";
  play_steadily(margin, 2 * kMs, 1 * kMs, now, 1);
  EXPECT_EQ(margin.margin_ns(), 6 * kMs) << "still held after two windows";
}

TEST(StreamMargin, EachUnderflowMakesItGrowByTheSlackAtLeast) {
  StreamMargin margin;
  const int64_t now = play_steadily(margin, 2 * kMs, 1 * kMs);
  int64_t before = margin.margin_ns();
  for (int i = 0; i < 3; ++i) {
    margin.underflowed(now + i);
    EXPECT_GE(margin.margin_ns(), before + StreamMargin::kSlackNs);
    before = margin.margin_ns();
  }
}

}  // namespace
