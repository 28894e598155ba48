// The whole stream callback for one 32768-byte block (clear, sample loop, scope pass,
// hand-over), beside the bare libm calls such a block must make, and its share of the block's
// real-time budget (8192 / 44100 s).
//
// The floor: 8192 frames x (six sin + one pow) for the audio and 12,802 steps x five sin for
// the scope pass, on arguments like the real ones ((time + 1) x 6.2831853, time in 0..10) that
// change every call. The oscillators skip sin() for an argument that did not change (an idle
// LFO) and the note step skips pow() for an unchanged note, with the same results, so at the
// start settings the callback can run below the floor.
//
// Counters: budget_pct, the CPU time per block as a percentage of the block's playing time;
// x_floor, the CPU time per block over that of the floor measured in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/audio_stream.h"
#include "bench/voice_settings.h"
#include "scope/picture_exchange.h"
#include "scope/scope.h"
#include "synth/voice.h"

namespace {

constexpr int kFrames = 8192;
constexpr int kScopeSteps = 12802;
constexpr double kBlockSeconds = kFrames / 44100.0;

// CPU seconds of the calling thread: the audio thread's own cost, whatever else the machine
// is running.
double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Sine arguments as an oscillator forms them, at a given frequency.
struct SineArgument {
  double time = 0.0;
  double step;
  explicit SineArgument(double freq_hz) : step(freq_hz / 44100.0) {}
  double next() {
    time += step;
    if (time > 10.0) time -= 10.0;
    return (time + 1.0) * 6.2831853;
  }
};

// The libm calls of one block, nothing else.
class LibmFloor {
 public:
  double block() {
    double acc = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      for (auto& arg : args_) acc += std::sin(arg.next());
      acc += std::pow(2.0, double(note_ + 11) / 12.0);
      note_ = note_ == 58 ? 59 : 58;
    }
    for (int i = 0; i < kScopeSteps; ++i) {
      for (int k = 0; k < 5; ++k) acc += std::sin(args_[k].next());
    }
    return acc;
  }

 private:
  SineArgument args_[6] = {SineArgument(440.0), SineArgument(880.0), SineArgument(0.5),
                           SineArgument(0.1),   SineArgument(3.0),   SineArgument(1.0)};
  int note_ = 58;
};

// CPU seconds of one floor block, measured once per run: the median of 31 blocks after three
// to warm up, so that a stray interruption does not move the ratio.
double floor_seconds() {
  static const double seconds = [] {
    LibmFloor floor;
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(floor.block());
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
      const double begin = thread_cpu_seconds();
      benchmark::DoNotOptimize(floor.block());
      times.push_back(thread_cpu_seconds() - begin);
    }
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
  }();
  return seconds;
}

// Runs `body` once per iteration, timed by thread CPU time for the counters.
template <typename Body>
void measure(benchmark::State& state, Body body) {
  const double floor = floor_seconds();
  double total = 0.0;
  for (auto _ : state) {
    const double begin = thread_cpu_seconds();
    body();
    total += thread_cpu_seconds() - begin;
  }
  const double per_block = total / double(state.iterations());
  state.counters["budget_pct"] = 100.0 * per_block / kBlockSeconds;
  state.counters["x_floor"] = per_block / floor;
}

void BM_CallbackLibmFloor(benchmark::State& state) {
  LibmFloor floor;
  measure(state, [&] { benchmark::DoNotOptimize(floor.block()); });
}
BENCHMARK(BM_CallbackLibmFloor);

// The program's own stream callback, as the audio thread runs it.
void run_callback(benchmark::State& state, Voice& voice) {
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  connect_stream_callback(voice, pictures);
  std::vector<unsigned char> block(4 * kFrames);
  measure(state, [&] {
    benchmark::DoNotOptimize(
        stream_callback(nullptr, block.data(), int32_t(block.size()), nullptr));
    benchmark::ClobberMemory();
  });
}

void BM_CallbackDefaults(benchmark::State& state) {
  Voice voice;
  run_callback(state, voice);
}
BENCHMARK(BM_CallbackDefaults);

void BM_CallbackAllLfosActive(benchmark::State& state) {
  Voice voice;
  set_all_lfos_moving(voice);
  run_callback(state, voice);
}
BENCHMARK(BM_CallbackAllLfosActive);

// The parts, for where the time goes.
void BM_CallbackPartClear(benchmark::State& state) {
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  measure(state, [&] {
    clear_surface(pictures.drawing());
    pictures.publish();
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_CallbackPartClear);

void scope_pass(benchmark::State& state, Voice& voice) {
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  measure(state, [&] {
    draw_scope(voice, pictures.drawing());
    pictures.publish();
    benchmark::ClobberMemory();
  });
}

void BM_CallbackPartScopePassDefaults(benchmark::State& state) {
  Voice voice;
  scope_pass(state, voice);
}
BENCHMARK(BM_CallbackPartScopePassDefaults);

void BM_CallbackPartScopePassAllLfosActive(benchmark::State& state) {
  Voice voice;
  set_all_lfos_moving(voice);
  scope_pass(state, voice);
}
BENCHMARK(BM_CallbackPartScopePassAllLfosActive);

}  // namespace
