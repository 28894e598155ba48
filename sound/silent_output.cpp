#include "sound/silent_output.h"

#include <chrono>
#include <system_error>

#include "sound/stream.h"

SilentStream::~SilentStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int32_t SilentStream::start() {
  if (thread_.joinable()) return kErrorNone;
  try {
    thread_ = std::thread(&SilentStream::run, this);
  } catch (const std::system_error&) {
    return kErrorPlay;
  }
  return kErrorNone;
}

void SilentStream::run() {
  using Clock = std::chrono::steady_clock;
  const double block_seconds = double(stream_.block_bytes / 4) / double(stream_.rate_hz);
  // Deadlines are absolute, counted from an anchor, so that rounding never accumulates into
  // drift. A thread that has fallen more than a block behind (a stalled machine) re-anchors
  // rather than rendering the missed blocks in a burst.
  Clock::time_point anchor = Clock::now();
  long long blocks = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    stream_.render_block();
    lock.lock();
    ++blocks;
    const auto offset = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(blocks) * block_seconds));
    Clock::time_point deadline = anchor + offset;
    const Clock::time_point now = Clock::now();
    if (now > deadline + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(block_seconds))) {
      anchor = now;
      blocks = 0;
      deadline = now;
    }
    wake_.wait_until(lock, deadline, [this] { return stopping_; });
  }
}
