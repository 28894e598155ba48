#include "sound/block_ring.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <new>
#include <utility>

namespace {
constexpr int64_t kBytesPerFrame = 4;  // 16-bit stereo
}  // namespace

std::shared_ptr<BlockRing> BlockRing::make(int32_t block_bytes, int32_t rate_hz, int32_t slots) {
  if (block_bytes < kBytesPerFrame || block_bytes % kBytesPerFrame != 0 || rate_hz <= 0 ||
      slots < 2) {
    return nullptr;
  }
  const auto total = static_cast<std::size_t>(block_bytes) * static_cast<std::size_t>(slots);
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[total]());
  std::unique_ptr<int64_t[]> finished(new (std::nothrow) int64_t[static_cast<std::size_t>(slots)]());
  if (!bytes || !finished) return nullptr;
  std::shared_ptr<BlockRing> ring(new (std::nothrow) BlockRing(block_bytes, rate_hz, slots,
                                                               std::move(bytes),
                                                               std::move(finished)));
  return ring;
}

BlockRing::BlockRing(int32_t block_bytes, int32_t rate_hz, int32_t slots,
                     std::unique_ptr<unsigned char[]> bytes, std::unique_ptr<int64_t[]> finished_ns)
    : block_bytes_(block_bytes),
      block_frames_(block_bytes / kBytesPerFrame),
      rate_hz_(rate_hz),
      slots_(slots),
      bytes_(std::move(bytes)),
      finished_ns_(std::move(finished_ns)) {}

int64_t BlockRing::frames_to_ns(int64_t frames) const {
  return static_cast<int64_t>(std::llround(double(frames) * 1e9 / double(rate_hz_)));
}

unsigned char* BlockRing::next_block() {
  const int64_t n = published_.load(std::memory_order_relaxed);
  // The slot's previous block, n - slots_, must have been taken whole.
  if (taken_.load(std::memory_order_acquire) < (n - slots_ + 1) * block_frames_) return nullptr;
  return bytes_.get() + (n % slots_) * int64_t{block_bytes_};
}

void BlockRing::publish(int64_t finished_ns) {
  const int64_t n = published_.load(std::memory_order_relaxed);
  finished_ns_[n % slots_] = finished_ns;
  published_.store(n + 1, std::memory_order_release);
}

bool BlockRing::expected_ask_ns(int64_t position, int64_t* at_ns) const {
  const int64_t origin = ask_origin_ns_.load(std::memory_order_acquire);
  if (origin == kNotYet) return false;
  *at_ns = origin + frames_to_ns(position);
  return true;
}

void BlockRing::fill(unsigned char* out, uint64_t frames, int64_t now_ns, bool device_late) {
  if (device_late) bump(device_late_, 1);
  const auto asked = static_cast<int64_t>(frames);
  // The lead before this call: what the device was given, less what real time has played.
  const int64_t lead =
      last_call_ns_ == kNotYet ? 0 : std::max<int64_t>(0, lead_ns_ - (now_ns - last_call_ns_));
  last_call_ns_ = now_ns;
  lead_ns_ = lead + frames_to_ns(asked);
  ahead_.store(lead_ns_ > kAheadLeadNs, std::memory_order_release);
  if (silent_.load(std::memory_order_acquire)) {
    std::memset(out, 0, static_cast<std::size_t>(asked * kBytesPerFrame));
    bump(silent_frames_, asked);
    bump(calls_, 1);
    return;
  }
  const int64_t start = taken_.load(std::memory_order_relaxed);
  int64_t taken = start;
  int64_t left = asked;
  copy_ready(out, taken, left, now_ns);
  if (left > 0 && lead > kWaitingLeadNs) {
    // The device has sound enough to wait for the frames rather than play silence.
    const int64_t until = SteadyStreamClock::steady_now_ns() +
                          std::min(lead - kKeptLeadNs, kLongestWaitNs);
    while (left > 0) {
      const int64_t budget = until - SteadyStreamClock::steady_now_ns();
      if (budget <= 0 || !wait_for_frames(taken, budget)) break;
      copy_ready(out, taken, left, now_ns);
    }
  }
  taken_.store(taken, std::memory_order_release);
  if (left > 0) {
    // Ready frames always end at a block's end: this call asked for the next block's first
    // frame, which is late from now on.
    const int64_t wanted = taken / block_frames_;
    if (late_block_ != wanted) {
      late_block_ = wanted;
      late_since_ns_ = now_ns;
    }
    std::memset(out, 0, static_cast<std::size_t>(left * kBytesPerFrame));
    bump(underflows_, 1);
    bump(underflow_frames_, left);
  }
  // The next call is expected one call of this size from now, asking from start + asked on;
  // frames missing now are wanted now.
  ask_origin_ns_.store(now_ns - frames_to_ns(start + asked), std::memory_order_release);
  bump(calls_, 1);
}

void BlockRing::copy_ready(unsigned char*& out, int64_t& taken, int64_t& left, int64_t now_ns) {
  const int64_t ready = published_.load(std::memory_order_acquire) * block_frames_;
  while (left > 0 && taken < ready) {
    const int64_t block = taken / block_frames_;
    const int64_t offset = taken - block * block_frames_;
    if (offset == 0) note_block_start(block, now_ns);
    const int64_t n = std::min(left, block_frames_ - offset);
    std::memcpy(out, bytes_.get() + (block % slots_) * int64_t{block_bytes_} + offset * kBytesPerFrame,
                static_cast<std::size_t>(n * kBytesPerFrame));
    out += n * kBytesPerFrame;
    left -= n;
    taken += n;
    // A block taken whole frees its slot for the stream thread at once.
    if (taken % block_frames_ == 0) taken_.store(taken, std::memory_order_release);
  }
}

bool BlockRing::wait_for_frames(int64_t taken, int64_t budget_ns) {
  const int64_t until = SteadyStreamClock::steady_now_ns() + budget_ns;
  while (published_.load(std::memory_order_acquire) * block_frames_ <= taken) {
    if (silent_.load(std::memory_order_acquire) || SteadyStreamClock::steady_now_ns() >= until) {
      return false;
    }
    if (StreamClock* clock = waker_.load(std::memory_order_acquire)) clock->wake();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BlockRing::note_block_start(int64_t block, int64_t now_ns) {
  if (block < slack_from_.load(std::memory_order_acquire)) return;
  const int64_t asked_ns = block == late_block_ ? late_since_ns_ : now_ns;
  const int64_t slack = asked_ns - finished_ns_[block % slots_];
  if (slack < least_slack_ns_.load(std::memory_order_relaxed)) {
    least_slack_ns_.store(slack, std::memory_order_release);
  }
  if (slack > most_slack_ns_.load(std::memory_order_relaxed)) {
    most_slack_ns_.store(slack, std::memory_order_release);
  }
}

bool BlockRing::slack_ns(int64_t* least, int64_t* most) const {
  const int64_t hi = most_slack_ns_.load(std::memory_order_acquire);
  if (hi == INT64_MIN) return false;
  *least = least_slack_ns_.load(std::memory_order_acquire);
  *most = hi;
  return true;
}
