// The sound layer's two threads. The device callback's own cost: copying a call's frames out
// of the ready blocks. The stream thread's cost per block, with the program's own callback,
// and how early its blocks are ready: a stream played for a few seconds on a device that asks
// at the exact real-time pace of a sound server (a call of N frames every N / 44100 s), with
// the least and the most time from a render's end to its block's first frame being asked for,
// as a share of the margin (100 %: exactly the margin; below 0: late).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/audio_stream.h"
#include "bench/voice_settings.h"
#include "scope/picture_exchange.h"
#include "sound/device_feed.h"
#include "sound/fsound.h"
#include "sound/sound_backend.h"
#include "sound/stream_clock.h"
#include "synth/stream_format.h"
#include "synth/voice.h"

namespace {

double thread_cpu_seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// One device call of `frames` frames, the ring kept fed by publishing blocks as they free up
// (no render: only the copy is timed).
void BM_DeviceCallbackCopy(benchmark::State& state) {
  const auto frames = static_cast<uint64_t>(state.range(0));
  const std::shared_ptr<DeviceFeed> ring = DeviceFeed::make(stream_buffer_bytes, mix_rate, 3);
  std::vector<unsigned char> out(frames * kBytesPerFrame);
  int64_t now = 0;
  for (auto _ : state) {
    while (ring->next_block() != nullptr) ring->publish();
    ring->fill(out.data(), frames, now, false);
    now += ring->frames_to_ns(int64_t(frames));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DeviceCallbackCopy)->Arg(256)->Arg(1024)->Arg(8192);

// A device that asks at the exact real-time pace from a thread of its own, as a sound server
// does: each call when the frames of the calls before it have played.
class PacedStream final : public BackendStream {
 public:
  PacedStream(std::shared_ptr<DeviceFeed> ring, int64_t call_frames)
      : ring_(std::move(ring)), call_frames_(call_frames) {}
  ~PacedStream() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int32_t start() override {
    thread_ = std::thread([this] { run(); });
    return kErrorNone;
  }
  double output_latency_seconds() const override { return 0.0; }
  const std::string& device_name() const override { return name_; }
  std::string failure() override { return std::string(); }
  void abandon() override { ring_->go_silent(); }

 private:
  void run() {
    std::vector<unsigned char> out(std::size_t(call_frames_) * kBytesPerFrame);
    const auto begin = std::chrono::steady_clock::now();
    for (int64_t calls = 0; !stop_.load(); ++calls) {
      std::this_thread::sleep_until(
          begin + std::chrono::nanoseconds(ring_->frames_to_ns(calls * call_frames_)));
      ring_->fill(out.data(), uint64_t(call_frames_), SteadyStreamClock::steady_now_ns(), false);
    }
  }

  std::shared_ptr<DeviceFeed> ring_;
  int64_t call_frames_;
  std::string name_ = "paced";
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PacedBackend final : public SoundBackend {
 public:
  explicit PacedBackend(int64_t call_frames) : call_frames_(call_frames) {}
  std::vector<int32_t> output_types() override { return {kOutputAlsa}; }
  int32_t default_output_type() override { return kOutputAlsa; }
  std::vector<SoundDevice> drivers(int32_t) override { return {{0, "paced"}}; }
  int32_t check_driver(int32_t, int32_t) override { return kErrorNone; }
  int32_t open_stream(int32_t, const std::shared_ptr<DeviceFeed>& ring, DeviceTiming,
                      std::unique_ptr<BackendStream>& out) override {
    out = std::make_unique<PacedStream>(ring, call_frames_);
    return kErrorNone;
  }
  void shut_down() override {}

 private:
  int64_t call_frames_;
};

// The program's callback, timed on the stream thread by that thread's CPU clock.
struct TimedCallback {
  StreamContext context;
  std::atomic<clockid_t> thread_clock{};
  std::atomic<bool> clock_known{false};
  double callback_cpu_seconds = 0.0;  // stream thread only until the stream is closed

  static signed char call(FSOUND_STREAM* stream, void* block, int32_t length, void* user) {
    auto* self = static_cast<TimedCallback*>(user);
    if (!self->clock_known.load()) {
      clockid_t clock;
      pthread_getcpuclockid(pthread_self(), &clock);
      self->thread_clock.store(clock);
      self->clock_known.store(true);
    }
    const double begin = thread_cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const signed char result = stream_callback(stream, block, length, &self->context);
    self->callback_cpu_seconds += thread_cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - begin;
    return result;
  }
};

// Arguments: the device's call size in frames; the sub-block of the low-latency mode in
// frames (0: the plain mode, whole blocks). The thread's CPU is also given per second of
// sound, to compare the two modes in one run.
void BM_StreamThreadOnAPacedDevice(benchmark::State& state) {
  const int64_t call_frames = state.range(0);
  const auto sub_block = static_cast<int32_t>(state.range(1));
  constexpr double kSeconds = 4.0;
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  Voice voice;
  set_all_lfos_moving(voice);
  for (auto _ : state) {
    use_sound_backend(std::make_unique<PacedBackend>(call_frames));
    TimedCallback timed;
    timed.context = StreamContext{&voice, &pictures};
    if (sub_block > 0) timed.context.frames_per_picture = kBlockFrames;
    sound_use_low_latency(sub_block > 0);
    const int32_t length = sub_block > 0 ? sub_block * kBytesPerFrame : stream_buffer_bytes;
    FSOUND_STREAM* stream = nullptr;
    if (!FSOUND_SetOutput(kOutputAlsa) || !FSOUND_Init(mix_rate, 32, 0) ||
        (stream = FSOUND_Stream_Create(&TimedCallback::call, length, 0x1000150,
                                       mix_rate, &timed)) == nullptr ||
        FSOUND_Stream_Play(0, stream) != 0) {
      state.SkipWithError("the stream did not play");
      use_sound_backend(nullptr);
      return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double thread_cpu = thread_cpu_seconds(timed.thread_clock.load());
    const SoundStreamStats stats = sound_stream_stats(stream);
    FSOUND_Close();
    use_sound_backend(nullptr);
    sound_use_low_latency(false);

    const double blocks = double(stats.blocks_rendered);
    state.counters["thread_cpu_pct"] = 100.0 * thread_cpu / kSeconds;
    state.counters["margin_ms"] = 1e3 * stats.margin_seconds;
    state.counters["realtime"] = stats.realtime ? 1.0 : 0.0;
    state.counters["blocks"] = blocks;
    state.counters["thread_us_per_block"] = 1e6 * thread_cpu / blocks;
    state.counters["layer_us_per_block"] = 1e6 * (thread_cpu - timed.callback_cpu_seconds) / blocks;
    state.counters["render_ms_longest"] = 1e3 * stats.longest_render_seconds;
    state.counters["slack_least_pct"] = 100.0 * stats.least_slack_seconds / stats.margin_seconds;
    state.counters["slack_most_pct"] = 100.0 * stats.most_slack_seconds / stats.margin_seconds;
    state.counters["underflows"] = double(stats.underflows);
  }
}
BENCHMARK(BM_StreamThreadOnAPacedDevice)
    ->Args({256, 0})
    ->Args({1024, 0})
    ->Args({256, 256})
    ->Args({1024, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
