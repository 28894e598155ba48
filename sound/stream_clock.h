// The time a playing stream runs by. The stream thread reads it and sleeps on it; a real device
// plays by the steady clock, and a test's scripted device can supply a clock of its own whose
// time moves only as its script says, so that every wake-up of the stream thread is exact.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class StreamClock {
 public:
  virtual ~StreamClock() = default;
  // Nanoseconds from an arbitrary origin; never decreases.
  virtual int64_t now_ns() = 0;
  // Returns once now_ns() >= deadline_ns, or at once if wake() was called since the last
  // return (a wake is never lost, even one that came before the wait).
  virtual void wait_until(int64_t deadline_ns) = 0;
  // Any thread: ends the current or the next wait_until early.
  virtual void wake() = 0;
};

// std::chrono::steady_clock (CLOCK_MONOTONIC on Linux).
class SteadyStreamClock final : public StreamClock {
 public:
  int64_t now_ns() override { return steady_now_ns(); }
  void wait_until(int64_t deadline_ns) override;
  void wake() override;

  // Lock-free and allocation-free: the device callback may call it.
  static int64_t steady_now_ns();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};
