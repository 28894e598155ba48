// A stream callback for tests: counts its calls, checks what it is given, and can fill each
// block with a recognisable pattern (frame f of block b, counted from 1: left = b, right = f),
// so that a recording shows which blocks were played, in which order, and where one was cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "sound/fsound.h"

struct StreamRecorder {
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};  // callbacks running now
  std::atomic<int> most_inside{0};  // the most ever running at once
  std::atomic<bool> changed_thread{false};  // a call on another thread than the first one's
  std::atomic<bool> bad_arguments{false};
  std::atomic<bool> called_on_main_thread{false};
  std::atomic<FSOUND_STREAM*> stream{nullptr};
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<std::thread::id> first_thread{};
  bool fill_pattern = false;
  int32_t expected_length = 32768;

  static signed char callback(FSOUND_STREAM* stream, void* block, int32_t length, void* user) {
    auto* self = static_cast<StreamRecorder*>(user);
    const int running = self->inside.fetch_add(1) + 1;
    if (running > self->most_inside.load()) self->most_inside.store(running);
    std::thread::id expected{};
    if (!self->first_thread.compare_exchange_strong(expected, std::this_thread::get_id()) &&
        expected != std::this_thread::get_id()) {
      self->changed_thread.store(true);
    }
    if (stream != self->stream.load() || block == nullptr || length != self->expected_length) {
      self->bad_arguments.store(true);
    }
    if (std::this_thread::get_id() == self->main_thread) self->called_on_main_thread.store(true);
    const int number = self->calls.load() + 1;
    if (self->fill_pattern && block != nullptr && length > 0) {
      auto* bytes = static_cast<unsigned char*>(block);
      for (int32_t frame = 0; frame < length / 4; ++frame) {
        const auto left = static_cast<uint16_t>(number);
        const auto right = static_cast<uint16_t>(frame + 1);
        const unsigned char sample[4] = {
            static_cast<unsigned char>(left & 0xFF), static_cast<unsigned char>(left >> 8),
            static_cast<unsigned char>(right & 0xFF), static_cast<unsigned char>(right >> 8)};
        std::memcpy(bytes + 4 * frame, sample, 4);
      }
    }
    self->calls.store(number);
    self->inside.fetch_sub(1);
    return 1;
  }
};

// The mode word the program passes: 16-bit, stereo, signed, and a further bit.
constexpr uint32_t kProgramStreamMode = 0x1000150;
