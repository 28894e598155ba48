// The handoff of rendered blocks from the stream thread, which renders each block shortly
// before the device needs it, to the device callback, which only copies bytes out as the
// device asks for frames.
//
// A fixed ring of blocks allocated up front, with one writer (the stream thread) and one reader
// (the device callback). Stream positions count frames of rendered blocks from the first one;
// the two sides meet only through atomic positions, so neither waits, locks or allocates. A
// block's slot is reused only once the device has taken all of it.
//
// The device side also keeps what the stream thread steers by (when the device is expected to
// ask for a given frame) and the counters a test or the program reads: device calls, calls
// that found too few frames ready (underflows, answered with silence), calls the device
// flagged as late, and how long before its first frame was asked each block was ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sound/stream_clock.h"

class BlockRing {
 public:
  // `block_bytes` a positive multiple of 4 (16-bit stereo frames); `slots` at least 2. Null
  // when memory is short.
  static std::shared_ptr<BlockRing> make(int32_t block_bytes, int32_t rate_hz, int32_t slots);

  int32_t block_bytes() const { return block_bytes_; }
  int64_t block_frames() const { return block_frames_; }
  int32_t rate_hz() const { return rate_hz_; }
  int32_t slots() const { return slots_; }
  // Frames at this rate as nanoseconds (double arithmetic, rounded to the nearest).
  int64_t frames_to_ns(int64_t frames) const;

  // Stream thread. The block that rendered() names, to be filled; null while the device is
  // still reading the block that used its slot.
  unsigned char* next_block();
  // Stream thread. Hands the block filled at next_block() to the device; `finished_ns` is when
  // its render finished, for the slack figures.
  void publish(int64_t finished_ns);
  // Blocks published so far.
  int64_t rendered() const { return published_.load(std::memory_order_acquire); }
  // Stream thread. When the device will ask for the frame at `position`, judged from its
  // latest call as if the device goes on asking at the stream's rate in calls of that call's
  // size: not later than it really asks, and at most about one call earlier. False before the
  // device's first call.
  bool expected_ask_ns(int64_t position, int64_t* at_ns) const;
  // Frames of rendered blocks the device has taken.
  int64_t taken() const { return taken_.load(std::memory_order_acquire); }

  // Device callback: fills `frames` frames at `out` with the ready frames in order, and silence
  // for any it has none for (an underflow); `device_late` is the device's own output-underflow
  // flag. After go_silent(), silence only. Never locks or allocates, and never waits on a
  // device that plays in real time.
  //
  // A device that holds plenty of sound already (its lead: the sound it was given beyond what
  // real time has played since, more than kWaitingLeadNs) waits for frames not ready yet
  // instead, up to its lead less kKeptLeadNs (a second at most), waking the stream thread:
  // a device that runs ahead of real time (a file; a JACK server in freewheel mode), or one
  // whose first request is larger than what is ready, gets every frame in order, never silence
  // in between. A device that played its sound in real time and asks for its next call never
  // has such a lead; nor has one that catches up after the machine stalled.
  void fill(unsigned char* out, uint64_t frames, int64_t now_ns, bool device_late);

  // Stream thread, before the device starts: `clock` is woken whenever the device waits.
  void wake_when_waiting(StreamClock* clock) { waker_.store(clock, std::memory_order_release); }
  // The device's lead is more than kAheadLeadNs: it asks ahead of real time, and each block
  // is best rendered as soon as a slot is free.
  bool device_ahead() const { return ahead_.load(std::memory_order_acquire); }

  static constexpr int64_t kWaitingLeadNs = 150000000;
  static constexpr int64_t kKeptLeadNs = 100000000;
  static constexpr int64_t kLongestWaitNs = 1000000000;
  static constexpr int64_t kAheadLeadNs = 2000000000;

  // Any thread: from now on the device gets silence only, and no slot is read again.
  void go_silent() { silent_.store(true, std::memory_order_release); }
  // Frames of silence the device has asked for since go_silent().
  int64_t silent_frames() const { return silent_frames_.load(std::memory_order_acquire); }

  int64_t device_calls() const { return calls_.load(std::memory_order_acquire); }
  int64_t underflows() const { return underflows_.load(std::memory_order_relaxed); }
  int64_t underflow_frames() const { return underflow_frames_.load(std::memory_order_relaxed); }
  int64_t device_underflows() const { return device_late_.load(std::memory_order_relaxed); }
  // Over the blocks from the one named by measure_slack_from() on whose first frame the device
  // has asked for: the least and the most time from the end of the block's render to that ask
  // (negative: the block was late). False while no such block has started playing.
  bool slack_ns(int64_t* least, int64_t* most) const;
  // Stream thread: the slack figures count the blocks from `block` on (none before this call).
  void measure_slack_from(int64_t block) { slack_from_.store(block, std::memory_order_release); }

 private:
  BlockRing(int32_t block_bytes, int32_t rate_hz, int32_t slots,
            std::unique_ptr<unsigned char[]> bytes, std::unique_ptr<int64_t[]> finished_ns);
  // Device callback: the first frame of block `block` is being asked for at `now_ns`.
  void note_block_start(int64_t block, int64_t now_ns);
  // Device callback: copies ready frames from `taken` on to `out`, as many as are ready and
  // `left` wants; advances all three.
  void copy_ready(unsigned char*& out, int64_t& taken, int64_t& left, int64_t now_ns);
  // Device callback: waits until a frame after `taken` is ready, for at most `budget_ns`;
  // false when none came (or the ring went silent).
  bool wait_for_frames(int64_t taken, int64_t budget_ns);
  // Device callback: a counter that only this side writes.
  static void bump(std::atomic<int64_t>& counter, int64_t by) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_release);
  }

  const int32_t block_bytes_;
  const int64_t block_frames_;
  const int32_t rate_hz_;
  const int32_t slots_;
  const std::unique_ptr<unsigned char[]> bytes_;       // slots_ blocks
  const std::unique_ptr<int64_t[]> finished_ns_;       // per slot: when its block was rendered

  std::atomic<int64_t> published_{0};  // written by the stream thread only
  std::atomic<int64_t> taken_{0};      // written by the device callback only
  std::atomic<bool> silent_{false};

  // Written by the device callback only.
  static constexpr int64_t kNotYet = INT64_MIN;
  std::atomic<int64_t> ask_origin_ns_{kNotYet};  // expected ask time of position 0
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> underflows_{0};
  std::atomic<int64_t> underflow_frames_{0};
  std::atomic<int64_t> device_late_{0};
  std::atomic<int64_t> silent_frames_{0};
  std::atomic<int64_t> least_slack_ns_{INT64_MAX};
  std::atomic<int64_t> most_slack_ns_{INT64_MIN};
  std::atomic<int64_t> slack_from_{INT64_MAX};
  // The device callback's own: the block it last asked for in vain, and since when.
  int64_t late_block_ = -1;
  int64_t late_since_ns_ = 0;
  // The device callback's own: its lead after its last call, and when that call came.
  int64_t lead_ns_ = 0;
  int64_t last_call_ns_ = kNotYet;
  std::atomic<bool> ahead_{false};
  std::atomic<StreamClock*> waker_{nullptr};
};
