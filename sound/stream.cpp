#include "sound/stream.h"

#include "sound/realtime_priority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "synth/stream_format.h"

namespace {

int64_t seconds_to_ns(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }

const int64_t kMarginNs = seconds_to_ns(kMarginSeconds);
const int64_t kStallNs = seconds_to_ns(kStallSeconds);
const int64_t kStartStallNs = seconds_to_ns(kStartStallSeconds);
const int64_t kLostNs = seconds_to_ns(kLostSeconds);
// A lost device is opened again about this often until it plays.
const int64_t kReopenEveryNs = seconds_to_ns(1.0);
// A device opened again counts as back once it has taken this much of the stream.
constexpr double kTrialSeconds = 0.5;
// How often the thread looks at the device when nothing wakes it sooner.
const int64_t kLookEveryNs = seconds_to_ns(0.100);
// A gap between two looks longer than this means the thread itself was not running (the
// process stopped with Ctrl-Z, the machine suspended): the device's silence is measured afresh.
const int64_t kLookGapNs = seconds_to_ns(0.500);
// The most frames a device is expected to ask for in one call (PortAudio asks for a few
// milliseconds' worth; sound servers up to tens of milliseconds). A larger call still plays,
// with silence for what the ring could not hold ready.
constexpr double kLargestCallSeconds = 0.200;
// The frames from the device's read position to the end of the margin, past its largest call:
// what the blocks ready ahead of it must cover. (It also covers what a device with no clock
// takes before it is found to have none: DeviceFeed::kNoClockLeadNs beyond a short buffer.)
double frames_ahead_of_device(int32_t rate_hz) {
  return std::ceil((kMarginSeconds + kLargestCallSeconds) * double(rate_hz));
}
// Without a device, blocks shorter than this are rendered in groups that last about this long.
constexpr double kSilentWakeSeconds = 0.100;
// How long play() waits for the first blocks before it starts the device anyway.
constexpr std::chrono::seconds kFirstBlocksWait{2};

}  // namespace

FSOUND_STREAM::FSOUND_STREAM(FSOUND_STREAMCALLBACK callback, void* userdata, int32_t rate_hz,
                             int32_t block_bytes, bool low_latency)
    : callback(callback),
      userdata(userdata),
      rate_hz(rate_hz),
      block_bytes(block_bytes),
      low_latency(low_latency) {
  margin_now_ns_.store(margin_ns());
}

int64_t FSOUND_STREAM::margin_ns() const {
  return low_latency ? margin_.margin_ns() : kMarginNs;
}

int64_t FSOUND_STREAM::margin_frames() const {
  return static_cast<int64_t>(std::ceil(double(margin_ns()) * double(rate_hz) * 1e-9));
}

FSOUND_STREAM::~FSOUND_STREAM() { stop(); }

bool FSOUND_STREAM::allocate(bool for_device) {
  scratch_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(block_bytes)]());
  if (!scratch_) return false;
  if (!for_device) return true;
  // Enough slots that a block due for rendering always finds one free: when block n is due,
  // the device has asked for all frames up to the margin and one device call before it, so
  // the slots must span the margin, one call and the block itself.
  const double reach_frames = frames_ahead_of_device(rate_hz);
  const double block_frames = double(block_bytes / kBytesPerFrame);
  const auto slots = static_cast<int32_t>(std::ceil(reach_frames / block_frames)) + 1;
  ring = DeviceFeed::make(block_bytes, rate_hz, slots);
  return ring != nullptr;
}

int32_t FSOUND_STREAM::play() {
  if (thread_.joinable()) return kErrorNone;
  // Every device opened again later plays by the same clock.
  if (output && output->clock()) clock_ = output->clock();
  stopping_.store(false);
  try {
    thread_ = std::thread(&FSOUND_STREAM::run, this);
  } catch (const std::system_error&) {
    return kErrorPlay;
  }
  if (!output) return kErrorNone;
  ring->set_device_latency_ns(seconds_to_ns(output->output_latency_seconds()));
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kFirstBlocksWait, [this] { return first_blocks_ready_; });
  }
  const int32_t code = output->start();
  if (code != kErrorNone) {
    stop();
    return code;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_running_ = true;
  }
  changed_.notify_all();
  return kErrorNone;
}

void FSOUND_STREAM::stop() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_running_ = true;  // releases a thread still waiting for the device to start
  }
  changed_.notify_all();
  clock().wake();
  if (thread_.joinable()) thread_.join();
}

void FSOUND_STREAM::run() {
  // In either mode a block late is a gap the listener hears, and a loaded machine can hold an
  // ordinary thread back longer than the margin: real-time priority where granted. (The work
  // is a few milliseconds per block; the picture follows at the same priority.)
  realtime_.store(raise_to_realtime_priority());
  if (output) {
    ring->wake_with(&clock());
    // Blocks before the device starts: every slot, which covers the margin behind its first
    // call, however large.
    unsigned char* block = ring->next_block();
    do {
      render(block);
      ring->publish();
    } while ((block = ring->next_block()) != nullptr && !stopping_.load());
    primed_frames_ = ring->rendered_frames();
    std::unique_lock<std::mutex> lock(mutex_);
    first_blocks_ready_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return device_running_; });
  }
  const int64_t start = clock().now_ns();
  silent_anchor_ns_ = start;
  progress_ns_ = start;
  last_look_ns_ = start;
  if (output) change_state(DeviceState::priming, start);
  while (!stopping_.load()) {
    const int64_t now = clock().now_ns();
    if (on_device()) {
      watch_device(now);
    } else if (state_ == DeviceState::reopening) {
      try_to_reopen(now);
    }
    int64_t wake = on_device() ? feed_device(now) : play_silently(now);
    // Without sound, a lost device is looked at often enough to hear its return at once.
    if (state_ == DeviceState::reopening) wake = std::min(wake, now + kLookEveryNs);
    if (wake > now) clock().wait_until(wake);
  }
  if (attempt_) {
    // An attempt still opening the device is left to finish on its own thread; what it opens
    // it releases itself.
    std::lock_guard<std::mutex> lock(attempt_->mutex);
    attempt_->orphaned = true;
  }
}

int64_t FSOUND_STREAM::feed_device(int64_t now) {
  const bool unpaced = ring->pace() != DevicePace::realtime;
  if (unpaced != unpaced_) {
    // Rendering for a device that runs as fast as it can keeps the thread busy as long as the
    // device asks: nothing real-time waits on it, so it does so at ordinary priority.
    unpaced_ = unpaced;
    if (realtime_.load()) {
      if (unpaced_) {
        drop_realtime_priority();
      } else {
        raise_to_realtime_priority();
      }
    }
  }
  const int64_t woken_at = ring->woken_at_ns();
  if (woken_at != seen_wake_ns_) {
    // Woken by the device for frames due: how late this thread came is the margin's business.
    seen_wake_ns_ = woken_at;
    if (state_ == DeviceState::playing && !unpaced_ && now >= woken_at) {
      margin_.woke_late(now, now - woken_at);
    }
  }
  // The level: the margin beyond the device's next call (as large as its last); for a device
  // that nothing real-time waits on, every slot.
  const int64_t level = unpaced_ ? INT64_MAX : margin_frames() + ring->last_call_frames();
  for (;;) {
    // Asked for before the level is judged, so that a call in between still wakes the thread.
    ring->wake_below(level);
    if (ring->ready_frames() >= level || stopping_.load()) break;
    unsigned char* block = ring->next_block();
    if (block == nullptr) break;  // the device still reads every slot: it wakes the thread
    render(block);
    ring->publish();
  }
  return now + kLookEveryNs;
}
int64_t FSOUND_STREAM::play_silently(int64_t now) {
  // Small blocks go in groups of about kSilentWakeSeconds, one wake-up per group: no device
  // waits for them, and the picture needs no more.
  const int64_t block_frames = block_bytes / kBytesPerFrame;
  const int64_t group = std::max<int64_t>(
      1, static_cast<int64_t>(std::ceil(kSilentWakeSeconds * double(rate_hz))) / block_frames);
  const int64_t block_ns = seconds_to_ns(double(group * block_frames) / double(rate_hz));
  // Deadlines are counted from an anchor, so that rounding never accumulates into drift. A
  // thread more than a block behind (a stalled machine) re-anchors rather than rendering the
  // missed blocks in a burst.
  int64_t due = silent_anchor_ns_ + silent_blocks_ * block_ns;
  if (now > due + block_ns) {
    silent_anchor_ns_ = now;
    silent_blocks_ = 0;
    due = now;
  }
  if (due > now) return due;
  for (int64_t i = 0; i < group && !stopping_.load(); ++i) render(scratch_.get());
  ++silent_blocks_;
  return silent_anchor_ns_ + silent_blocks_ * block_ns;
}

void FSOUND_STREAM::watch_device(int64_t now) {
  const DeviceFeedStats figures = ring->stats();
  if (figures.calls != seen_calls_ || now - last_look_ns_ > kLookGapNs) {
    seen_calls_ = figures.calls;
    progress_ns_ = now;
  }
  last_look_ns_ = now;
  if (figures.underflow_calls != seen_underflows_) {
    seen_underflows_ = figures.underflow_calls;
    if (state_ == DeviceState::playing) margin_.underflowed(now);
  }
  margin_now_ns_.store(margin_ns());
  const int64_t quiet = now - progress_ns_;
  const std::string failure = output->failure();
  switch (state_) {
    case DeviceState::priming:
      if (!failure.empty()) {
        change_state(DeviceState::reopening, now, failure);
      } else if (quiet >= kStartStallNs) {
        char why[64];
        std::snprintf(why, sizeof why, "no frames asked for %.1f s", kStartStallSeconds);
        change_state(DeviceState::reopening, now, why);
      } else if (ring->taken_frames() >= primed_frames_) {
        change_state(DeviceState::playing, now);
      }
      break;
    case DeviceState::playing:
    case DeviceState::stalled:
      if (!failure.empty()) {
        change_state(DeviceState::reopening, now, failure);
      } else if (quiet >= kLostNs) {
        char why[64];
        std::snprintf(why, sizeof why, "no frames asked for %.1f s", kLostSeconds);
        change_state(DeviceState::reopening, now, why);
      } else if (quiet >= kStallNs) {
        if (state_ != DeviceState::stalled) change_state(DeviceState::stalled, now);
      } else if (state_ == DeviceState::stalled) {
        change_state(DeviceState::playing, now);
      }
      break;
    case DeviceState::trial:
      if (!failure.empty() || quiet >= kStallNs) {
        change_state(DeviceState::reopening, now, failure);
      } else if (ring->taken_frames() >= static_cast<int64_t>(kTrialSeconds * double(rate_hz))) {
        change_state(DeviceState::playing, now);
      }
      break;
    case DeviceState::none:
    case DeviceState::reopening:
      break;
  }
}

void FSOUND_STREAM::change_state(DeviceState to, int64_t now, const std::string& why) {
  const DeviceState from = state_;
  state_ = to;
  published_state_.store(to);
  switch (to) {
    case DeviceState::playing:
      if (from == DeviceState::priming) {
        // The blocks rendered from now on are the ones that show how early rendering is.
        ring->measure_slack_from(ring->rendered_frames());
      } else if (from == DeviceState::trial) {
        // The frames rendered while the device was away were not heard.
        note_silence(lost_from_frame_, ring_base_frames_ - lost_from_frame_);
        lost_.store(false);
        std::fprintf(stderr, "scopesynth: the sound output '%s' is back\n",
                     output->device_name().c_str());
        std::fflush(stderr);
      }
      break;
    case DeviceState::reopening:
      // A device opened again that did not last is tried again later, without a word.
      if (from != DeviceState::trial) {
        lost_from_frame_ = ring_base_frames_ + ring->taken_frames();
        lost_.store(true);
        std::fprintf(stderr,
                     "scopesynth: the sound output '%s' stopped (%s); going on without sound\n",
                     output->device_name().c_str(), why.c_str());
        std::fflush(stderr);
      }
      reopener_ = output->reopener();
      output->abandon();
      next_attempt_ns_ = now + kReopenEveryNs;
      if (!reopener_) {
        state_ = DeviceState::none;
        published_state_.store(DeviceState::none);
      }
      // The picture goes on at once, then a block per block period.
      silent_anchor_ns_ = now;
      silent_blocks_ = 0;
      break;
    case DeviceState::trial: {
      // Adopted: its calls are counted afresh, its ring's frames from the stream's next one.
      ring_base_frames_ = blocks_rendered_.load() * (block_bytes / kBytesPerFrame);
      const DeviceFeedStats figures = ring->stats();
      seen_calls_ = figures.calls;
      seen_underflows_ = figures.underflow_calls;
      seen_wake_ns_ = ring->woken_at_ns();
      progress_ns_ = now;
      last_look_ns_ = now;
      primed_frames_ = 0;
      unpaced_ = false;
      break;
    }
    case DeviceState::stalled:
    case DeviceState::none:
    case DeviceState::priming:
      break;
  }
}

void FSOUND_STREAM::note_silence(int64_t frame, int64_t frames) {
  if (frames <= 0) return;
  if (noted_count_ == kNotedSilences) {
    noted_[kNotedSilences - 1].frames += frames;  // the callback has not taken them for long
    return;
  }
  noted_[noted_count_++] = SoundSilence{frame, frames};
}

int32_t FSOUND_STREAM::take_silences(SoundSilence* out, int32_t most) {
  int32_t count = 0;
  int64_t position = 0;
  int64_t frames = 0;
  const std::shared_ptr<DeviceFeed> feed = ring;  // the stream thread's own copy
  int32_t noted = 0;
  for (;;) {
    SoundSilence next{};
    bool have_underflow = false;
    if (feed && count < most) {
      // Peeked through a copy: an underflow is taken only when it is the next in frame order.
      have_underflow = feed->take_underflow(&position, &frames);
    }
    if (have_underflow) next = SoundSilence{ring_base_frames_ + position, frames};
    // The stream's own notes that come first.
    while (noted < noted_count_ && count < most &&
           (!have_underflow || noted_[noted].frame <= next.frame)) {
      SoundSilence s = noted_[noted++];
      if (s.frame < last_silence_frame_) s.frame = last_silence_frame_;
      last_silence_frame_ = s.frame;
      out[count++] = s;
    }
    if (!have_underflow) break;
    if (count == most) break;  // a span taken but no room: dropped (it is a figure only)
    if (next.frame < last_silence_frame_) next.frame = last_silence_frame_;
    last_silence_frame_ = next.frame;
    out[count++] = next;
  }
  // The notes not given out this time wait for the next call.
  for (int32_t k = noted; k < noted_count_; ++k) noted_[k - noted] = noted_[k];
  noted_count_ -= noted;
  return count;
}

void FSOUND_STREAM::try_to_reopen(int64_t now) {
  if (attempt_) {
    std::unique_lock<std::mutex> lock(attempt_->mutex);
    if (!attempt_->done) return;
    std::unique_ptr<BackendStream> opened = std::move(attempt_->opened);
    std::shared_ptr<DeviceFeed> fresh = attempt_->ring;
    lock.unlock();
    attempt_.reset();
    if (!opened) {
      next_attempt_ns_ = now + kReopenEveryNs;
      return;
    }
    // The new device reads a ring of its own (the old one may still be read by the device
    // being released); the stream goes on from the current block, and the device waits for
    // no primed blocks: its first frames come late, none lost.
    reopener_ = nullptr;
    {
      std::lock_guard<std::mutex> swap(mutex_);
      ring = std::move(fresh);
      std::swap(output, opened);
    }
    opened.reset();  // the old device, released long ago
    ring->set_device_latency_ns(seconds_to_ns(output->output_latency_seconds()));
    change_state(DeviceState::trial, now);
    return;
  }
  if (now < next_attempt_ns_) return;
  auto attempt = std::make_shared<ReopenAttempt>();
  attempt->ring = DeviceFeed::make(block_bytes, rate_hz, ring->slots());
  if (!attempt->ring) {
    next_attempt_ns_ = now + kReopenEveryNs;
    return;
  }
  attempt->ring->wake_with(&clock());
  const BackendStream::Reopener reopen = reopener_;
  const auto run_attempt = [attempt, reopen] {
    std::unique_ptr<BackendStream> opened;
    if (reopen(attempt->ring, opened) != kErrorNone) opened.reset();
    std::lock_guard<std::mutex> lock(attempt->mutex);
    if (attempt->orphaned) return;  // the stream has ended: `opened` is released here
    attempt->opened = std::move(opened);
    attempt->done = true;
  };
  try {
    std::thread(run_attempt).detach();
    attempt_ = std::move(attempt);
  } catch (const std::system_error&) {
    next_attempt_ns_ = now + kReopenEveryNs;
  }
}

void FSOUND_STREAM::render(unsigned char* block) {
  const int64_t begin = clock().now_ns();
  callback(this, block, block_bytes, userdata);
  const int64_t end = clock().now_ns();
  const int64_t took = end - begin;
  // The blocks of the start (rendered before the device played, with cold caches and the
  // window still opening) say nothing of steady timing: only later renders set the margin.
  if (state_ == DeviceState::playing) margin_.rendered(end, took);
  blocks_rendered_.store(blocks_rendered_.load(std::memory_order_relaxed) + 1);
  if (took > longest_render_ns_.load(std::memory_order_relaxed)) longest_render_ns_.store(took);
}

double FSOUND_STREAM::output_latency_seconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output ? output->output_latency_seconds() : 0.0;
}

SoundStreamStats FSOUND_STREAM::stats() {
  std::shared_ptr<DeviceFeed> ring;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ring = this->ring;
  }
  SoundStreamStats s;
  s.blocks_rendered = blocks_rendered_.load();
  s.longest_render_seconds = double(longest_render_ns_.load()) * 1e-9;
  s.margin_seconds = double(margin_now_ns_.load()) * 1e-9;
  s.realtime = realtime_.load();
  s.output_lost = lost_.load();
  static const char* const kStateNames[] = {"none",      "priming", "playing",
                                            "stalled",   "reopening", "trial"};
  s.device_state = kStateNames[static_cast<int>(published_state_.load())];
  if (ring) {
    const DeviceFeedStats figures = ring->stats();
    s.device_calls = figures.calls;
    s.underflows = figures.underflow_calls;
    s.underflow_frames = figures.underflow_frames;
    s.device_underflows = figures.late_calls;
    if (figures.slack_known) {
      s.least_slack_seconds = double(figures.least_slack_frames) / double(rate_hz);
      s.most_slack_seconds = double(figures.most_slack_frames) / double(rate_hz);
    }
  }
  return s;
}
