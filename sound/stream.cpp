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
// A device that stalled is kept this long after the loss line, in case it asks again; then it
// is released, and opened again about once per kReopenEveryNs until it plays.
const int64_t kStalledKeptNs = seconds_to_ns(2.0);
const int64_t kReopenEveryNs = seconds_to_ns(1.0);
// A device opened again counts as back once it has taken this much of the stream.
constexpr double kTrialSeconds = 0.5;
// How often the thread looks at the device while it waits for a block to be due.
const int64_t kLookEveryNs = seconds_to_ns(0.100);
// A gap between two looks longer than this means the thread itself was not running (the
// process stopped with Ctrl-Z, the machine suspended): the device's silence is measured afresh.
const int64_t kLookGapNs = seconds_to_ns(0.500);
// The wait before looking again when the device has not called yet.
const int64_t kPollNs = seconds_to_ns(0.005);
// The wait before looking again when the device still reads the slot of the block due: it has
// fallen behind its pace or stopped, which the looks every kLookEveryNs judge.
const int64_t kBehindPollNs = seconds_to_ns(0.020);
// The most frames a device is expected to ask for in one call (PortAudio asks for a few
// milliseconds' worth; sound servers up to tens of milliseconds). A larger call still plays,
// with silence for what the ring could not hold ready.
constexpr double kLargestCallSeconds = 0.200;
// The frames from the device's read position to the end of the margin, past its largest call:
// what the blocks ready ahead of it must cover.
double frames_ahead_of_device(int32_t rate_hz) {
  return std::ceil((kMarginSeconds + kLargestCallSeconds) * double(rate_hz));
}
// The wait for a free slot while the device runs ahead of real time (it also wakes the thread
// when it waits for frames).
const int64_t kAheadPollNs = seconds_to_ns(0.002);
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
    ring->wake_when_waiting(&clock());
    // Blocks before the device starts: every slot, which covers the margin behind its first
    // call, however large. A device that runs ahead of real time from its start (Wine's mixer
    // over a device that takes any amount) takes them while the thread renders the next.
    unsigned char* block = ring->next_block();
    do {
      render(block);
      ring->publish(clock().now_ns());
    } while ((block = ring->next_block()) != nullptr && !stopping_.load());
    primed_frames_ = ring->rendered_frames();
    std::unique_lock<std::mutex> lock(mutex_);
    first_blocks_ready_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return device_running_; });
  }
  const int64_t start = clock().now_ns();
  on_device_ = output != nullptr;
  silent_anchor_ns_ = start;
  progress_ns_ = start;
  last_look_ns_ = start;
  while (!stopping_.load()) {
    const int64_t now = clock().now_ns();
    if (on_device_) {
      watch_device(now);
    } else if (stalled_) {
      watch_stalled_device(now);
    } else if (reopener_) {
      try_to_reopen(now);
    }
    int64_t wake = on_device_ ? play_to_device(now) : play_silently(now);
    // Without sound, the device is looked at often enough to hear its return at once.
    if (!on_device_ && (stalled_ || reopener_)) wake = std::min(wake, now + kLookEveryNs);
    if (wake > now) clock().wait_until(wake);
  }
  if (attempt_) {
    // An attempt still opening the device is left to finish on its own thread; what it opens
    // it releases itself.
    std::lock_guard<std::mutex> lock(attempt_->mutex);
    attempt_->orphaned = true;
  }
}

int64_t FSOUND_STREAM::play_to_device(int64_t now) {
  const int64_t look = now + kLookEveryNs;
  if (ring->device_ahead() != ahead_) {
    // Rendering for a device ahead of real time keeps the thread busy as long as the device
    // asks: nothing real-time waits on it, so it does so at ordinary priority.
    ahead_ = !ahead_;
    if (realtime_.load()) {
      if (ahead_) {
        drop_realtime_priority();
      } else {
        raise_to_realtime_priority();
      }
    }
  }
  if (ahead_ || ring->device_leads()) {
    // Every block as soon as its slot is free; the device wakes the thread when it waits.
    slept_until_due_ns_ = -1;
    unsigned char* block = ring->next_block();
    if (block == nullptr) return std::min(look, now + kAheadPollNs);
    render(block);
    ring->publish(clock().now_ns());
    return now;
  }
  int64_t asked_at = 0;
  if (!ring->expected_ask_ns(ring->rendered_frames(), &asked_at)) {
    return std::min(look, now + kPollNs);  // the device has not called yet
  }
  const int64_t due = asked_at - margin_ns();
  if (slept_until_due_ns_ >= 0 && now >= slept_until_due_ns_ && playing_steadily_ &&
      now - slept_until_due_ns_ < kLookGapNs) {
    margin_.woke_late(now, now - slept_until_due_ns_);
  }
  slept_until_due_ns_ = -1;
  if (due > now) {
    int64_t wake = std::min(look, due);
    // A device that stalled (its server held back) asks for its buffer's worth at once when it
    // goes on, and the blocks fall due earlier than its first call after the stall let expect,
    // by up to that buffer: more than a low-latency margin. The plan is looked at again within
    // half the margin, so that such a burst is seen while the frames ready still cover it.
    if (low_latency) wake = std::min(wake, now + margin_ns() / 2);
    if (wake == due) slept_until_due_ns_ = due;
    return wake;
  }
  unsigned char* block = ring->next_block();
  if (block == nullptr) return std::min(look, now + kBehindPollNs);
  render(block);
  ring->publish(clock().now_ns());
  return now;  // look again at once: the next block may be due too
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
  const int64_t calls = figures.calls;
  if (calls != seen_calls_ || now - last_look_ns_ > kLookGapNs) {
    seen_calls_ = calls;
    progress_ns_ = now;
  }
  last_look_ns_ = now;
  const int64_t underflows = figures.underflow_calls;
  if (underflows != seen_underflows_) {
    seen_underflows_ = underflows;
    if (playing_steadily_) margin_.underflowed(now);
  }
  margin_now_ns_.store(margin_ns());
  if (on_trial_ && ring->taken_frames() >= static_cast<int64_t>(kTrialSeconds * double(rate_hz)) &&
      output->failure().empty()) {
    // The device opened again has played a while: it is back.
    on_trial_ = false;
    announce_back();
  }
  const bool starting = ring->taken_frames() < primed_frames_;
  if (!starting && !playing_steadily_) {
    // The blocks rendered from now on are the ones that show how early rendering is.
    playing_steadily_ = true;
    ring->measure_slack_from(ring->rendered_frames());
  }
  if (now - progress_ns_ >= (starting ? kStartStallNs : kStallNs)) {
    char why[64];
    std::snprintf(why, sizeof why, "no frames asked for %.1f s",
                  starting ? kStartStallSeconds : kStallSeconds);
    // A device that never got going is not paused: it is released at once.
    give_up_device(why, now, !starting);
    return;
  }
  const std::string failure = output->failure();
  if (!failure.empty()) give_up_device(failure, now, false);
}

void FSOUND_STREAM::give_up_device(const std::string& why, int64_t now, bool stalled) {
  on_device_ = false;
  // The picture resumes at once, then a block per block period.
  silent_anchor_ns_ = now;
  silent_blocks_ = 0;
  if (on_trial_) {
    // A device opened again that did not last: tried again later, without a word.
    on_trial_ = false;
    abandon_device(now);
    return;
  }
  lost_.store(true);
  std::fprintf(stderr, "scopesynth: the sound output '%s' stopped (%s); going on without sound\n",
               output->device_name().c_str(), why.c_str());
  std::fflush(stderr);
  if (stalled) {
    // Kept a while: a device that only paused (a server stopped for a moment, a machine
    // under load) plays on when it asks again.
    stalled_ = true;
    stalled_since_ns_ = now;
    ring->drop_ready();  // should it ask again, the device plays from the current block
    return;
  }
  abandon_device(now);
}

void FSOUND_STREAM::abandon_device(int64_t now) {
  stalled_ = false;
  reopener_ = output->reopener();
  output->abandon();
  next_attempt_ns_ = now + kReopenEveryNs;
}

void FSOUND_STREAM::watch_stalled_device(int64_t now) {
  if (ring->stats().calls != seen_calls_) {
    // It asks again: it plays from the frames ready, then from the current block on.
    stalled_ = false;
    back_on_device(now, false);
    return;
  }
  if (now - stalled_since_ns_ >= kStalledKeptNs || !output->failure().empty()) {
    abandon_device(now);
  }
}

void FSOUND_STREAM::back_on_device(int64_t now, bool on_trial) {
  on_device_ = true;
  const DeviceFeedStats figures = ring->stats();
  seen_calls_ = figures.calls;
  seen_underflows_ = figures.underflow_calls;
  progress_ns_ = now;
  last_look_ns_ = now;
  on_trial_ = on_trial;
  if (!on_trial) announce_back();
}

void FSOUND_STREAM::announce_back() {
  lost_.store(false);
  std::fprintf(stderr, "scopesynth: the sound output '%s' is back\n",
               output->device_name().c_str());
  std::fflush(stderr);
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
    primed_frames_ = 0;
    playing_steadily_ = false;
    ahead_ = false;
    back_on_device(now, true);
    return;
  }
  if (now < next_attempt_ns_) return;
  auto attempt = std::make_shared<ReopenAttempt>();
  attempt->ring = DeviceFeed::make(block_bytes, rate_hz, ring->slots());
  if (!attempt->ring) {
    next_attempt_ns_ = now + kReopenEveryNs;
    return;
  }
  attempt->ring->wake_when_waiting(&clock());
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
  if (playing_steadily_) margin_.rendered(end, took);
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
  if (ring) {
    const DeviceFeedStats figures = ring->stats();
    s.device_calls = figures.calls;
    s.underflows = figures.underflow_calls;
    s.underflow_frames = figures.underflow_frames;
    s.device_underflows = figures.late_calls;
    if (figures.slack_known) {
      s.least_slack_seconds = double(figures.least_slack_ns) * 1e-9;
      s.most_slack_seconds = double(figures.most_slack_ns) * 1e-9;
    }
  }
  return s;
}
