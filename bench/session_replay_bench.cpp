// --replay as the user runs it (the session file read, the blocks rendered, the WAV written,
// with or without a PNG per block), as times real time: x_real_time is the seconds of sound
// replayed per second of the replay on the clock, x_cpu the same per second of the process's
// processor time (what one free core would give; the clock's figure falls with the machine's
// load). The goals: 100 for the WAV alone, 10 with the pictures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/session_replay.h"
#include "synth/stream_format.h"

namespace {

namespace fs = std::filesystem;

// A session of `blocks` blocks with the four LFOs moving from the start. With
// `key_every_block`, OSC1's amplitude changes at every block ('s' and 'z' in turn), so every
// picture is drawn in full; otherwise the picture stays the same and is drawn once.
std::string session_text(int blocks, bool key_every_block) {
  std::string text =
      "scopesynth-session 1\nprogram bench\nrate 44100\nblock 8192\nmode plain\n"
      "0 random 54\n0 key 101\n0 key 116\n0 key 117\n0 key 111\n";
  for (int b = 1; key_every_block && b < blocks; ++b) {
    text += std::to_string(int64_t(b) * kBlockFrames) + (b % 2 ? " key 115\n" : " key 122\n");
  }
  text += std::to_string(int64_t(blocks) * kBlockFrames) + " end\n";
  return text;
}

void replay(benchmark::State& state, int blocks, bool key_every_block, bool pictures) {
  const fs::path folder = fs::temp_directory_path() / "scopesynth_replay_bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path session = folder / "bench.session";
  std::ofstream(session, std::ios::binary) << session_text(blocks, key_every_block);
  ReplayRequest request;
  request.session_path = session.string();
  request.wav_path = (folder / "bench.wav").string();
  if (pictures) request.pictures_dir = (folder / "pictures").string();
  const std::clock_t cpu_start = std::clock();
  for (auto _ : state) {
    if (replay_session(request) != 0) {
      state.SkipWithError("the replay failed");
      break;
    }
  }
  const double seconds = double(blocks) * kBlockFrames / mix_rate;
  const double cpu_seconds = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
  if (cpu_seconds > 0.0) {
    state.counters["x_cpu"] = seconds * double(state.iterations()) / cpu_seconds;
  }
  fs::remove_all(folder);
}

void BM_ReplayToWav(benchmark::State& state) { replay(state, 160, false, false); }
BENCHMARK(BM_ReplayToWav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayToWavKeyEveryBlock(benchmark::State& state) { replay(state, 160, true, false); }
BENCHMARK(BM_ReplayToWavKeyEveryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayWithPictures(benchmark::State& state) { replay(state, 40, false, true); }
BENCHMARK(BM_ReplayWithPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayWithPicturesKeyEveryBlock(benchmark::State& state) { replay(state, 40, true, true); }
BENCHMARK(BM_ReplayWithPicturesKeyEveryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
