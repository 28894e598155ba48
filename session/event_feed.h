// The events of a recorded session on their way: from the control thread, which sends each
// as it happens, to the audio thread, which applies it at the start of its next call and
// stamps it with the frame from which it took effect, to the thread that writes the file.
//
// A fixed ring with three positions, each advanced by one thread only (sent, applied,
// written), so no side locks or allocates: the audio thread never waits. A full ring (the
// file's writer stuck 4096 events behind) refuses to send; the control thread then waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "session/session_file.h"

class SessionEventFeed {
 public:
  static constexpr uint32_t kCapacity = 4096;  // a power of two

  // Control thread: queues an event; its frame is set when it is applied. False when full.
  bool send(const SessionEvent& event) {
    const uint32_t sent = sent_.load(std::memory_order_relaxed);
    if (sent - written_.load(std::memory_order_acquire) >= kCapacity) return false;
    slots_[sent & kMask] = event;
    sent_.store(sent + 1, std::memory_order_release);
    return true;
  }

  // Audio thread: applies every event sent and not yet applied, in order, through
  // `apply(event)`, each stamped with `frame` first. No allocation, no lock.
  template <typename Apply>
  void apply_sent(int64_t frame, Apply&& apply) {
    uint32_t applied = applied_.load(std::memory_order_relaxed);
    const uint32_t sent = sent_.load(std::memory_order_acquire);
    if (applied == sent) return;
    for (; applied != sent; ++applied) {
      SessionEvent& event = slots_[applied & kMask];
      event.frame = frame;
      apply(static_cast<const SessionEvent&>(event));
    }
    applied_.store(applied, std::memory_order_release);
  }

  // Writer thread: every event sent has been written.
  bool all_written() const {
    return written_.load(std::memory_order_relaxed) == sent_.load(std::memory_order_acquire);
  }

  // Writer thread: the next event applied and not yet written; false when none.
  bool take_applied(SessionEvent* event) {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    if (written == applied_.load(std::memory_order_acquire)) return false;
    *event = slots_[written & kMask];
    written_.store(written + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr uint32_t kMask = kCapacity - 1;
  SessionEvent slots_[kCapacity];
  std::atomic<uint32_t> sent_{0};
  std::atomic<uint32_t> applied_{0};
  std::atomic<uint32_t> written_{0};
};
