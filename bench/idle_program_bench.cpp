// The idle program's whole cost per block: the stream callback at the start settings and the
// main thread's part in showing its picture (take the newest picture; copy it into the window
// and flip only when there is a new one), beside the libm floor of the callback, in the same
// run. budget_pct is then the idle program's share of a core, the main loop's wake-ups apart
// (scripts/idle-cpu measures the whole running program).
//
// The window is SDL's dummy video driver unless SDL_VIDEODRIVER names another (run under an X
// server with SDL_VIDEODRIVER=x11 to include the copy into a real window).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/audio_stream.h"
#include "app/process.h"
#include "app/scope_window.h"
#include "bench/block_timing.h"
#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"

namespace {

// One window for the whole run: SDL's video is opened once.
ScopeWindow* window() {
  static ScopeWindow* scope = [] {
    set_environment_default("SDL_VIDEODRIVER", "dummy");
    auto* opened = new ScopeWindow;
    return open_window(*opened) == nullptr ? opened : nullptr;
  }();
  return scope;
}

// The program's callback and the main thread's present, block after block, untouched.
void BM_IdleProgramBlock(benchmark::State& state) {
  ScopeWindow* scope = window();
  if (scope == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  Voice voice;
  StreamContext context{&voice, &scope->screen};
  std::vector<unsigned char> block(4 * kFrames);
  int shown = 0;
  measure(state, true, [&] {
    stream_callback(nullptr, block.data(), int32_t(block.size()), &context);
    shown += present_picture(*scope);
    benchmark::ClobberMemory();
  });
  state.counters["pictures_shown"] = shown;
}
BENCHMARK(BM_IdleProgramBlock);

// The same blocks as every block made them before an unchanged picture was left alone: a full
// clear, the block, the whole pass, the picture published and shown.
void BM_IdleProgramBlockEveryPictureRedrawn(benchmark::State& state) {
  ScopeWindow* scope = window();
  if (scope == nullptr) {
    state.SkipWithError("no window");
    return;
  }
  Voice voice;
  std::vector<unsigned char> block(4 * kFrames);
  int shown = 0;
  measure(state, true, [&] {
    SDL_Surface* picture = scope->screen.drawing();
    clear_surface(picture);
    render_frames(voice, block.data(), int32_t(block.size()));
    draw_scope(voice, picture);
    scope->screen.publish();
    shown += present_picture(*scope);
    benchmark::ClobberMemory();
  });
  state.counters["pictures_shown"] = shown;
}
BENCHMARK(BM_IdleProgramBlockEveryPictureRedrawn);

}  // namespace
