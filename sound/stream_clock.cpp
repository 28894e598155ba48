#include "sound/stream_clock.h"

#include <chrono>

int64_t SteadyStreamClock::steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyStreamClock::wait_until(int64_t deadline_ns) {
  const std::chrono::steady_clock::time_point deadline{std::chrono::duration_cast<
      std::chrono::steady_clock::duration>(std::chrono::nanoseconds(deadline_ns))};
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, deadline, [this] { return woken_; });
  woken_ = false;
}

void SteadyStreamClock::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}
