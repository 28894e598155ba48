// The sample loop for one 32768-byte block, beside the bare libm calls it must make.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/block_timing.h"
#include "bench/voice_settings.h"
#include "synth/voice.h"

namespace {

// 8192 x (six sin + one pow): the libm floor of the sample loop.
void BM_LibmFloor(benchmark::State& state) {
  LibmFloor floor(false);
  measure(state, false, [&] { benchmark::DoNotOptimize(floor.block()); });
}
BENCHMARK(BM_LibmFloor);

void render_block(benchmark::State& state, Voice& voice) {
  std::vector<unsigned char> block(stream_buffer_bytes);
  measure(state, false, [&] {
    render_frames(voice, block.data(), static_cast<int32_t>(block.size()));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  });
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
