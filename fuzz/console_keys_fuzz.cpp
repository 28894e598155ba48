// Fuzz target: any sequence of console bytes, applied one at a time as the main loop applies
// them, with the audio callback and a scope pass between keys.
//
// Checked on every input, besides the sanitizers' own findings:
// - after every key, each amplitude and frequency knob of OSC1 and the four LFOs is 0.0 or
//   above 0.0001 (the snap to zero), and the key printed one seven-line status block;
// - the callback returns 1 and writes length / 4 frames, never a byte past them;
// - the scope pass on the resulting settings writes only rows 1 to 799 of its 640 x 800
//   surface: row 0, the bytes between rows and the memory around the surface keep a marker.
//
// A run of one repeated key (a held-down key; the seeds hold 'a' for two thousand presses to
// reach infinite note frequencies) is rendered once, after the run: each state inside the run
// is the end state of a shorter run, which the fuzzer reaches as well, and a block per press
// would make such inputs take seconds.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/audio_stream.h"
#include "app/controls.h"
#include "app/program.h"
#include "scope/picture_exchange.h"
#include "scope/scope.h"
#include "synth/random.h"

namespace {

void fail(const char* what, int key_index, int key) {
  std::fprintf(stderr, "console_keys_fuzz: %s (key %d, code %d)\n", what, key_index, key);
  std::abort();
}

// The scope's surface inside a larger block of memory that holds a marker everywhere the pass
// must not write: guard rows above and below, a margin at the end of each row (pitch wider
// than the 640 pixels) and, refilled after every clear, row 0.
class GuardedSurface {
 public:
  static constexpr int kGuardRows = 4;
  static constexpr int kPitch = kScopeWidth * 4 + 64;
  static constexpr uint8_t kMarker = 0xA7;

  GuardedSurface()
      : memory_(size_t(kPitch) * (kScopeHeight + 2 * kGuardRows), kMarker),
        surface_(SDL_CreateRGBSurfaceFrom(memory_.data() + size_t(kPitch) * kGuardRows,
                                          kScopeWidth, kScopeHeight, 32, kPitch, 0xFF0000,
                                          0x00FF00, 0x0000FF, 0)) {
    if (surface_ == nullptr) fail("no surface", -1, -1);
  }
  ~GuardedSurface() { SDL_FreeSurface(surface_); }

  // clear_surface, then the marker back into row 0, which the pass must leave alone.
  void clear() {
    clear_surface(surface_);
    std::memset(row(0), kMarker, kScopeWidth * 4);
  }

  SDL_Surface* surface() { return surface_; }

  // Whether every byte outside rows 1..799's pixels still holds the marker.
  bool untouched_outside_rows() const {
    for (int r = -kGuardRows; r < kScopeHeight + kGuardRows; ++r) {
      const bool drawable = r >= 1 && r < kScopeHeight;
      const uint8_t* begin = row(r) + (drawable ? kScopeWidth * 4 : 0);
      const uint8_t* end = row(r) + kPitch;
      for (const uint8_t* p = begin; p < end; ++p) {
        if (*p != kMarker) return false;
      }
    }
    return true;
  }

 private:
  uint8_t* row(int r) { return memory_.data() + size_t(kPitch) * size_t(r + kGuardRows); }
  const uint8_t* row(int r) const {
    return memory_.data() + size_t(kPitch) * size_t(r + kGuardRows);
  }

  std::vector<uint8_t> memory_;
  SDL_Surface* surface_;
};

// The callback's block with guard bytes after it.
constexpr int32_t kBlockBytes = 32768;
constexpr size_t kBlockGuard = 64;
constexpr uint8_t kBlockMarker = 0x5B;

// Block lengths the callback is given in turn: mostly the stream's own, and the short and odd
// ones it must also handle (fewer than 4 bytes renders nothing; a partial frame is left).
constexpr int32_t kLengths[] = {kBlockBytes, 5, kBlockBytes, 0, kBlockBytes, 4098, 3, 1};

// An amplitude or frequency after the snap: 0.0 or above 0.0001 (NaN fails both).
bool snapped(float value) { return value == 0.0f || double(value) > 0.0001; }

bool knobs_snapped(const Voice& v) {
  const Oscillator* oscs[] = {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  for (const Oscillator* o : oscs) {
    if (!snapped(o->ampl) || !snapped(o->freq)) return false;
  }
  return true;
}

struct Harness {
  PictureExchange pictures;
  GuardedSurface guarded;
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlockBytes + kBlockGuard);
  char status[8192];
  std::FILE* status_out = nullptr;
  int renders = 0;

  Harness() {
    if (!pictures.create()) fail("no pictures", -1, -1);
    status_out = fmemopen(status, sizeof status, "w");
    if (status_out == nullptr) fail("no status stream", -1, -1);
  }

  // One key as the main loop applies it, and its status block.
  void key(Program& program, int index, int code) {
    std::rewind(status_out);
    handle_console_key(program, code, status_out);
    std::fflush(status_out);
    const long length = std::ftell(status_out);
    int lines = 0;
    for (long i = 0; i < length; ++i) lines += status[i] == '\n';
    if (std::strncmp(status, "Note [", 6) != 0 || lines != 7 || status[length - 1] != '\n') {
      fail("the key did not print one seven-line status block", index, code);
    }
    if (!knobs_snapped(program.voice)) fail("a knob is neither 0 nor above 0.0001", index, code);
  }

  // One block through the callback, then a scope pass on the guarded surface.
  void render(Program& program, int index, int code) {
    const int32_t length = kLengths[renders++ % (sizeof kLengths / sizeof kLengths[0])];
    std::memset(block.data(), kBlockMarker, block.size());
    if (stream_callback(nullptr, block.data(), length, nullptr) != 1) {
      fail("the callback did not return 1", index, code);
    }
    for (size_t i = size_t(length / 4) * 4; i < block.size(); ++i) {
      if (block[i] != kBlockMarker) fail("the callback wrote past length / 4 frames", index, code);
    }
    // The picture the main thread would show next is taken, as it would be.
    pictures.take_latest();

    guarded.clear();
    draw_scope(program.voice, guarded.surface());
    if (!guarded.untouched_outside_rows()) {
      fail("the scope pass wrote outside rows 1 to 799", index, code);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness;  // lives for the fuzzing process
  std::unique_ptr<Program> program(create_program());
  if (!program) fail("no program", -1, -1);
  random_restart();  // the same input gives the same impulses
  harness->renders = 0;
  connect_stream_callback(program->voice, harness->pictures);

  program->running = true;
  harness->render(*program, -1, -1);  // the first block plays before any key
  for (size_t i = 0; i < size; ++i) {
    harness->key(*program, int(i), data[i]);
    const bool run_continues = i + 1 < size && data[i + 1] == data[i];
    if (!run_continues) harness->render(*program, int(i), data[i]);
  }
  return 0;
}
