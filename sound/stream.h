// One user stream and its stream thread: the thread of ours that calls the user's callback,
// one whole block per call, never two at once, and never after the stream is stopped.
//
// With a device, blocks are rendered into a DeviceFeed to a fill level: whenever the frames
// ready ahead of the device are fewer than the margin plus the device's last call, the thread
// renders the next block; the device callback wakes it when the level falls below that. So
// what a block plays is at most one block plus the margin plus the device latency old. Before
// the device starts, the thread fills every slot. A freewheeling device, or one with no
// clock, gets every block as soon as a slot is free.
//
// The device's life is one state (DeviceState). A device that stops asking is stalled, not
// lost: it plays on from where it stopped when it asks again. It is lost when its back end
// reports it ended, or when it has asked for nothing for kLostSeconds (kStartStallSeconds
// before it played its first blocks); one line on standard error says so, the stream goes on
// silently at real-time pace, and the device is opened again about once a second until it
// plays, which one more line says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sound/device_feed.h"
#include "sound/fsound.h"
#include "sound/sound_backend.h"
#include "sound/stream_clock.h"
#include "sound/stream_margin.h"

// How many frames before the device needs them a block is ready, as time. A block (8192
// frames of the voice and the 12,802-step scope pass) costs 1 to 3 ms on a current machine;
// 50 ms covers a machine ten times slower plus a scheduling delay of ~20 ms for a thread of
// normal priority on a loaded desktop, and adds no more than 50 ms between a key and its sound.
constexpr double kMarginSeconds = 0.050;
// A device that asks for no frames this long is stalled: it keeps its place.
constexpr double kStallSeconds = 1.0;
// A device that asks for no frames this long is lost: longer than a sound server is stopped for
// a moment or held back on a loaded machine, which ask again and play on.
constexpr double kLostSeconds = 8.0;
// The same before the device has played the blocks rendered before it started: a sound server
// may take that long to start a stream (PulseAudio's null sink wakes up to 2 s late when a
// stream joins it idle).
constexpr double kStartStallSeconds = 3.0;

enum class DeviceState { none, priming, playing, stalled, reopening, trial };

struct FSOUND_STREAM {
  // `low_latency`: the blocks are sub-blocks rendered an adaptive margin (StreamMargin) ahead
  // of the device; otherwise the fixed margin kMarginSeconds. Either way the stream thread
  // runs at real-time priority where the system grants it.
  FSOUND_STREAM(FSOUND_STREAMCALLBACK callback, void* userdata, int32_t rate_hz,
                int32_t block_bytes, bool low_latency = false);
  // Stops the stream thread, then releases the device (declared last, so it goes first).
  ~FSOUND_STREAM();
  FSOUND_STREAM(const FSOUND_STREAM&) = delete;
  FSOUND_STREAM& operator=(const FSOUND_STREAM&) = delete;

  // Main thread. Allocates the blocks: a ring for a device (`for_device`), a scratch block for
  // playing without one. False when memory is short.
  bool allocate(bool for_device);
  // Main thread. Starts the stream thread; with a device, waits for the first blocks to be
  // rendered, then starts the device. kErrorNone or a library error code.
  int32_t play();
  // Main thread. Ends the stream thread and joins it: when this returns, the callback is not
  // running and is never called again. The device keeps playing what is ready until released.
  void stop();

  // Stream thread, inside the callback: see sound_stream_take_silences.
  int32_t take_silences(SoundSilence* out, int32_t most);

  // Main thread, while the stream thread may swap the device.
  SoundStreamStats stats();
  double output_latency_seconds();

  const FSOUND_STREAMCALLBACK callback;
  void* const userdata;
  const int32_t rate_hz;
  const int32_t block_bytes;  // a positive multiple of 4: whole 16-bit stereo frames
  const bool low_latency;
  // With a device: shared with the device callback. The stream thread replaces it, and the
  // device, when it opens the device again after a loss (under mutex_).
  std::shared_ptr<DeviceFeed> ring;

 private:
  // The stream thread.
  void run();
  // Stream thread: with a device in use, renders to the fill level; returns when to wake.
  int64_t feed_device(int64_t now);
  // Stream thread: without a device, renders what is due; returns when to wake.
  int64_t play_silently(int64_t now);
  // Stream thread: what the device did since the last look moves its state.
  void watch_device(int64_t now);
  // Stream thread: the one place the device's state changes, and the lines that say so.
  void change_state(DeviceState to, int64_t now, const std::string& why = std::string());
  // Stream thread: an attempt to open the device again now and then, on a thread of its own
  // (opening may block on a hung server); adopts the device it opened.
  void try_to_reopen(int64_t now);
  // Stream thread: one call of the user's callback into `block`.
  void render(unsigned char* block);
  // Stream thread: the frames the device is to find ready beyond its next call.
  int64_t margin_frames() const;
  int64_t margin_ns() const;
  bool on_device() const {
    return state_ != DeviceState::none && state_ != DeviceState::reopening;
  }
  StreamClock& clock() { return *clock_; }

  std::unique_ptr<unsigned char[]> scratch_;  // where blocks go when no device plays them
  SteadyStreamClock steady_clock_;
  StreamClock* clock_ = &steady_clock_;  // the device's, fixed by play()

  // Start-up handshake with the main thread: the first blocks are ready, then the device runs.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool first_blocks_ready_ = false;
  bool device_running_ = false;  // or the thread is to end without one
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  // Stream thread only (read by stats() through the atomics below).
  DeviceState state_ = DeviceState::none;
  int64_t primed_frames_ = 0;     // of the blocks rendered before the device started
  int64_t silent_anchor_ns_ = 0;  // silent pacing: when block silent_blocks_ 0 was due
  int64_t silent_blocks_ = 0;
  int64_t seen_calls_ = 0;        // device calls at the last look
  int64_t progress_ns_ = 0;       // when the device was last seen asking
  int64_t last_look_ns_ = 0;
  int64_t seen_wake_ns_ = 0;      // the device's wake last measured
  StreamMargin margin_;           // the low-latency mode's
  int64_t seen_underflows_ = 0;
  bool unpaced_ = false;          // the device is freewheeling or has no clock
  // After the device was released: how to open it again (null: no more tries), the attempt in
  // flight, and when the next one is due.
  struct ReopenAttempt {
    std::mutex mutex;
    std::shared_ptr<DeviceFeed> ring;  // the ring the new device reads
    std::unique_ptr<BackendStream> opened;  // null: the attempt failed
    bool done = false;
    bool orphaned = false;  // the stream ended before the attempt did
  };
  BackendStream::Reopener reopener_;
  std::shared_ptr<ReopenAttempt> attempt_;
  int64_t next_attempt_ns_ = 0;

  // Silence the listener got, noted by the stream thread (a loss, a pause) until the callback
  // takes it, and the stream frame of the current ring's first frame.
  static constexpr int32_t kNotedSilences = 64;
  SoundSilence noted_[kNotedSilences] = {};
  int32_t noted_count_ = 0;
  int64_t ring_base_frames_ = 0;
  int64_t lost_from_frame_ = 0;   // where the listener's sound stopped at a loss
  int64_t last_silence_frame_ = 0;
  void note_silence(int64_t frame, int64_t frames);

  std::atomic<int64_t> blocks_rendered_{0};
  std::atomic<int64_t> longest_render_ns_{0};
  std::atomic<bool> lost_{false};
  std::atomic<DeviceState> published_state_{DeviceState::none};
  std::atomic<int64_t> margin_now_ns_{0};
  std::atomic<bool> realtime_{false};

 public:
  // Declared last so that it is destroyed first: no device reads the ring after it.
  std::unique_ptr<BackendStream> output;  // null for the silent output
};
