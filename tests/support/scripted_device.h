// A device for tests of the stream thread, driven by the test step by step: its clock moves
// only when the test moves it, and it asks for frames only when the test says so. Between two
// steps the stream thread does everything it has due by then, in order of time, so each run of
// a script is exact and repeatable whatever the machine's load.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/device_feed.h"
#include "sound/stream_clock.h"

// Time that moves only in advance_to(). The stream thread's waits end when the test moves the
// time past them; a wait inside the stream callback (a render's scripted cost) ends the same
// way, so the device may ask for frames while a render is still going on.
class ScriptedClock final : public StreamClock {
 public:
  int64_t now_ns() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  void wait_until(int64_t deadline_ns) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!woken_ && deadline_ns > now_) {
      waiting_ = true;
      deadline_ = deadline_ns;
      ++waits_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return woken_ || now_ >= deadline_; });
      waiting_ = false;
    }
    woken_ = false;
  }

  // A wake ends the thread's wait at once: advance_to() then waits for it to wait again
  // before it moves the time, so a device call's wake is served at the call's time.
  void wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
      waiting_ = false;
    }
    changed_.notify_all();
  }

  // Test thread, while a stream plays: moves the time to `t_ns`, first to each wake-up of the
  // stream thread due by then, letting the thread run until it waits again. False if the
  // thread does not come to a wait within 10 s (it has ended, or hangs).
  bool advance_to(int64_t t_ns) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!changed_.wait_for(lock, kPatience, [&] { return waiting_; })) return false;
      if (deadline_ > t_ns) break;
      now_ = deadline_;
      const uint64_t waits = waits_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, kPatience, [&] { return waits_ != waits; })) return false;
    }
    if (t_ns > now_) now_ = t_ns;
    return true;
  }

 private:
  static constexpr std::chrono::seconds kPatience{10};
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 0;
  bool woken_ = false;
  bool waiting_ = false;  // the stream thread waits for deadline_
  int64_t deadline_ = 0;
  uint64_t waits_ = 0;    // waits begun
};

// The device side of one stream opened on the fake back end.
struct ScriptedDevice {
  ScriptedClock clock;
  // What the library feeds the device from; replaced when the library opens the device again
  // after a loss (set_ring).
  std::string name = "scripted";
  std::atomic<bool> started{false};
  std::atomic<int> abandoned{0};

  // What failure() reports to the stream thread from now on.
  void fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    failure = why;
  }
  // The device opened again on `fresh`: it plays, and asks from that ring's first frame.
  void set_ring(std::shared_ptr<DeviceFeed> fresh, bool reopening = false) {
    std::lock_guard<std::mutex> lock(mutex);
    ring_ = std::move(fresh);
    failure.clear();
    if (reopening) ++reopened_;
  }
  std::shared_ptr<DeviceFeed> ring() {
    std::lock_guard<std::mutex> lock(mutex);
    return ring_;
  }
  int reopened() {
    std::lock_guard<std::mutex> lock(mutex);
    return reopened_;
  }
  std::string current_failure() {
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
  }

  // Test thread: one device call for `frames` frames at the clock's time, as a device's
  // callback makes it; the frames given are appended to `played`.
  void ask(int64_t frames, std::vector<unsigned char>& played, bool device_late = false) {
    const std::size_t at = played.size();
    played.resize(at + static_cast<std::size_t>(frames) * 4);
    ring()->fill(played.data() + at, static_cast<uint64_t>(frames), clock.now_ns(), device_late);
  }

 private:
  std::mutex mutex;
  std::string failure;
  std::shared_ptr<DeviceFeed> ring_;
  int reopened_ = 0;
};
