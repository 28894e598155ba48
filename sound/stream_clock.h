// The time a playing stream runs by. The stream thread reads it and sleeps on it; a real device
// plays by the steady clock, and a test's scripted device can supply a clock of its own whose
// time moves only as its script says, so that every wake-up of the stream thread is exact.
#pragma once

#include <atomic>
#include <cstdint>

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

// std::chrono::steady_clock (CLOCK_MONOTONIC on Linux). A wake is a semaphore post, so that a
// device callback can wake the stream thread without taking a lock.
class SteadyStreamClock final : public StreamClock {
 public:
  SteadyStreamClock();
  ~SteadyStreamClock() override;
  SteadyStreamClock(const SteadyStreamClock&) = delete;
  SteadyStreamClock& operator=(const SteadyStreamClock&) = delete;

  int64_t now_ns() override { return steady_now_ns(); }
  void wait_until(int64_t deadline_ns) override;
  // Lock-free: at most one post per wait, however many wakes come.
  void wake() override;

  // Lock-free and allocation-free: the device callback may call it.
  static int64_t steady_now_ns();

 private:
  struct Semaphore;
  Semaphore* semaphore_;
  std::atomic<bool> posted_{false};
};
