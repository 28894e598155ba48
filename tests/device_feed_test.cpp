// The device side of the feed against scripted devices: the test plays the stream thread (it
// renders only when the feed wakes it, to the level it asked for) and the device (its calls at
// scripted times), so each case is exact whatever the machine. A device that plays in real time
// never waits and never sleeps; one that freewheels or has no clock gets every frame in order,
// and one with no clock is held to real time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/device_feed.h"

namespace {

constexpr int32_t kRateHz = 44100;
constexpr int32_t kBlockFrames = 1024;
constexpr int64_t kMarginFrames = 2205;  // 50 ms

int64_t frames_ns(int64_t frames) {
  return static_cast<int64_t>(double(frames) * 1e9 / double(kRateHz) + 0.5);
}

// The stream thread's clock: counts the feed's wakes.
class WakeCounter final : public StreamClock {
 public:
  int64_t now_ns() override { return 0; }
  void wait_until(int64_t) override {}
  void wake() override { ++wakes; }
  int64_t wakes = 0;
};

// The device callback's clock: time moves by the script and by the feed's own sleeps, during
// which the stream thread, if woken, renders a block.
class DeviceClock final : public DeviceSideClock {
 public:
  int64_t now_ns() override { return now; }
  void sleep_until(int64_t deadline_ns) override {
    if (deadline_ns > now) {
      slept += deadline_ns - now;
      now = deadline_ns;
    }
    if (on_sleep) on_sleep();
  }
  int64_t now = 0;
  int64_t slept = 0;
  std::function<void()> on_sleep;
};

// One phase of a script: `calls` device calls of `frames`, each `gap_ns` after the one before
// began (0: back to back, the time moving only by the feed's sleeps), under `pace` as the back
// end states it.
struct Phase {
  int calls;
  int64_t frames;
  int64_t gap_ns;
  DevicePace pace;
  int64_t pause_before_ns = 0;
};

struct Outcome {
  std::string order_fault;
  int64_t silent_frames = 0;
  int64_t played_frames = 0;
  int64_t slept_ns = 0;        // by the device callback, over the whole script
  int64_t elapsed_ns = 0;      // device time from the first call to the end of the last
  int64_t slept_in_realtime_phases_ns = 0;
  DevicePace pace_at_end = DevicePace::realtime;
};

Outcome run(const std::vector<Phase>& script, int64_t stated_latency_ns) {
  Outcome o;
  std::shared_ptr<DeviceFeed> feed = DeviceFeed::make(kBlockFrames * 4, kRateHz, 16);
  WakeCounter waker;
  DeviceClock clock;
  feed->wake_with(&waker);
  feed->use_device_side_clock(&clock);
  feed->set_device_latency_ns(stated_latency_ns);
  int64_t rendered = 0;
  int64_t seen_wakes = 0;
  // The stream thread: a block of frames numbered from 1 (left: low 16 bits, right: high).
  const auto render_one = [&] {
    unsigned char* block = feed->next_block();
    if (block == nullptr) return false;
    for (int64_t i = 0; i < kBlockFrames; ++i) {
      const int64_t n = ++rendered;
      block[4 * i] = static_cast<unsigned char>(n & 0xFF);
      block[4 * i + 1] = static_cast<unsigned char>((n >> 8) & 0xFF);
      block[4 * i + 2] = static_cast<unsigned char>(((n >> 16) & 0xFF) | 0x80);
      block[4 * i + 3] = 0;
    }
    feed->publish();
    return true;
  };
  const auto level = [&] {
    return feed->pace() == DevicePace::realtime ? kMarginFrames + feed->last_call_frames()
                                                : INT64_MAX;
  };
  const auto serve = [&](bool one_block) {
    if (waker.wakes == seen_wakes) return;
    seen_wakes = waker.wakes;
    do {
      feed->wake_below(level());
    } while (feed->ready_frames() < level() && render_one() && !one_block);
  };
  // Primed: every slot, as before a device starts.
  while (render_one()) {
  }
  feed->wake_below(level());
  clock.on_sleep = [&] { serve(true); };

  int64_t expected = 1;
  const int64_t start = clock.now;
  std::vector<unsigned char> out;
  for (const Phase& phase : script) {
    clock.now += phase.pause_before_ns;
    feed->set_pace(phase.pace);
    for (int k = 0; k < phase.calls; ++k) {
      const int64_t began = clock.now;
      const int64_t slept_before = clock.slept;
      out.assign(static_cast<std::size_t>(phase.frames) * 4, 0xEE);
      feed->fill(out.data(), static_cast<uint64_t>(phase.frames), clock.now, false);
      if (phase.pace == DevicePace::realtime && feed->pace() == DevicePace::realtime) {
        o.slept_in_realtime_phases_ns += clock.slept - slept_before;
      }
      for (int64_t i = 0; i < phase.frames; ++i) {
        const unsigned char* f = &out[4 * static_cast<std::size_t>(i)];
        if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) {
          ++o.silent_frames;
          continue;
        }
        const int64_t n = int64_t(f[0]) | (int64_t(f[1]) << 8) | (int64_t(f[2] & 0x7F) << 16);
        if (n != expected && o.order_fault.empty()) {
          o.order_fault = "frame " + std::to_string(o.played_frames + i) + " is " +
                          std::to_string(n) + ", not " + std::to_string(expected);
        }
        expected = n + 1;
      }
      o.played_frames += phase.frames;
      serve(false);
      if (phase.gap_ns > 0) clock.now = std::max(clock.now, began + phase.gap_ns);
    }
  }
  o.slept_ns = clock.slept;
  o.elapsed_ns = clock.now - start;
  o.pace_at_end = feed->pace();
  return o;
}

TEST(DeviceFeed, FillsEachKindOfDeviceAsItsPaceAllows) {
  const int64_t ms = 1000000;
  struct Row {
    const char* what;
    int64_t latency_ns;  // as the back end states it
    std::vector<Phase> script;
    int64_t most_silence;
    DevicePace pace_at_end;
  };
  const Row rows[] = {
      {"a pulse-like real-time device, 441 frames every 10 ms", 15 * ms,
       {{500, 441, frames_ns(441), DevicePace::realtime}}, 0, DevicePace::realtime},
      {"JACK in real time, 256 frames a period", 5 * ms,
       {{800, 256, frames_ns(256), DevicePace::realtime}}, 0, DevicePace::realtime},
      {"JACK entering and leaving freewheel", 5 * ms,
       {{100, 256, frames_ns(256), DevicePace::realtime},
        {3000, 256, 0, DevicePace::freewheeling},
        {400, 256, frames_ns(256), DevicePace::realtime}},
       0, DevicePace::realtime},
      {"a device with no clock (a file), calls back to back", 50 * ms,
       {{3000, 1024, 0, DevicePace::realtime}}, 0, DevicePace::no_clock},
      {"a large first call beyond the frames ready: silence, no wait", 100 * ms,
       {{1, 8000, frames_ns(8000), DevicePace::realtime},
        {200, 441, frames_ns(441), DevicePace::realtime}},
       8000, DevicePace::realtime},
      {"a stall of 1.5 s, then the buffer refilled at once", 50 * ms,
       {{200, 441, frames_ns(441), DevicePace::realtime},
        {5, 441, 0, DevicePace::realtime, 1500 * ms},
        {200, 441, frames_ns(441), DevicePace::realtime}},
       0, DevicePace::realtime},
      {"a stall of 5 s, then the buffer refilled at once", 50 * ms,
       {{200, 441, frames_ns(441), DevicePace::realtime},
        {5, 441, 0, DevicePace::realtime, 5000 * ms},
        {200, 441, frames_ns(441), DevicePace::realtime}},
       0, DevicePace::realtime},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome o = run(row.script, row.latency_ns);
    EXPECT_EQ(o.order_fault, "");
    EXPECT_LE(o.silent_frames, row.most_silence);
    EXPECT_EQ(o.pace_at_end, row.pace_at_end);
    // A real-time device is never held up.
    EXPECT_EQ(o.slept_in_realtime_phases_ns, 0);
    if (row.pace_at_end == DevicePace::no_clock) {
      // Held to real time once found: the time taken is what was played, less what it took
      // before it was found (the primed blocks, its stated latency and the allowance).
      const int64_t played_ns = frames_ns(o.played_frames);
      EXPECT_LE(o.elapsed_ns, played_ns);
      EXPECT_GE(o.elapsed_ns, played_ns - frames_ns(16 * kBlockFrames) - row.latency_ns -
                                  DeviceFeed::kNoClockLeadNs);
    }
  }
}

TEST(DeviceFeed, AFeedGoneSilentGivesSilenceAndCountsItWithoutWaiting) {
  std::shared_ptr<DeviceFeed> feed = DeviceFeed::make(kBlockFrames * 4, kRateHz, 4);
  DeviceClock clock;
  feed->use_device_side_clock(&clock);
  feed->set_pace(DevicePace::freewheeling);
  while (unsigned char* block = feed->next_block()) {
    std::fill(block, block + kBlockFrames * 4, 0x11);
    feed->publish();
  }
  feed->go_silent();
  std::vector<unsigned char> out(512 * 4, 0xEE);
  feed->fill(out.data(), 512, 0, false);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 512 * 4);
  EXPECT_EQ(feed->stats().silent_frames, 512);
  EXPECT_EQ(feed->taken_frames(), 0);
  EXPECT_EQ(clock.slept, 0);
}

}  // namespace
