// The whole stream callback for one 32768-byte block (sample loop, then clear, scope pass and
// hand-over unless the last picture stands for the pass), and its parts, against the libm floor
// of the whole callback.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/audio_stream.h"
#include "bench/block_timing.h"
#include "bench/voice_settings.h"
#include "scope/picture_exchange.h"
#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"

namespace {

void BM_CallbackLibmFloor(benchmark::State& state) {
  LibmFloor floor(true);
  measure(state, true, [&] { benchmark::DoNotOptimize(floor.block()); });
}
BENCHMARK(BM_CallbackLibmFloor);

// The program's own stream callback, as the audio thread runs it.
void run_callback(benchmark::State& state, Voice& voice) {
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  StreamContext context{&voice, &pictures};
  std::vector<unsigned char> block(stream_buffer_bytes);
  measure(state, true, [&] {
    benchmark::DoNotOptimize(
        stream_callback(nullptr, block.data(), int32_t(block.size()), &context));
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

// The same while a key changes a setting before every block (OSC1's amplitude, as 'z' and 's'
// in turn): every block draws its picture in full, the worst case of the moving LFOs.
void BM_CallbackAllLfosActiveKeyEveryBlock(benchmark::State& state) {
  Voice voice;
  set_all_lfos_moving(voice);
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  StreamContext context{&voice, &pictures};
  std::vector<unsigned char> block(4 * kFrames);
  bool up = false;
  measure(state, true, [&] {
    up = !up;
    voice.OSC1.ampl = up ? 1.01f : 1.0f;
    benchmark::DoNotOptimize(
        stream_callback(nullptr, block.data(), int32_t(block.size()), &context));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_CallbackAllLfosActiveKeyEveryBlock);

// The parts, for where the time goes. The clear of a whole picture, as the full pass needs it
// where nothing tells which rows hold anything.
void BM_CallbackPartClear(benchmark::State& state) {
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  measure(state, true, [&] {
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
  measure(state, true, [&] {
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
