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
//
// `record sin` renders the voice block by block as the stream callback does (the sample loop,
// then the scope's re-run) in settings that reach every waveform of OSC1 and of the LFOs with
// all four LFOs modulating, BLOCKS blocks (186 ms each) per setting; each scope re-run is
// recorded once per setting, since every block repeats it. The calls are caught at the link
// (--wrap=sin, --wrap=pow), so they are exactly the engine's own. `record pow` gives the note
// step's arguments for every note from -2^20 to 2^20.
//
// Differences are printed, at most 20, and counted; the exit status is 0 whatever they are
// (1 on a usage or input error): the figures are the result.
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
  std::fprintf(stderr, "usage: %s record sin|pow [BLOCKS] | check sin|pow\n", program);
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
