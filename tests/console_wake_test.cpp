// Another thread ends the main thread's wait for a key: how MIDI input, which arrives on a
// thread of the MIDI library's, gets the idle main loop to take it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "console/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wait far longer than any test may take: one that returns was ended by the wake.
constexpr int kLongWaitMs = 120000;

TEST(ConsoleWake, AWakeFromAnotherThreadEndsTheWait) {
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    console_wake_main_thread();
  });
  const Clock::time_point start = Clock::now();
  console_wait_for_key(kLongWaitMs);
  const auto waited = Clock::now() - start;
  waker.join();
  EXPECT_LT(waited, std::chrono::milliseconds(kLongWaitMs / 2));
}

TEST(ConsoleWake, AWakeBeforeTheWaitEndsTheNextOneAndOnlyThatOne) {
  console_wake_main_thread();
  console_wake_main_thread();  // two wakes before a wait are one
  const Clock::time_point start = Clock::now();
  console_wait_for_key_or_window(kLongWaitMs);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  // Taken: the next wait runs its time (unless standard input has a key for it).
  if (console_key_waiting()) GTEST_SKIP() << "a key is waiting on standard input";
  const Clock::time_point again = Clock::now();
  console_wait_for_key(30);
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(30));
}

}  // namespace
