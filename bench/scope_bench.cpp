// The whole stream callback for one 32768-byte block (sample loop, then clear, scope pass and
// hand-over unless the last picture stands for the pass), and its parts, against the libm floor
// of the whole callback.
#include <benchmark/benchmark.h>
#ifndef _WIN32
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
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

// The moving LFOs while a key changes a setting before every block (OSC1's amplitude, as 'z'
// and 's' in turn): every block draws its picture in full.
struct KeyEveryBlock {
  Voice voice;
  PictureExchange pictures;
  StreamContext context{&voice, &pictures};
  std::vector<unsigned char> block = std::vector<unsigned char>(4 * kFrames);
  bool up = false;

  // False, with the benchmark skipped, when the pictures cannot be had.
  bool ready(benchmark::State& state) {
    set_all_lfos_moving(voice);
    if (pictures.create()) return true;
    state.SkipWithError("no surfaces");
    return false;
  }
  void key() {
    up = !up;
    voice.OSC1.ampl = up ? 1.01f : 1.0f;
  }
};

// The worst case of the moving LFOs.
void BM_CallbackAllLfosActiveKeyEveryBlock(benchmark::State& state) {
  KeyEveryBlock run;
  if (!run.ready(state)) return;
  measure(state, true, [&] {
    run.key();
    benchmark::DoNotOptimize(
        stream_callback(nullptr, run.block.data(), int32_t(run.block.size()), &run.context));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_CallbackAllLfosActiveKeyEveryBlock);

// The cycles view's callback, every LFO moving: notes 58 (440 Hz) and 70 (880 Hz) with 4 and
// 16 cycles, and note 10 (27.5 Hz) with 16, where the pass makes all of its 12,802 steps.
void BM_CallbackCyclesViewAllLfosActive(benchmark::State& state) {
  Voice voice;
  set_all_lfos_moving(voice);
  voice.note = static_cast<int32_t>(state.range(0));
  Relaxed<int32_t> cycles{static_cast<int32_t>(state.range(1))};
  PictureExchange pictures;
  if (!pictures.create()) {
    state.SkipWithError("no surfaces");
    return;
  }
  StreamContext context{&voice, &pictures};
  context.scope_cycles = &cycles;
  std::vector<unsigned char> block(stream_buffer_bytes);
  measure(state, true, [&] {
    benchmark::DoNotOptimize(
        stream_callback(nullptr, block.data(), int32_t(block.size()), &context));
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_CallbackCyclesViewAllLfosActive)
    ->Args({58, 4})->Args({58, 16})->Args({70, 4})->Args({10, 16});

// The clock a call is timed by: the calling thread's CPU time where there is one, so that a
// busy machine's preemption (which a real-time render thread does not suffer) is not counted.
double call_clock_seconds() {
#ifdef _WIN32
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
#else
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
#endif
}

// The low-latency mode's calls: one block in sub-blocks of the argument's frames, a key before
// every block (so that every picture is drawn in full), every LFO moving. Besides the time per
// block, the longest call (the one that ends a block and draws its picture) against the
// sub-block's deadline: the time the sub-block lasts when played (CPU time of the calling
// thread, as a real-time render thread spends it).
void BM_SubBlockCallbacksAllLfosActiveKeyEveryBlock(benchmark::State& state) {
  const auto sub_block = static_cast<int32_t>(state.range(0));
  KeyEveryBlock run;
  if (!run.ready(state)) return;
  run.context.frames_per_picture = kBlockFrames;
  double longest_call = 0.0;
  double longest_plain_call = 0.0;  // of the calls that draw no picture
  for (auto _ : state) {
    run.key();
    for (int32_t at = 0; at < kBlockFrames; at += sub_block) {
      const double begin = call_clock_seconds();
      benchmark::DoNotOptimize(stream_callback(nullptr, run.block.data() + 4 * at,
                                               sub_block * kBytesPerFrame, &run.context));
      const double took = call_clock_seconds() - begin;
      longest_call = std::max(longest_call, took);
      if (at + sub_block < kBlockFrames) longest_plain_call = std::max(longest_plain_call, took);
    }
    benchmark::ClobberMemory();
  }
  const double deadline = double(sub_block) / double(mix_rate);
  state.counters["longest_call_ms"] = 1e3 * longest_call;
  state.counters["longest_call_without_picture_ms"] = 1e3 * longest_plain_call;
  state.counters["sub_block_ms"] = 1e3 * deadline;
  state.counters["longest_call_pct_of_sub_block"] = 100.0 * longest_call / deadline;
}
BENCHMARK(BM_SubBlockCallbacksAllLfosActiveKeyEveryBlock)->Arg(256)->Arg(64)->Unit(benchmark::kMicrosecond);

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
