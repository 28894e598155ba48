#include "sound/stream.h"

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
// How long play() waits for the first blocks before it starts the device anyway.
constexpr std::chrono::seconds kFirstBlocksWait{2};

}  // namespace

FSOUND_STREAM::FSOUND_STREAM(FSOUND_STREAMCALLBACK callback, void* userdata, int32_t rate_hz,
                             int32_t block_bytes)
    : callback(callback), userdata(userdata), rate_hz(rate_hz), block_bytes(block_bytes) {}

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
  ring = BlockRing::make(block_bytes, rate_hz, slots);
  return ring != nullptr;
}

int32_t FSOUND_STREAM::play() {
  if (thread_.joinable()) return kErrorNone;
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
  if (output) {
    // Blocks before the device starts, enough that its first call, however large, leaves the
    // margin ready behind it.
    const auto primed_frames = static_cast<int64_t>(frames_ahead_of_device(rate_hz));
    do {
      render(ring->next_block());
      ring->publish(clock().now_ns());
    } while (ring->rendered() * ring->block_frames() < primed_frames && !stopping_.load());
    primed_frames_ = ring->rendered() * ring->block_frames();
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
    if (on_device_) watch_device(now);
    const int64_t wake = on_device_ ? play_to_device(now) : play_silently(now);
    if (wake > now) clock().wait_until(wake);
  }
}

int64_t FSOUND_STREAM::play_to_device(int64_t now) {
  const int64_t look = now + kLookEveryNs;
  int64_t asked_at = 0;
  if (!ring->expected_ask_ns(ring->rendered() * ring->block_frames(), &asked_at)) {
    return std::min(look, now + kPollNs);  // the device has not called yet
  }
  const int64_t due = asked_at - kMarginNs;
  if (due > now) return std::min(look, due);
  unsigned char* block = ring->next_block();
  if (block == nullptr) return std::min(look, now + kBehindPollNs);
  render(block);
  ring->publish(clock().now_ns());
  return now;  // look again at once: the next block may be due too
}

int64_t FSOUND_STREAM::play_silently(int64_t now) {
  const int64_t block_ns = seconds_to_ns(double(block_bytes / kBytesPerFrame) / double(rate_hz));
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
  render(scratch_.get());
  ++silent_blocks_;
  return silent_anchor_ns_ + silent_blocks_ * block_ns;
}

void FSOUND_STREAM::watch_device(int64_t now) {
  const int64_t calls = ring->device_calls();
  if (calls != seen_calls_ || now - last_look_ns_ > kLookGapNs) {
    seen_calls_ = calls;
    progress_ns_ = now;
  }
  last_look_ns_ = now;
  const bool starting = ring->taken() < primed_frames_;
  if (!starting && !playing_steadily_) {
    // The blocks rendered from now on are the ones that show how early rendering is.
    playing_steadily_ = true;
    ring->measure_slack_from(ring->rendered());
  }
  if (now - progress_ns_ >= (starting ? kStartStallNs : kStallNs)) {
    char why[64];
    std::snprintf(why, sizeof why, "no frames asked for %.1f s",
                  starting ? kStartStallSeconds : kStallSeconds);
    give_up_device(why, now);
    return;
  }
  const std::string failure = output->failure();
  if (!failure.empty()) give_up_device(failure, now);
}

void FSOUND_STREAM::give_up_device(const std::string& why, int64_t now) {
  on_device_ = false;
  lost_.store(true);
  output->abandon();
  std::fprintf(stderr, "scopesynth: the sound output '%s' stopped (%s); going on without sound\n",
               output->device_name().c_str(), why.c_str());
  std::fflush(stderr);
  // The picture resumes at once, then a block per block period.
  silent_anchor_ns_ = now;
  silent_blocks_ = 0;
}

void FSOUND_STREAM::render(unsigned char* block) {
  const int64_t begin = clock().now_ns();
  callback(this, block, block_bytes, userdata);
  const int64_t took = clock().now_ns() - begin;
  blocks_rendered_.store(blocks_rendered_.load(std::memory_order_relaxed) + 1);
  if (took > longest_render_ns_.load(std::memory_order_relaxed)) longest_render_ns_.store(took);
}

SoundStreamStats FSOUND_STREAM::stats() const {
  SoundStreamStats s;
  s.blocks_rendered = blocks_rendered_.load();
  s.longest_render_seconds = double(longest_render_ns_.load()) * 1e-9;
  s.margin_seconds = kMarginSeconds;
  s.output_lost = lost_.load();
  if (ring) {
    s.device_calls = ring->device_calls();
    s.underflows = ring->underflows();
    s.underflow_frames = ring->underflow_frames();
    s.device_underflows = ring->device_underflows();
    int64_t least = 0;
    int64_t most = 0;
    if (ring->slack_ns(&least, &most)) {
      s.least_slack_seconds = double(least) * 1e-9;
      s.most_slack_seconds = double(most) * 1e-9;
    }
  }
  return s;
}
