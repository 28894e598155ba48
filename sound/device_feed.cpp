#include "sound/device_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "sound/realtime_priority.h"
#include "synth/stream_format.h"

std::shared_ptr<DeviceFeed> DeviceFeed::make(int32_t block_bytes, int32_t rate_hz,
                                             int32_t slots) {
  if (rate_hz <= 0) return nullptr;
  std::unique_ptr<BlockRing> ring = BlockRing::make(block_bytes, slots);
  std::unique_ptr<int64_t[]> finished(new (std::nothrow) int64_t[static_cast<std::size_t>(
      slots > 0 ? slots : 1)]());
  if (!ring || !finished) return nullptr;
  return std::shared_ptr<DeviceFeed>(new (std::nothrow) DeviceFeed(std::move(ring), rate_hz,
                                                                   std::move(finished)));
}

DeviceFeed::DeviceFeed(std::unique_ptr<BlockRing> ring, int32_t rate_hz,
                       std::unique_ptr<int64_t[]> finished_ns)
    : ring_(std::move(ring)), rate_hz_(rate_hz), finished_ns_(std::move(finished_ns)) {}

int64_t DeviceFeed::frames_to_ns(int64_t frames) const {
  return static_cast<int64_t>(std::llround(double(frames) * 1e9 / double(rate_hz_)));
}

void DeviceFeed::publish(int64_t finished_ns) {
  const int64_t block = ring_->written_frames() / block_frames();
  finished_ns_[block % slots()] = finished_ns;
  ring_->publish();
}

bool DeviceFeed::expected_ask_ns(int64_t position, int64_t* at_ns) const {
  const int64_t origin = ask_origin_ns_.load(std::memory_order_acquire);
  if (origin == kNotYet) return false;
  *at_ns = origin + frames_to_ns(position);
  return true;
}

void DeviceFeed::fill(unsigned char* out, uint64_t frames, int64_t now_ns, bool device_late) {
  if (device_late) bump(late_calls_, 1);
  const auto asked = static_cast<int64_t>(frames);
  const bool in_cycles = in_cycles_.load(std::memory_order_acquire);
  const int64_t call_ns = frames_to_ns(asked);
  // A cycle device's call that comes at real-time pace (three quarters of a call or more
  // after the last one ended) never waits: a real-time cycle would be late.
  const bool paced = in_cycles && last_call_end_ns_ != kNotYet &&
                     now_ns - last_call_end_ns_ >= call_ns * 3 / 4;
  if (in_cycles) paced_calls_ = paced ? paced_calls_ + 1 : 0;
  // A cycle device's call that began less than a quarter of a call after the last one began:
  // a real-time server begins its cycles a period apart, however long a call takes.
  const bool early =
      in_cycles && last_call_ns_ != kNotYet && now_ns - last_call_ns_ < call_ns / 4;
  if (in_cycles) early_calls_ = early ? early_calls_ + 1 : 0;
  if (in_cycles && paced_calls_ == kCyclePacedCalls &&
      lead_ns_ > kCycleWaitingCalls * call_ns) {
    // Back at real-time pace after running ahead: JACK takes its cycle thread's real-time
    // priority away for a freewheel and, under a server without real-time scheduling, never
    // gives it back. This thread asks for it again, once.
    raise_device_thread_to_realtime_priority();
  }
  // The lead before this call: what the device was given, less what real time has played
  // (nothing for a cycle device back at real-time pace).
  const int64_t lead =
      last_call_ns_ == kNotYet || (in_cycles && paced_calls_ >= kCyclePacedCalls)
          ? 0
          : std::max<int64_t>(0, lead_ns_ - (now_ns - last_call_ns_));
  last_call_ns_ = now_ns;
  lead_ns_ = lead + frames_to_ns(asked);
  ahead_.store(lead_ns_ > kAheadLeadNs, std::memory_order_release);
  const bool leads = lead_ns_ > kWaitingLeadNs;
  if (leads != leads_.load(std::memory_order_relaxed)) {
    leads_.store(leads, std::memory_order_release);
    // The stream thread may sleep until a block is due in real time: from now on it renders
    // each block as soon as a slot is free. (Only a device with sound enough to wait gets here.)
    if (StreamClock* clock = waker_.load(std::memory_order_acquire); leads && clock) clock->wake();
  }
  if (silent_.load(std::memory_order_acquire)) {
    std::memset(out, 0, static_cast<std::size_t>(asked * kBytesPerFrame));
    bump(silent_frames_, asked);
    bump(calls_, 1);
    return;
  }
  int64_t left = asked;
  read_ready(out, left, now_ns);
  const bool waits = lead > (in_cycles ? kCycleWaitingCalls * call_ns : kWaitingLeadNs);
  if (left > 0 && !paced && (waits || early_calls_ >= kCycleEarlyCalls)) {
    // The device has sound enough to wait for the frames rather than play silence, or runs
    // ahead of real time already.
    const int64_t kept = in_cycles ? kCycleKeptCalls * call_ns : kKeptLeadNs;
    const int64_t until = SteadyStreamClock::steady_now_ns() +
                          (waits ? std::min(lead - kept, kLongestWaitNs) : call_ns);
    while (left > 0) {
      const int64_t budget = until - SteadyStreamClock::steady_now_ns();
      if (budget <= 0 || !wait_for_frames(ring_->read_frames(), budget)) break;
      read_ready(out, left, now_ns);
    }
  }
  const int64_t end = ring_->read_frames();  // where this call's frames end, silence aside
  if (left > 0) {
    // Ready frames always end at a block's end: this call asked for the next block's first
    // frame, which is late from now on.
    if (late_block_ != end) {
      late_block_ = end;
      late_since_ns_ = now_ns;
    }
    std::memset(out, 0, static_cast<std::size_t>(left * kBytesPerFrame));
    bump(underflow_calls_, 1);
    bump(underflow_frames_, left);
  }
  // The next call is expected one call of this size from now, asking from end + left on;
  // frames missing now are wanted now.
  ask_origin_ns_.store(now_ns - frames_to_ns(end + left), std::memory_order_release);
  bump(calls_, 1);
  if (in_cycles) last_call_end_ns_ = SteadyStreamClock::steady_now_ns();
}

void DeviceFeed::read_ready(unsigned char*& out, int64_t& left, int64_t now_ns) {
  const int64_t got = ring_->read(out, left);
  const int64_t end = ring_->read_frames();
  // The blocks whose first frame was among those just read.
  const int64_t bf = block_frames();
  for (int64_t start = (end - got + bf - 1) / bf * bf; start < end; start += bf) {
    note_block_start(start, now_ns);
  }
  out += got * kBytesPerFrame;
  left -= got;
}

bool DeviceFeed::wait_for_frames(int64_t position, int64_t budget_ns) {
  const int64_t until = SteadyStreamClock::steady_now_ns() + budget_ns;
  while (ring_->written_frames() <= position) {
    if (silent_.load(std::memory_order_acquire) || SteadyStreamClock::steady_now_ns() >= until) {
      return false;
    }
    if (StreamClock* clock = waker_.load(std::memory_order_acquire)) clock->wake();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void DeviceFeed::note_block_start(int64_t position, int64_t now_ns) {
  if (position < slack_from_.load(std::memory_order_acquire)) return;
  const int64_t asked_ns = position == late_block_ ? late_since_ns_ : now_ns;
  const int64_t slack = asked_ns - finished_ns_[(position / block_frames()) % slots()];
  if (slack < least_slack_ns_.load(std::memory_order_relaxed)) {
    least_slack_ns_.store(slack, std::memory_order_release);
  }
  if (slack > most_slack_ns_.load(std::memory_order_relaxed)) {
    most_slack_ns_.store(slack, std::memory_order_release);
  }
}

DeviceFeedStats DeviceFeed::stats() const {
  DeviceFeedStats s;
  s.calls = calls_.load(std::memory_order_acquire);
  s.underflow_calls = underflow_calls_.load(std::memory_order_acquire);
  s.underflow_frames = underflow_frames_.load(std::memory_order_acquire);
  s.late_calls = late_calls_.load(std::memory_order_acquire);
  s.silent_frames = silent_frames_.load(std::memory_order_acquire);
  const int64_t most = most_slack_ns_.load(std::memory_order_acquire);
  s.slack_known = most != INT64_MIN;
  if (s.slack_known) {
    s.least_slack_ns = least_slack_ns_.load(std::memory_order_acquire);
    s.most_slack_ns = most;
  }
  return s;
}
