// The sample loop for one 32768-byte block, beside the bare libm calls such a block must
// make, and its share of the block's real-time budget (8192 / 44100 s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/voice_settings.h"
#include "synth/voice.h"

namespace {

constexpr int kFrames = 8192;
constexpr double kBlockSeconds = kFrames / 44100.0;

// The real-time share: CPU time per block over the block's playing time. Printed as a
// fraction of the budget (Google Benchmark shows an inverted rate in time units: read "1.2m"
// as 0.12 %, "12m" as 1.2 %).
void report_budget(benchmark::State& state) {
  state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kBlockSeconds,
                                                benchmark::Counter::kIsRate |
                                                    benchmark::Counter::kInvert);
}

// 8192 x (six sin + one pow), with arguments in the range the oscillators really ask for
// ((time + phase) * 6.2831853 with time in 0..10 and phase 1) and changing every call: the
// libm floor of a block in which every oscillator moves.
void BM_LibmFloor(benchmark::State& state) {
  double t = 0.0;
  for (auto _ : state) {
    double acc = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      t = t < 10.0 ? t + 0.0099773 : 0.0;  // 440 Hz steps
      acc += std::sin((t + 1.0) * 6.2831853) + std::sin((t + 1.1) * 6.2831853) +
             std::sin((t + 1.2) * 6.2831853) + std::sin((t + 1.3) * 6.2831853) +
             std::sin((t + 1.4) * 6.2831853) + std::sin((t + 1.5) * 6.2831853) +
             std::pow(2.0, (69.0 + t) / 12.0);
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
  set_all_lfos_moving(voice);
  render_block(state, voice);
}
BENCHMARK(BM_SampleLoopAllLfosActive);

}  // namespace
