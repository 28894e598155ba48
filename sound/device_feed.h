// What a device is fed from: the rendered blocks, handed from the stream thread (which renders
// each block shortly before the device needs it) to the device callback (which only copies
// frames out as the device asks), and what the two sides learn of each other.
//
// The blocks go through a plain BlockRing; this adds, on the device callback's side:
// - silence for frames not ready in time (an underflow), or for every call after go_silent();
// - a device that holds plenty of sound already waits for frames instead (see fill());
// - the model the stream thread steers by: when the device is expected to ask for a frame,
//   and whether it runs ahead of real time;
// - the statistics record (DeviceFeedStats), one unit per figure.
// Positions count frames from the stream's first frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sound/block_ring.h"
#include "sound/stream_clock.h"

// What the device callback has done so far. Each figure counts one unit, named by it.
struct DeviceFeedStats {
  int64_t calls = 0;             // device calls
  int64_t underflow_calls = 0;   // calls that found too few frames ready
  int64_t underflow_frames = 0;  // the frames of silence those calls were given instead
  int64_t late_calls = 0;        // calls that the device itself flagged as late
  int64_t silent_frames = 0;     // frames of silence asked for after go_silent()
  // From the end of a block's render to the device asking for its first frame, least and most
  // over the blocks from the position given to measure_slack_from() on; negative: late.
  bool slack_known = false;
  int64_t least_slack_ns = 0;
  int64_t most_slack_ns = 0;
};

// What a back end knows of how its device asks for frames. realtime: at the pace its sound is
// played, so a frame not ready when asked is a gap; freewheeling: as fast as it can, because
// its server says so (JACK's freewheel mode), nothing real-time waiting on it; no_clock: as fast
// as it can with nothing to say so (a file), paced by the program's clock instead.
enum class DevicePace { realtime, freewheeling, no_clock };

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
  // Stream thread. Hands the block filled at next_block() to the device; `finished_ns` is when
  // its render finished, for the slack figures.
  void publish(int64_t finished_ns);
  // Frames of the blocks published so far.
  int64_t rendered_frames() const { return ring_->written_frames(); }
  // Stream thread: the frames published so far are not to be played any more (they have gone
  // stale while the device stalled): at its next call the device skips to the next block
  // published.
  void drop_ready() { ring_->discard_written(); }
  // Stream thread. When the device will ask for the frame at `position`, judged from its
  // latest call as if the device goes on asking at the stream's rate in calls of that call's
  // size: not later than it really asks, and at most about one call earlier. False before the
  // device's first call.
  bool expected_ask_ns(int64_t position, int64_t* at_ns) const;
  // Frames the device has taken (or that were dropped).
  int64_t taken_frames() const { return ring_->read_frames(); }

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
  // The device's lead after its latest call is more than kWaitingLeadNs: it has been taking
  // frames faster than real time (or was handed a large first call), and a frame it asks for
  // next that is not ready makes it wait. A device that waits in its callback takes nothing
  // meanwhile; one that pulls what was queued for it at its own ticks (Wine's mixer over a
  // device that takes any amount) fills each tick it finds short with silence: each block is
  // best rendered as soon as a slot is free, so that the device never has to wait.
  bool device_leads() const { return leads_.load(std::memory_order_acquire); }

  static constexpr int64_t kWaitingLeadNs = 150000000;
  static constexpr int64_t kKeptLeadNs = 100000000;

  // Before the device starts: it asks once per cycle of its own and holds nothing beyond the
  // frames of that call (a JACK client: each cycle's frames are played in that cycle). In real
  // time its lead is then never more than about one call, so a lead of kCycleWaitingCalls
  // calls already means it runs ahead of real time (a JACK server in freewheel mode): it waits
  // from there on, keeping kCycleKeptCalls calls of its lead, and gets no silence between its
  // first fast calls, as a device with a buffer of its own would before its lead reached
  // kWaitingLeadNs.
  //
  // A call of such a device that comes at real-time pace (at least three quarters of a call
  // after the one before ended) never waits, whatever the lead: a real-time cycle would be
  // late. Back at that pace for kCyclePacedCalls calls in a row (the server out of freewheel
  // mode), its lead starts again from nothing, so that the blocks go back to being rendered
  // just ahead of it, and its thread asks for real-time priority again (JACK drops it for the
  // freewheel).
  //
  // Its first fast calls find only the frames rendered just ahead of real time: in the
  // low-latency mode about one call's worth, so the second asks for frames not rendered yet,
  // before its lead reached kCycleWaitingCalls, and the server's freewheel began with a call
  // of silence. So from the second early call in a row (kCycleEarlyCalls: each begun less
  // than a quarter of a call after the one before began, where a real-time server begins its
  // cycles a period apart, however long a call takes) a call that lacks frames waits for them
  // too, for up to one call's time.
  void ask_in_cycles(bool cycles) { in_cycles_.store(cycles, std::memory_order_release); }
  static constexpr int64_t kCycleWaitingCalls = 3;
  static constexpr int64_t kCycleEarlyCalls = 2;
  static constexpr int64_t kCycleKeptCalls = 2;
  static constexpr int64_t kCyclePacedCalls = 4;
  static constexpr int64_t kLongestWaitNs = 1000000000;
  static constexpr int64_t kAheadLeadNs = 2000000000;

  // Any thread (the back end's, as its device tells it): how the device asks from now on.
  void set_pace(DevicePace pace) { pace_.store(pace, std::memory_order_release); }
  DevicePace pace() const { return pace_.load(std::memory_order_acquire); }

  // Any thread: from now on the device gets silence only, and no slot is read again.
  void go_silent() { silent_.store(true, std::memory_order_release); }

  // Any thread: the statistics record as it stands.
  DeviceFeedStats stats() const;
  // Stream thread: the slack figures count the blocks from frame `position` on (none before
  // this call).
  void measure_slack_from(int64_t position) {
    slack_from_.store(position, std::memory_order_release);
  }

 private:
  DeviceFeed(std::unique_ptr<BlockRing> ring, int32_t rate_hz,
             std::unique_ptr<int64_t[]> finished_ns);
  // Device callback: reads what is ready into `out`, noting the blocks whose first frame it
  // hands over; advances `out` and `left`.
  void read_ready(unsigned char*& out, int64_t& left, int64_t now_ns);
  // Device callback: the first frame of the block starting at `position` is being asked for at
  // `now_ns`.
  void note_block_start(int64_t position, int64_t now_ns);
  // Device callback: waits until a frame after `position` is ready, for at most `budget_ns`;
  // false when none came (or the feed went silent).
  bool wait_for_frames(int64_t position, int64_t budget_ns);
  // Device callback: a figure that only this side writes.
  static void bump(std::atomic<int64_t>& counter, int64_t by) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_release);
  }

  const std::unique_ptr<BlockRing> ring_;
  const int32_t rate_hz_;
  const std::unique_ptr<int64_t[]> finished_ns_;  // per slot: when its block was rendered

  std::atomic<bool> silent_{false};
  std::atomic<DevicePace> pace_{DevicePace::realtime};
  std::atomic<bool> in_cycles_{false};
  std::atomic<StreamClock*> waker_{nullptr};
  std::atomic<int64_t> slack_from_{INT64_MAX};  // written by the stream thread only

  // Written by the device callback only.
  static constexpr int64_t kNotYet = INT64_MIN;
  std::atomic<int64_t> ask_origin_ns_{kNotYet};  // expected ask time of position 0
  std::atomic<bool> ahead_{false};
  std::atomic<bool> leads_{false};
  std::atomic<int64_t> calls_{0};
  std::atomic<int64_t> underflow_calls_{0};
  std::atomic<int64_t> underflow_frames_{0};
  std::atomic<int64_t> late_calls_{0};
  std::atomic<int64_t> silent_frames_{0};
  std::atomic<int64_t> least_slack_ns_{INT64_MAX};
  std::atomic<int64_t> most_slack_ns_{INT64_MIN};
  // The device callback's own: the block it last asked for in vain (its position), and since
  // when; its lead after its last call, and when that call came.
  int64_t late_block_ = -1;
  int64_t late_since_ns_ = 0;
  int64_t lead_ns_ = 0;
  int64_t last_call_ns_ = kNotYet;
  // A cycle device's: when its last call ended, and how many calls in a row came at real-time
  // pace after the one before.
  int64_t last_call_end_ns_ = kNotYet;
  int64_t paced_calls_ = 0;
  int64_t early_calls_ = 0;  // a cycle device's calls in a row begun well before their time
};
