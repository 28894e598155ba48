// The sample loop for one 32768-byte block, beside the bare libm calls such a block must
// make, and its share of the block's real-time budget (8192 / 44100 s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "synth/voice.h"

namespace {

constexpr int kFrames = 8192;
constexpr double kBlockSeconds = kFrames / 44100.0;

void report_budget(benchmark::State& state) {
  // Real-time share: seconds per block over the block's playing time, as a percentage.
  state.counters["budget_pct"] = benchmark::Counter(
      100.0 / kBlockSeconds * double(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 8192 x (six sin + one pow) on arguments that change every call, as an unmodulated voice
// with every LFO moving would need: the floor the sample loop cannot go below by computing.
void BM_LibmFloor(benchmark::State& state) {
  double t = 0.001;
  for (auto _ : state) {
    double acc = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      t += 1.0e-5;
      acc += std::sin(t) + std::sin(t + 0.1) + std::sin(t + 0.2) + std::sin(t + 0.3) +
             std::sin(t + 0.4) + std::sin(t + 0.5) + std::pow(2.0, t);
    }
    benchmark::DoNotOptimize(acc);
  }
  report_budget(state);
}
BENCHMARK(BM_LibmFloor);

void render_block(benchmark::State& state, Voice& voice) {
  std::vector<unsigned char> block(4 * kFrames);
  for (auto _ : state) {
    render_frames(voice, block.data(), static_cast<int32_t>(block.size()));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  report_budget(state);
}

// The start settings: LFOs idle, note unchanged from frame to frame.
void BM_SampleLoopDefaults(benchmark::State& state) {
  Voice voice;
  render_block(state, voice);
}
BENCHMARK(BM_SampleLoopDefaults);

// Every LFO moving and modulating: six sines a frame that really change.
void BM_SampleLoopAllLfosActive(benchmark::State& state) {
  Voice voice;
  voice.LFO1.freq = 0.5f;
  voice.LFO2.freq = 0.1f;
  voice.LFO2.ampl = 0.01f;
  voice.LFO3.freq = 3.0f;
  voice.LFO4.freq = 1.0f;
  voice.LFO4.ampl = 0.02f;
  render_block(state, voice);
}
BENCHMARK(BM_SampleLoopAllLfosActive);

}  // namespace
