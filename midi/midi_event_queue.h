// The MIDI events on their way from the MIDI library's threads to the main loop: a bounded
// queue without locks (a ring of cells, each with a sequence number that says whose turn it
// is), for any number of producers and one consumer. Nothing is allocated after construction.
// When the ring is full an event is dropped and counted: a flood of events costs the ones past
// what the main loop takes, never memory or a stuck thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/midi_decoder.h"

class MidiEventQueue {
 public:
  static constexpr size_t kCapacity = 4096;  // a power of two

  MidiEventQueue() {
    for (size_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  MidiEventQueue(const MidiEventQueue&) = delete;
  MidiEventQueue& operator=(const MidiEventQueue&) = delete;

  // Any thread. False, and the event counted as dropped, when the queue is full.
  bool push(const MidiEvent& event) {
    size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & (kCapacity - 1)];
      const size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const intptr_t turn = intptr_t(sequence) - intptr_t(position);
      if (turn == 0) {
        // The cell is free for this position: claim the position, then fill the cell.
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.event = event;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (turn < 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);  // a lap behind: the ring is full
        return false;
      } else {
        position = tail_.load(std::memory_order_relaxed);  // another producer took it
      }
    }
  }

  // The consumer's thread only. False when no event is waiting.
  bool pop(MidiEvent* event) {
    Cell& cell = cells_[head_ & (kCapacity - 1)];
    const size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (intptr_t(sequence) - intptr_t(head_ + 1) < 0) return false;
    *event = cell.event;
    cell.sequence.store(head_ + kCapacity, std::memory_order_release);
    ++head_;
    return true;
  }

  // Events dropped so far because the queue was full. Any thread.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Cell {
    std::atomic<size_t> sequence{0};
    MidiEvent event;
  };
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the capacity is a power of two");

  Cell cells_[kCapacity];
  alignas(64) std::atomic<size_t> tail_{0};
  alignas(64) size_t head_ = 0;
  std::atomic<uint64_t> dropped_{0};
};
