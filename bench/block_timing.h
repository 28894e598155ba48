// Timing of one audio block for the benchmarks: thread CPU time per block, its share of the
// block's real-time budget (8192 / 44100 s), and its ratio to the bare libm calls such a block
// must make.
//
// The floor: 8192 frames x (six sin + one pow) for the audio, plus 12,802 steps x five sin for
// the scope pass, on arguments like the real ones ((time + 1) x 6.2831853, time in 0..10) that
// change every call. The oscillators skip sin() for an argument that did not change (an idle
// LFO), the note step skips pow() for an unchanged note, and the callback skips the pass whose
// picture the last one already is, all with the same results, so a block can cost less than
// the floor.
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

// Runs `body` once per iteration, each run beside a floor block (the sample loop's alone, or
// with `scope_pass` the whole callback's) made just before it, both timed by thread CPU time.
// Counters: budget_pct, the body's mean CPU time per block as a percentage of the block's
// playing time; x_floor, the median over the iterations of body time over its floor block's
// time, so that the load of a shared machine, which moves both alike, and a stray interruption
// of one block move the ratio little; floor_us, the floor block's median.
template <typename Body>
void measure(benchmark::State& state, bool scope_pass, Body body) {
  LibmFloor floor(scope_pass);
  for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(floor.block());  // warm
  double total = 0.0;
  std::vector<double> ratios, floors;
  for (auto _ : state) {
    state.PauseTiming();
    const double floor_begin = thread_cpu_seconds();
    benchmark::DoNotOptimize(floor.block());
    const double floor_time = thread_cpu_seconds() - floor_begin;
    state.ResumeTiming();
    const double begin = thread_cpu_seconds();
    body();
    const double time = thread_cpu_seconds() - begin;
    total += time;
    ratios.push_back(time / floor_time);
    floors.push_back(floor_time);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["budget_pct"] = 100.0 * total / double(state.iterations()) / kBlockSeconds;
  state.counters["x_floor"] = median(ratios);
  state.counters["floor_us"] = 1e6 * median(floors);
}

}  // namespace
