// The checks of the console-keys fuzz target, shared with the test that replays its seeds and
// the inputs of the faults it found: any sequence of console bytes, applied one at a time as
// the main loop applies them, with the audio callback and a scope pass between keys.
//
// Checked on every input, besides the sanitizers' own findings:
// - after every key, each amplitude and frequency knob of OSC1 and the four LFOs is 0.0 or
//   above 0.0001 (the snap to zero), and the key printed one seven-line status block;
// - the callback returns 1 and writes length / kBytesPerFrame frames, never a byte past them;
// - the scope pass on the resulting settings writes only rows 1 to 799 of its 640 x 800
//   surface: row 0, the bytes between rows and the memory around the surface keep a marker.
//
// A block is rendered after each key that changed a setting, except inside a run of one
// repeated key (a held-down key; the seeds hold 'a' for fifteen hundred presses to reach
// infinite note frequencies), which is rendered once, after the run: each state inside the
// run is the end state of a shorter run, which the fuzzer reaches as well. A block per key
// would make such inputs take seconds.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_stream.h"
#include "app/controls.h"
#include "app/program.h"
#include "scope/picture_exchange.h"
#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/random.h"
#include "synth/stream_format.h"
#ifdef _WIN32
#include "tests/support/captured_output.h"
#endif

namespace console_keys_check {

// The scope's surface inside a larger block of memory that holds a marker everywhere the pass
// must not write: guard rows above and below, a margin at the end of each row (the pitch is
// wider than the 640 pixels) and, put back after every clear, row 0.
class GuardedSurface {
 public:
  static constexpr int kGuardRows = 4;
  static constexpr int kPitch = kScopeWidth * 4 + 64;
  static constexpr uint8_t kMarker = 0xA7;

  GuardedSurface()
      : memory_(size_t(kPitch) * (kScopeHeight + 2 * kGuardRows), kMarker),
        surface_(SDL_CreateRGBSurfaceFrom(row(0), kScopeWidth, kScopeHeight, 32, kPitch, 0xFF0000,
                                          0x00FF00, 0x0000FF, 0)) {}
  ~GuardedSurface() { SDL_FreeSurface(surface_); }
  GuardedSurface(const GuardedSurface&) = delete;
  GuardedSurface& operator=(const GuardedSurface&) = delete;

  SDL_Surface* surface() { return surface_; }

  // clear_surface, then the marker back into row 0, which the pass must leave alone.
  void clear() {
    clear_surface(surface_);
    std::memset(row(0), kMarker, kScopeWidth * 4);
  }

  // The memory of row r (-kGuardRows to 799 + kGuardRows), its margin included.
  uint8_t* row(int r) { return memory_.data() + size_t(kPitch) * size_t(r + kGuardRows); }

  // The first row, from -kGuardRows on, where a byte outside the pixels of rows 1 to 799 lost
  // its marker; kScopeHeight + kGuardRows when none did.
  int first_touched_row() {
    for (int r = -kGuardRows; r < kScopeHeight + kGuardRows; ++r) {
      const bool drawable = r >= 1 && r < kScopeHeight;
      const uint8_t* end = row(r) + kPitch;
      for (const uint8_t* p = row(r) + (drawable ? kScopeWidth * 4 : 0); p < end; ++p) {
        if (*p != kMarker) return r;
      }
    }
    return kScopeHeight + kGuardRows;
  }

 private:
  std::vector<uint8_t> memory_;
  SDL_Surface* surface_;
};

// An amplitude or frequency after the snap: 0.0 or above 0.0001 (NaN fails both).
inline bool snapped(float value) { return value == 0.0f || double(value) > 0.0001; }

// The first knob that is neither 0.0 nor above 0.0001, or null.
inline const char* unsnapped_knob(const Voice& v) {
  struct Knob {
    const char* name;
    float value;
  };
  const Knob knobs[] = {{"OSC1 ampl", v.OSC1.ampl}, {"LFO1 ampl", v.LFO1.ampl},
                        {"LFO2 ampl", v.LFO2.ampl}, {"LFO3 ampl", v.LFO3.ampl},
                        {"LFO4 ampl", v.LFO4.ampl}, {"OSC1 freq", v.OSC1.freq},
                        {"LFO1 freq", v.LFO1.freq}, {"LFO2 freq", v.LFO2.freq},
                        {"LFO3 freq", v.LFO3.freq}, {"LFO4 freq", v.LFO4.freq}};
  for (const Knob& k : knobs) {
    if (!snapped(k.value)) return k.name;
  }
  return nullptr;
}

// Everything a key can change: the knobs, waveforms and note of the voice, the gate's
// parameters and the waveform selectors. A key that leaves all of it as it was (most bytes
// match no key) leads to the picture and sound of the block before it, so it is not rendered
// again.
struct Settings {
  float knobs[5][3];
  int32_t types[5];
  int32_t note;
  float vca[3];
  int32_t selectors[5];

  // Compared word by word rather than with memcmp, which libFuzzer would mine for byte
  // strings to put into inputs: the settings' bytes mean nothing as keys.
  bool operator!=(const Settings& other) const {
    uint32_t mine[sizeof(Settings) / 4], theirs[sizeof(Settings) / 4];
    std::memcpy(mine, this, sizeof mine);
    std::memcpy(theirs, &other, sizeof theirs);
    for (size_t i = 0; i < sizeof mine / 4; ++i) {
      if (mine[i] != theirs[i]) return true;
    }
    return false;
  }
};

inline Settings settings_of(const Program& p) {
  Settings s;
  std::memset(&s, 0, sizeof s);
  const Oscillator* oscs[] = {&p.voice.OSC1, &p.voice.LFO1, &p.voice.LFO2, &p.voice.LFO3,
                              &p.voice.LFO4};
  for (int i = 0; i < 5; ++i) {
    s.knobs[i][0] = oscs[i]->ampl;
    s.knobs[i][1] = oscs[i]->freq;
    s.knobs[i][2] = oscs[i]->phase;
    s.types[i] = oscs[i]->type;
  }
  s.note = p.voice.note;
  s.vca[0] = p.VCA.attack;
  s.vca[1] = p.VCA.decay;
  s.vca[2] = p.VCA.sustain;
  const int32_t selectors[] = {p.osc1_type_sel, p.lfo1_type_sel, p.lfo2_type_sel,
                               p.lfo3_type_sel, p.lfo4_type_sel};
  std::memcpy(s.selectors, selectors, sizeof selectors);
  return s;
}

class Harness {
 public:
  static constexpr int32_t kBlockBytes = stream_buffer_bytes;

  Harness() {
    pictures_ok_ = pictures_.create();
#ifdef _WIN32
    status_out_ = status_file_.stream();  // no fmemopen: a file, read back after each key
#else
    status_out_ = fmemopen(status_, sizeof status_, "w");
#endif
  }
  ~Harness() {
#ifndef _WIN32
    if (status_out_ != nullptr) std::fclose(status_out_);
#endif
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs one input from the program's start; empty when every check held, else what failed.
  std::string run(const uint8_t* data, size_t size) {
    if (!pictures_ok_ || status_out_ == nullptr || guarded_.surface() == nullptr) {
      return "the harness could not allocate its surfaces";
    }
    std::unique_ptr<Program> program(create_program());
    if (!program) return "no memory for the program";
    renders_ = 0;
    program->stream_context = StreamContext{&program->voice, &pictures_};
    program->running = true;

    std::string failure = render(*program);  // the first block plays before any key
    Settings rendered = settings_of(*program);
    for (size_t i = 0; failure.empty() && i < size; ++i) {
      failure = key(*program, data[i]);
      const bool run_goes_on = i + 1 < size && data[i + 1] == data[i];
      if (failure.empty() && !run_goes_on && settings_of(*program) != rendered) {
        failure = render(*program);
        rendered = settings_of(*program);  // the note step has rewritten OSC1's frequency
      }
      if (!failure.empty()) {
        failure += " (key " + std::to_string(i) + ", code " + std::to_string(data[i]) + ")";
      }
    }
    return failure;
  }

 private:
  // Block lengths the callback is given in turn: mostly the stream's own, and the short and
  // odd ones it must also handle (below one frame nothing is rendered; a partial frame is left).
  static constexpr int32_t kLengths[] = {kBlockBytes, 5, kBlockBytes, 0, kBlockBytes, 4098, 3, 1};
  static constexpr size_t kBlockGuard = 64;
  static constexpr uint8_t kBlockMarker = 0x5B;

  // One key as the main loop applies it, and its status block.
  std::string key(Program& program, int code) {
    std::rewind(status_out_);
    handle_console_key(program, code, status_out_);
    std::fflush(status_out_);
    long length = std::ftell(status_out_);
#ifdef _WIN32
    std::rewind(status_out_);
    if (length > long(sizeof status_)) length = long(sizeof status_);
    length = long(std::fread(status_, 1, size_t(length), status_out_));
#endif
    int lines = 0;
    for (long i = 0; i < length; ++i) lines += status_[i] == '\n';
    if (length <= 0 || std::strncmp(status_, "Note [", 6) != 0 || lines != 7 ||
        status_[length - 1] != '\n') {
      return "the key did not print one seven-line status block";
    }
    if (const char* knob = unsnapped_knob(program.voice)) {
      return std::string(knob) + " is neither 0 nor above 0.0001";
    }
    return "";
  }

  // One block through the callback, then a scope pass on the guarded surface.
  std::string render(Program& program) {
    const int32_t length = kLengths[renders_++ % (sizeof kLengths / sizeof kLengths[0])];
    std::memset(block_.data(), kBlockMarker, block_.size());
    if (stream_callback(nullptr, block_.data(), length, &program.stream_context) != 1) {
      return "the callback did not return 1";
    }
    for (size_t i = size_t(length / kBytesPerFrame * kBytesPerFrame); i < block_.size(); ++i) {
      if (block_[i] != kBlockMarker) {
        return "the callback wrote byte " + std::to_string(i) + " of a " + std::to_string(length) +
               "-byte block";
      }
    }
    pictures_.take_latest();  // as the main thread takes each picture to show it

    guarded_.clear();
    draw_scope(program.voice, guarded_.surface());
    const int touched = guarded_.first_touched_row();
    if (touched != kScopeHeight + GuardedSurface::kGuardRows) {
      return "the scope pass wrote outside rows 1 to 799, in row " + std::to_string(touched);
    }
    return "";
  }

  PictureExchange pictures_;
  bool pictures_ok_ = false;
  GuardedSurface guarded_;
  std::vector<uint8_t> block_ = std::vector<uint8_t>(kBlockBytes + kBlockGuard);
  char status_[8192];
#ifdef _WIN32
  CapturedOutput status_file_;
#endif
  std::FILE* status_out_ = nullptr;
  int renders_ = 0;
};

}  // namespace console_keys_check
