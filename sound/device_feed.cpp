#include "sound/device_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "synth/stream_format.h"

namespace {

// How often a waiting device looks for the frames it waits for.
constexpr int64_t kWaitStepNs = 200000;

}  // namespace

std::shared_ptr<DeviceFeed> DeviceFeed::make(int32_t block_bytes, int32_t rate_hz,
                                             int32_t slots) {
  if (rate_hz <= 0) return nullptr;
  std::unique_ptr<BlockRing> ring = BlockRing::make(block_bytes, slots);
  if (!ring) return nullptr;
  return std::shared_ptr<DeviceFeed>(new (std::nothrow) DeviceFeed(std::move(ring), rate_hz));
}

DeviceFeed::DeviceFeed(std::unique_ptr<BlockRing> ring, int32_t rate_hz)
    : ring_(std::move(ring)), rate_hz_(rate_hz) {}

int64_t DeviceFeed::frames_to_ns(int64_t frames) const {
  return static_cast<int64_t>(std::llround(double(frames) * 1e9 / double(rate_hz_)));
}

void DeviceFeed::fill(unsigned char* out, uint64_t frames, int64_t now_ns, bool device_late) {
  if (device_late) bump(late_calls_, 1);
  const auto asked = static_cast<int64_t>(frames);
  last_call_frames_.store(asked, std::memory_order_release);
  const bool silent = silent_.load(std::memory_order_acquire);
  if (!silent) judge_clock(asked, now_ns);
  const DevicePace pace = pace_.load(std::memory_order_acquire);
  // Silence too: a capture with no clock of its own gets none faster than real time.
  if (pace == DevicePace::no_clock) hold_to_real_time();
  handed_frames_ += asked;
  if (silent) {
    std::memset(out, 0, static_cast<std::size_t>(asked * kBytesPerFrame));
    bump(silent_frames_, asked);
    bump(calls_, 1);
    return;
  }
  const int64_t position = ring_->read_frames();
  if (pace == DevicePace::realtime && last_asked_ns_ != kNotYet &&
      now_ns - last_asked_ns_ > kPauseNs) {
    // The device paused: what it was given last played, then the listener heard nothing
    // until now.
    note_span(position, static_cast<int64_t>(double(now_ns - last_asked_ns_) * double(rate_hz_) *
                                             1e-9) - last_asked_frames_);
  }
  last_asked_ns_ = now_ns;
  last_asked_frames_ = asked;

  const int64_t ready = ring_->written_frames() - position;
  if (position >= slack_from_.load(std::memory_order_acquire)) {
    const int64_t slack = ready - asked;
    if (slack < least_slack_.load(std::memory_order_relaxed)) {
      least_slack_.store(slack, std::memory_order_release);
    }
    if (slack > most_slack_.load(std::memory_order_relaxed)) {
      most_slack_.store(slack, std::memory_order_release);
    }
  }

  int64_t left = asked;
  int64_t got = ring_->read(out, left);
  out += got * kBytesPerFrame;
  left -= got;
  if (left > 0 && pace != DevicePace::realtime) {
    // Nothing real-time waits on this device: it waits for the frames rather than play silence.
    const int64_t until = device_now_ns() + kLongestWaitNs;
    while (left > 0 && wait_for_frames(ring_->read_frames(), until - device_now_ns())) {
      got = ring_->read(out, left);
      out += got * kBytesPerFrame;
      left -= got;
    }
  }
  if (left > 0) {
    std::memset(out, 0, static_cast<std::size_t>(left * kBytesPerFrame));
    bump(underflow_calls_, 1);
    bump(underflow_frames_, left);
    note_span(ring_->read_frames(), left);
  }
  if (ring_->written_frames() - ring_->read_frames() < wake_level_.load(std::memory_order_acquire) &&
      wake_armed_.exchange(false, std::memory_order_acq_rel)) {
    wake_stream_thread(now_ns);
  }
  bump(calls_, 1);
}

void DeviceFeed::judge_clock(int64_t asked, int64_t now_ns) {
  DevicePace pace_now = pace_.load(std::memory_order_acquire);
  if (pace_now != DevicePace::realtime) {
    // Its lead counts afresh when it is back at real time (JACK out of freewheel).
    last_call_ns_ = kNotYet;
    return;
  }
  // The lead before this call: what the device was given, less what real time has played.
  const int64_t lead =
      last_call_ns_ == kNotYet ? 0 : std::max<int64_t>(0, lead_ns_ - (now_ns - last_call_ns_));
  last_call_ns_ = now_ns;
  lead_ns_ = lead + frames_to_ns(asked);
  if (lead_ns_ >
      device_latency_ns_.load(std::memory_order_acquire) + frames_to_ns(asked) + kNoClockLeadNs) {
    // Only a device with no clock gets this far ahead: held to real time from now on. (A
    // back end that says otherwise later, JACK at a freewheel, is heard.)
    pace_.compare_exchange_strong(pace_now, DevicePace::no_clock, std::memory_order_acq_rel);
  }
}

void DeviceFeed::hold_to_real_time() {
  const int64_t now = device_now_ns();
  if (paced_from_ns_ == kNotYet) {
    // Real time starts now for the frame asked for now.
    paced_from_ns_ = now;
    paced_from_frame_ = handed_frames_;
    return;
  }
  const int64_t due = paced_from_ns_ + frames_to_ns(handed_frames_ - paced_from_frame_);
  if (due > now) device_sleep_until(due);
}

bool DeviceFeed::wait_for_frames(int64_t position, int64_t budget_ns) {
  const int64_t until = device_now_ns() + budget_ns;
  while (ring_->written_frames() <= position) {
    if (silent_.load(std::memory_order_acquire) || device_now_ns() >= until) return false;
    wake_stream_thread(device_now_ns());
    device_sleep_until(std::min(until, device_now_ns() + kWaitStepNs));
  }
  return true;
}

void DeviceFeed::wake_stream_thread(int64_t now_ns) {
  woken_at_ns_.store(now_ns, std::memory_order_release);
  if (StreamClock* clock = waker_.load(std::memory_order_acquire)) clock->wake();
}

int64_t DeviceFeed::device_now_ns() {
  return device_clock_ != nullptr ? device_clock_->now_ns() : SteadyStreamClock::steady_now_ns();
}

void DeviceFeed::device_sleep_until(int64_t deadline_ns) {
  if (device_clock_ != nullptr) {
    device_clock_->sleep_until(deadline_ns);
    return;
  }
  const int64_t left = deadline_ns - SteadyStreamClock::steady_now_ns();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void DeviceFeed::note_span(int64_t at, int64_t frames) {
  if (frames <= 0) return;
  const uint32_t put = spans_put_.load(std::memory_order_relaxed);
  const uint32_t taken = spans_taken_.load(std::memory_order_acquire);
  if (put != taken && spans_[(put - 1) & (kSilenceSpans - 1)].position == at) {
    // More silence before the same frame: one span. (The stream thread takes a span only once
    // the device has gone past it.)
    spans_[(put - 1) & (kSilenceSpans - 1)].frames += frames;
  } else if (put - taken < kSilenceSpans) {
    spans_[put & (kSilenceSpans - 1)] = Span{at, frames};
    spans_put_.store(put + 1, std::memory_order_release);
  }
}

bool DeviceFeed::take_underflow(int64_t* position, int64_t* frames) {
  const uint32_t taken = spans_taken_.load(std::memory_order_relaxed);
  const uint32_t put = spans_put_.load(std::memory_order_acquire);
  if (taken == put) return false;
  const Span span = spans_[taken & (kSilenceSpans - 1)];
  // The newest span may still grow while the device asks for the same frame.
  if (taken + 1 == put && ring_->read_frames() == span.position) return false;
  *position = span.position;
  *frames = span.frames;
  spans_taken_.store(taken + 1, std::memory_order_release);
  return true;
}

DeviceFeedStats DeviceFeed::stats() const {
  DeviceFeedStats s;
  s.calls = calls_.load(std::memory_order_acquire);
  s.underflow_calls = underflow_calls_.load(std::memory_order_acquire);
  s.underflow_frames = underflow_frames_.load(std::memory_order_acquire);
  s.late_calls = late_calls_.load(std::memory_order_acquire);
  s.silent_frames = silent_frames_.load(std::memory_order_acquire);
  const int64_t most = most_slack_.load(std::memory_order_acquire);
  s.slack_known = most != INT64_MIN;
  if (s.slack_known) {
    s.least_slack_frames = least_slack_.load(std::memory_order_acquire);
    s.most_slack_frames = most;
  }
  return s;
}
