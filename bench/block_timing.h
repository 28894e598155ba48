// Timing of one audio block for the benchmarks: thread CPU time per block, its share of the
// block's real-time budget (8192 / 44100 s), and its ratio to the bare libm calls such a block
// must make.
//
// The floor: 8192 frames x (six sin + one pow) for the audio, plus 12,802 steps x five sin for
// the scope pass, on arguments like the real ones ((time + 1) x 6.2831853, time in 0..10) that
// change every call. The oscillators skip sin() for an argument that did not change (an idle
// LFO) and the note step skips pow() for an unchanged note, with the same results, so at the
// start settings a block can cost less than the floor.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth/stream_format.h"

namespace {

constexpr int kFrames = kBlockFrames;
constexpr int kScopeSteps = 12802;
constexpr double kBlockSeconds = double(kFrames) / double(mix_rate);

// CPU seconds of the calling thread: the audio thread's own cost, whatever else the machine
// is running.
inline double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Sine arguments as an oscillator forms them, at a given frequency.
struct SineArgument {
  double time = 0.0;
  double step;
  explicit SineArgument(double freq_hz) : step(freq_hz / double(mix_rate)) {}
  double next() {
    time += step;
    if (time > 10.0) time -= 10.0;
    return (time + 1.0) * 6.2831853;
  }
};

// The libm calls of one block, nothing else: the sample loop's, and with `scope_pass` the
// scope pass's too.
class LibmFloor {
 public:
  explicit LibmFloor(bool scope_pass) : scope_pass_(scope_pass) {}

  double block() {
    double acc = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      for (auto& arg : args_) acc += std::sin(arg.next());
      acc += std::pow(2.0, double(note_ + 11) / 12.0);
      note_ = note_ == 58 ? 59 : 58;
    }
    for (int i = 0; scope_pass_ && i < kScopeSteps; ++i) {
      for (int k = 0; k < 5; ++k) acc += std::sin(args_[k].next());
    }
    return acc;
  }

 private:
  SineArgument args_[6] = {SineArgument(440.0), SineArgument(880.0), SineArgument(0.5),
                           SineArgument(0.1),   SineArgument(3.0),   SineArgument(1.0)};
  int note_ = 58;
  bool scope_pass_;
};

// CPU seconds of one floor block: the median of 31 blocks after three to warm up, so that a
// stray interruption does not move the ratio.
inline double floor_seconds(bool scope_pass) {
  LibmFloor floor(scope_pass);
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(floor.block());
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) {
    const double begin = thread_cpu_seconds();
    benchmark::DoNotOptimize(floor.block());
    times.push_back(thread_cpu_seconds() - begin);
  }
  std::nth_element(times.begin(), times.begin() + 15, times.end());
  return times[15];
}

// Runs `body` once per iteration, timed by thread CPU time for the counters: budget_pct, the
// CPU time per block as a percentage of the block's playing time, and x_floor, that time over
// the floor's (the sample loop's alone, or with `scope_pass` the whole callback's).
template <typename Body>
void measure(benchmark::State& state, bool scope_pass, Body body) {
  static const double floors[2] = {floor_seconds(false), floor_seconds(true)};
  const double floor = floors[scope_pass ? 1 : 0];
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

}  // namespace
