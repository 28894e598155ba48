// Compares this machine's sin() and pow() with another's over the arguments the synthesizer
// itself produces. The engine's samples are exact on any machine only as long as the C
// library's sin() and pow() give the same values for those arguments; nothing promises that
// of two libraries (one compiled for a CPU with fused multiply-add, one without), so it is
// measured:
//
//   libm_compare record sin|pow [BLOCKS]   on the reference machine: every argument that the
//                                          engine hands to the function, with its result, as
//                                          16-byte records (argument, result) on stdout
//   libm_compare check sin|pow             on the machine under test: reads those records,
//                                          computes the function again and counts the results
//                                          that differ as doubles, and after rounding to float
//   libm_compare record voice [BLOCKS]     what the engine makes of them: every frame's
//   libm_compare check voice               outputs of the six oscillators (floats) and each
//                                          block's scope picture, in the same settings, made
//                                          on the reference machine and compared here
//
// `record sin` renders the voice block by block as the stream callback does (the sample loop,
// then the scope's re-run) in settings that reach every waveform of OSC1 and of the LFOs with
// all four LFOs modulating, BLOCKS blocks (186 ms each) per setting; each scope re-run is
// recorded once per setting, since every block repeats it. The calls are caught at the link
// (--wrap=sin, --wrap=pow), so they are exactly the engine's own. `record pow` gives the note
// step's arguments for every note from -2^20 to 2^20.
//
// Where the doubles of two libraries differ, the engine's samples can still agree: it stores
// each sine as a float, after multiplying by the amplitude. `voice` tests that where it
// matters. Differences are printed, at most 20, and counted; the exit status is 0 whatever
// they are (1 on a usage or input error): the figures are the result.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scope/scope.h"
#include "synth/numbers.h"
#include "synth/stream_format.h"
#include "synth/voice.h"

extern "C" {
double __real_sin(double);
double __real_pow(double, double);
}

namespace {

struct Record {
  double argument;
  double result;
};

// The records being written, and which function's calls are recorded now (the sample loop
// calls both: sin() for the oscillators, pow() for the note step).
std::FILE* g_out = nullptr;
enum class Recording { kNone, kSin, kPow };
Recording g_recording = Recording::kNone;
std::vector<Record> g_buffer;

void flush_records() {
  if (!g_buffer.empty()) {
    std::fwrite(g_buffer.data(), sizeof(Record), g_buffer.size(), g_out);
    g_buffer.clear();
  }
}

void keep(double argument, double result) {
  g_buffer.push_back({argument, result});
  if (g_buffer.size() == 1 << 16) flush_records();
}

// The settings of one run: waveforms and knobs of OSC1 and the four LFOs, and the note.
struct Setting {
  int32_t osc1_type;
  int32_t lfo_type;
  float lfo1_freq, lfo1_ampl;  // amplitude modulation
  float lfo2_freq, lfo2_ampl;  // frequency
  float lfo3_freq, lfo3_ampl;  // phase
  float lfo4_freq, lfo4_ampl;  // frequency again
  int32_t note;
};

std::vector<Setting> settings() {
  std::vector<Setting> all;
  // Every waveform of OSC1 against every waveform of the LFOs, all four LFOs moving: slow
  // LFOs as played, and fast ones that sweep OSC1's phase and frequency widely.
  for (int32_t osc1 = 1; osc1 <= 5; ++osc1) {
    for (int32_t lfo = 1; lfo <= 5; ++lfo) {
      all.push_back({osc1, lfo, 3.0f, 1.0f, 0.1f, 0.5f, 1.0f, 1.0f, 5.0f, 0.2f, 58});
      all.push_back({osc1, lfo, 17.5f, 0.73f, 6.3f, 0.99f, 40.0f, 2.5f, 111.0f, 0.05f, 70});
    }
  }
  // The screenshot's settings, and a high and a low note.
  all.push_back({1, 1, 4.0f, 1.0f, 0.4f, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 58});
  all.push_back({1, 2, 0.5f, 0.3f, 0.2f, 0.02f, 3.0f, 0.4f, 1.0f, 0.5f, 100});
  all.push_back({4, 4, 0.5f, 0.3f, 0.2f, 0.02f, 3.0f, 0.4f, 1.0f, 0.5f, 10});
  return all;
}

void apply(Voice& v, const Setting& s) {
  v.OSC1.type = s.osc1_type;
  Oscillator* lfos[] = {&v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  const float freqs[] = {s.lfo1_freq, s.lfo2_freq, s.lfo3_freq, s.lfo4_freq};
  const float ampls[] = {s.lfo1_ampl, s.lfo2_ampl, s.lfo3_ampl, s.lfo4_ampl};
  for (int i = 0; i < 4; ++i) {
    lfos[i]->type = s.lfo_type;
    lfos[i]->freq = freqs[i];
    lfos[i]->ampl = ampls[i];
  }
  v.note = s.note;
}

void record_sin(long blocks) {
  std::vector<unsigned char> block(stream_buffer_bytes);
  for (const Setting& s : settings()) {
    Voice voice;
    apply(voice, s);
    for (long b = 0; b < blocks; ++b) {
      g_recording = Recording::kSin;
      render_frames(voice, block.data(), stream_buffer_bytes);
      // The re-run repeats itself from block to block.
      g_recording = b == 0 ? Recording::kSin : Recording::kNone;
      draw_scope(voice, nullptr);
    }
  }
  g_recording = Recording::kNone;
}

void record_pow() {
  g_recording = Recording::kPow;
  for (int32_t note = -(1 << 20); note <= (1 << 20); ++note) {
    (void)note_frequency(note);
  }
  g_recording = Recording::kNone;
}

// One block of the voice as the stream callback makes it, frame by frame through voice_step(),
// then the scope's re-run drawn into `surface`: the outputs of LFO1..LFO4, OSC1 and OSC2 of
// every frame into `outputs`, and a hash of the picture.
constexpr int kOutputs = 6;

uint64_t voice_block(Voice& v, SDL_Surface* surface, float* outputs) {
  for (int32_t frame = 0; frame < kBlockFrames; ++frame) {
    voice_step(v, true);
    v.OSC2.copy_knobs();
    v.OSC2.step(v.random);
    const float out[kOutputs] = {v.LFO1.output(), v.LFO2.output(), v.LFO3.output(),
                                 v.LFO4.output(), v.OSC1.output(), v.OSC2.output()};
    std::memcpy(outputs + kOutputs * frame, out, sizeof out);
  }
  std::memset(surface->pixels, 0, size_t(surface->pitch) * size_t(surface->h));
  draw_scope(v, surface);
  uint64_t hash = 14695981039346656037u;  // FNV-1a over the picture's 32-bit pixels
  const auto* pixels = static_cast<const uint32_t*>(surface->pixels);
  for (size_t i = 0; i < size_t(surface->pitch) / 4 * size_t(surface->h); ++i) {
    hash = (hash ^ pixels[i]) * 1099511628211u;
  }
  return hash;
}

SDL_Surface* picture_surface() {
  SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 800, 32, 0xFF0000, 0xFF00,
                                              0xFF, 0);
  if (!surface) std::fprintf(stderr, "no surface: %s\n", SDL_GetError());
  return surface;
}

int record_voice(long blocks) {
  SDL_Surface* surface = picture_surface();
  if (!surface) return 1;
  std::vector<float> outputs(kOutputs * kBlockFrames);
  const int64_t count = blocks;  // first: the blocks per setting
  std::fwrite(&count, sizeof count, 1, stdout);
  for (const Setting& s : settings()) {
    Voice voice;
    apply(voice, s);
    for (long b = 0; b < blocks; ++b) {
      const uint64_t picture = voice_block(voice, surface, outputs.data());
      std::fwrite(outputs.data(), sizeof(float), outputs.size(), stdout);
      std::fwrite(&picture, sizeof picture, 1, stdout);
    }
  }
  SDL_FreeSurface(surface);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int check_voice() {
  SDL_Surface* surface = picture_surface();
  if (!surface) return 1;
  std::vector<float> here(kOutputs * kBlockFrames), there(here.size());
  long long frames = 0, frames_differing = 0, pictures = 0, pictures_differing = 0;
  long long per_output[kOutputs] = {};
  const char* const names[kOutputs] = {"LFO1", "LFO2", "LFO3", "LFO4", "OSC1", "OSC2"};
  int64_t blocks = 0;
  if (std::fread(&blocks, sizeof blocks, 1, stdin) != 1) return 1;
  size_t index = 0;
  for (const Setting& s : settings()) {
    Voice voice;
    apply(voice, s);
    for (int64_t b = 0; b < blocks; ++b) {
      uint64_t picture_there;
      if (std::fread(there.data(), sizeof(float), there.size(), stdin) != there.size() ||
          std::fread(&picture_there, sizeof picture_there, 1, stdin) != 1) {
        std::fprintf(stderr, "the records end early\n");
        return 1;
      }
      const uint64_t picture_here = voice_block(voice, surface, here.data());
      ++pictures;
      pictures_differing += picture_here != picture_there;
      for (int32_t frame = 0; frame < kBlockFrames; ++frame, ++frames) {
        const float* a = here.data() + kOutputs * frame;
        const float* b = there.data() + kOutputs * frame;
        if (std::memcmp(a, b, sizeof(float) * kOutputs) == 0) continue;
        if (++frames_differing <= 20) {
          std::printf("setting %zu, frame %lld:", index, frames);
          for (int i = 0; i < kOutputs; ++i) std::printf(" %s %a/%a", names[i], a[i], b[i]);
          std::printf("\n");
        }
        for (int i = 0; i < kOutputs; ++i) per_output[i] += std::memcmp(a + i, b + i, 4) != 0;
      }
    }
    ++index;
  }
  std::printf("voice: %lld frames of six oscillators, %lld frames differ", frames,
              frames_differing);
  for (int i = 0; i < kOutputs; ++i) {
    if (per_output[i]) std::printf(" (%s %lld)", names[i], per_output[i]);
  }
  std::printf("; %lld scope pictures, %lld differ\n", pictures, pictures_differing);
  SDL_FreeSurface(surface);
  return 0;
}

int check(const std::string& function) {
  const bool is_sin = function == "sin";
  long long count = 0, doubles = 0, floats = 0;
  std::vector<Record> records(1 << 16);
  size_t got;
  while ((got = std::fread(records.data(), sizeof(Record), records.size(), stdin)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const Record& r = records[i];
      // What the engine stores: the sine rounded to float (the amplitude 1 of the LFOs and the
      // pulse), the note's frequency as the note step rounds it.
      const double here = is_sin ? __real_sin(r.argument) : __real_pow(2.0, r.argument);
      const float here_float = is_sin ? to_float(here) : to_float(8.1757989 * here);
      const float there_float = is_sin ? to_float(r.result) : to_float(8.1757989 * r.result);
      ++count;
      if (std::memcmp(&here, &r.result, sizeof here) != 0) {
        ++doubles;
        const bool float_differs = std::memcmp(&here_float, &there_float, sizeof here_float) != 0;
        floats += float_differs;
        if (doubles <= 20) {
          std::printf("%s(%a) = %a here, %a there%s\n", function.c_str(), r.argument, here,
                      r.result, float_differs ? "; the floats differ" : "");
        }
      }
    }
  }
  std::printf("%s: %lld arguments, %lld doubles differ, %lld floats differ\n", function.c_str(),
              count, doubles, floats);
  return 0;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s record sin|pow|voice [BLOCKS] | check sin|pow|voice\n",
               program);
  return 1;
}

}  // namespace

extern "C" {
// The engine's calls, caught at the link.
double __wrap_sin(double x) {
  const double y = __real_sin(x);
  if (g_recording == Recording::kSin) keep(x, y);
  return y;
}

double __wrap_pow(double x, double y) {
  const double z = __real_pow(x, y);
  if (g_recording == Recording::kPow) keep(y, z);  // the base is always 2
  return z;
}
}

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]);
  const std::string mode = argv[1], function = argv[2];
  if (function == "voice") {
    if (mode == "check" && argc == 3) return check_voice();
    if (mode == "record") return record_voice(argc > 3 ? std::atol(argv[3]) : 160);
    return usage(argv[0]);
  }
  if (function != "sin" && function != "pow") return usage(argv[0]);
  if (mode == "check" && argc == 3) return check(function);
  if (mode != "record") return usage(argv[0]);
  g_out = stdout;
  if (function == "sin") {
    record_sin(argc > 3 ? std::atol(argv[3]) : 160);
  } else {
    record_pow();
  }
  flush_records();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
