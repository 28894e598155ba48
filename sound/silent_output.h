// NoSound: the silent output. A thread of its own asks the stream for one whole block after
// another at the real-time pace of the stream (a block of N frames every N / rate seconds) and
// discards the samples, so the program runs, and its picture moves, without a sound card.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sound/sound_backend.h"

// The name of the one driver the silent output offers.
constexpr const char* kNoSoundDriverName = "NoSound";

class SilentStream final : public BackendStream {
 public:
  explicit SilentStream(FSOUND_STREAM& stream) : stream_(stream) {}
  // Stops the thread, waking it from its wait, and joins it.
  ~SilentStream() override;
  SilentStream(const SilentStream&) = delete;
  SilentStream& operator=(const SilentStream&) = delete;

  // Starts the pacing thread: kErrorNone, or kErrorPlay if no thread can be started.
  int32_t start() override;
  double output_latency_seconds() const override { return 0.0; }

 private:
  void run();

  FSOUND_STREAM& stream_;
  std::mutex mutex_;  // guards stopping_; never held while a block renders
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
