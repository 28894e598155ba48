// What a device is fed from: the rendered blocks, handed from the stream thread (which keeps a
// fill level of frames ready ahead of the device) to the device callback (which copies frames
// out as the device asks), and what the two sides learn of each other.
//
// The blocks go through a plain BlockRing; this adds, on the device callback's side:
// - silence for frames not ready in time (an underflow), or for every call after go_silent();
// - a wake of the stream thread when the frames ready fall below the level it asked for;
// - what the back end says of the device's pace (DevicePace): a device that plays in real time
//   is never waited on; a freewheeling one, or one with no clock, waits for frames instead of
//   getting silence, and one with no clock is held to real time by the program's own clock;
// - the statistics record (DeviceFeedStats), one unit per figure.
// Positions count frames from the stream's first frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sound/block_ring.h"
#include "sound/stream_clock.h"

// What a back end knows of how its device asks for frames. realtime: at the pace its sound is
// played, so a frame not ready when asked is a gap; freewheeling: as fast as it can, because
// its server says so (JACK's freewheel mode), nothing real-time waiting on it; no_clock: as fast
// as it can with nothing to say so (a file), paced by the program's clock instead.
enum class DevicePace { realtime, freewheeling, no_clock };

// What the device callback has done so far. Each figure counts one unit, named by it.
struct DeviceFeedStats {
  int64_t calls = 0;             // device calls
  int64_t underflow_calls = 0;   // calls that found too few frames ready
  int64_t underflow_frames = 0;  // the frames of silence those calls were given instead
  int64_t late_calls = 0;        // calls that the device itself flagged as late
  int64_t silent_frames = 0;     // frames of silence asked for after go_silent()
  // The slack: the frames ready when the device called, less those it asked for (negative:
  // an underflow), least and most over the calls from measure_slack_from() on.
  bool slack_known = false;
  int64_t least_slack_frames = 0;
  int64_t most_slack_frames = 0;
};

// Where the device callback reads the time and waits. Only a device that nothing real-time
// waits on (freewheeling, or with no clock) ever waits; tests give a clock of their own.
class DeviceSideClock {
 public:
  virtual ~DeviceSideClock() = default;
  virtual int64_t now_ns() = 0;
  // Returns at `deadline_ns` or a little after.
  virtual void sleep_until(int64_t deadline_ns) = 0;
};

class DeviceFeed {
 public:
  // `block_bytes` a positive multiple of the frame size; `slots` at least 2. Null when memory
  // is short.
  static std::shared_ptr<DeviceFeed> make(int32_t block_bytes, int32_t rate_hz, int32_t slots);

  int32_t block_bytes() const { return ring_->block_bytes(); }
  int64_t block_frames() const { return ring_->block_frames(); }
  int32_t slots() const { return ring_->slots(); }
  int32_t rate_hz() const { return rate_hz_; }
  // Frames at this rate as nanoseconds (double arithmetic, rounded to the nearest).
  int64_t frames_to_ns(int64_t frames) const;

  // Stream thread. The next block to fill; null while the device still reads the block that
  // used its slot.
  unsigned char* next_block() { return ring_->next_block(); }
  // Stream thread. Hands the block filled at next_block() to the device.
  void publish() { ring_->publish(); }
  // Frames of the blocks published so far.
  int64_t rendered_frames() const { return ring_->written_frames(); }
  // Frames the device has taken.
  int64_t taken_frames() const { return ring_->read_frames(); }
  // Frames published and not taken yet.
  int64_t ready_frames() const { return rendered_frames() - taken_frames(); }
  // The frames the device asked for in its latest call; 0 before its first.
  int64_t last_call_frames() const { return last_call_frames_.load(std::memory_order_acquire); }

  // Stream thread, before the device starts: `clock` is woken (a lock-free wake) whenever the
  // frames ready after a device call are fewer than the level last given to wake_below(), and
  // whenever a waiting device needs frames.
  void wake_with(StreamClock* clock) { waker_.store(clock, std::memory_order_release); }
  // Stream thread: wake it once the frames ready fall below `frames`.
  void wake_below(int64_t frames) {
    wake_level_.store(frames, std::memory_order_release);
    wake_armed_.store(true, std::memory_order_release);
  }
  // When the last wake was sent (device side's clock); a stream thread that woke later than
  // that learns how late it woke.
  int64_t woken_at_ns() const { return woken_at_ns_.load(std::memory_order_acquire); }

  // Device callback: fills `frames` frames at `out` with the ready frames in order, and silence
  // for any it has none for (an underflow); `device_late` is the device's own output-underflow
  // flag. After go_silent(), silence only. Never locks or allocates; on a device that plays in
  // real time it never waits or sleeps either. A freewheeling device, or one with no clock,
  // waits for frames not ready yet (up to kLongestWaitNs, then silence); one with no clock is
  // first held back until its frames are due in real time.
  //
  // A device is taken to have no clock when, in real-time pace, it has taken more than its
  // stated latency (set_device_latency_ns), its call and kNoClockLeadNs ahead of real time
  // since its first call: a real-time device holds no more than its buffer and a call.
  void fill(unsigned char* out, uint64_t frames, int64_t now_ns, bool device_late);

  // Any thread (the back end's, as its device tells it): how the device asks from now on.
  void set_pace(DevicePace pace) { pace_.store(pace, std::memory_order_release); }
  DevicePace pace() const { return pace_.load(std::memory_order_acquire); }
  // Before the device starts: the latency its back end states, the buffer it may fill at once.
  void set_device_latency_ns(int64_t ns) {
    device_latency_ns_.store(ns, std::memory_order_release);
  }
  // Before the device starts (tests): the device side's clock; null: the steady clock.
  void use_device_side_clock(DeviceSideClock* clock) { device_clock_ = clock; }

  static constexpr int64_t kNoClockLeadNs = 50000000;
  static constexpr int64_t kLongestWaitNs = 1000000000;

  // Any thread: from now on the device gets silence only, and no slot is read again.
  void go_silent() { silent_.store(true, std::memory_order_release); }

  // Any thread: the statistics record as it stands.
  DeviceFeedStats stats() const;
  // Stream thread: the next span of silence the listener got instead of the stream's frames
  // (its position: the frame heard after the silence; frames), oldest first; false when none:
  // frames not ready when a real-time device asked, or a pause of the device longer than
  // kPauseNs (from its last call to its next, less what its last call played).
  // Spans the stream thread did not take in time (more than kSilenceSpans behind) are merged
  // into the last one kept.
  bool take_underflow(int64_t* position, int64_t* frames);
  static constexpr uint32_t kSilenceSpans = 256;  // a power of two
  static constexpr int64_t kPauseNs = 500000000;

  // Stream thread: the slack figures count the calls from frame `position` on (none before
  // this call).
  void measure_slack_from(int64_t position) {
    slack_from_.store(position, std::memory_order_release);
  }

 private:
  DeviceFeed(std::unique_ptr<BlockRing> ring, int32_t rate_hz);
  // Device callback: whether the device runs ahead of real time beyond what a clocked device
  // can; kept once found.
  void judge_clock(int64_t asked, int64_t now_ns);
  // Device callback (a device with no clock): sleeps until the next frame handed is due.
  void hold_to_real_time();
  // Device callback: waits until a frame after `position` is ready, for at most `budget_ns`;
  // false when none came (or the feed went silent).
  bool wait_for_frames(int64_t position, int64_t budget_ns);
  void wake_stream_thread(int64_t now_ns);
  // Device callback: `frames` of silence before the frame at `at`.
  void note_span(int64_t at, int64_t frames);
  int64_t device_now_ns();
  void device_sleep_until(int64_t deadline_ns);
  // Device callback: a figure that only this side writes.
  static void bump(std::atomic<int64_t>& counter, int64_t by) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_release);
  }

  const std::unique_ptr<BlockRing> ring_;
  const int32_t rate_hz_;

  std::atomic<bool> silent_{false};
  std::atomic<DevicePace> pace_{DevicePace::realtime};
  std::atomic<StreamClock*> waker_{nullptr};
  std::atomic<int64_t> wake_level_{0};
  std::atomic<bool> wake_armed_{false};
  std::atomic<int64_t> slack_from_{INT64_MAX};  // written by the stream thread only
  std::atomic<int64_t> device_latency_ns_{0};
  DeviceSideClock* device_clock_ = nullptr;

  // Written by the device callback only.
  std::atomic<int64_t> last_call_frames_{0};
  std::atomic<int64_t> woken_at_ns_{0};
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> underflow_calls_{0};
  std::atomic<int64_t> underflow_frames_{0};
  std::atomic<int64_t> late_calls_{0};
  std::atomic<int64_t> silent_frames_{0};
  std::atomic<int64_t> least_slack_{INT64_MAX};
  std::atomic<int64_t> most_slack_{INT64_MIN};
  // Underflow spans, from the device callback to the stream thread.
  struct Span {
    int64_t position;
    int64_t frames;
  };
  Span spans_[kSilenceSpans] = {};
  std::atomic<uint32_t> spans_put_{0};    // written by the device callback only
  std::atomic<uint32_t> spans_taken_{0};  // written by the stream thread only
  // The device callback's own: its lead over real time after its last call, and when that
  // call came; for a device with no clock, where its real time began.
  static constexpr int64_t kNotYet = INT64_MIN;
  int64_t lead_ns_ = 0;
  int64_t last_call_ns_ = kNotYet;
  int64_t handed_frames_ = 0;  // sound and silence
  int64_t last_asked_ns_ = kNotYet;  // when the device called last, and for how many frames
  int64_t last_asked_frames_ = 0;
  int64_t paced_from_ns_ = kNotYet;
  int64_t paced_from_frame_ = 0;
};
