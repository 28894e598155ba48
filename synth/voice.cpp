#include "synth/voice.h"

#include <cmath>

#include "synth/numbers.h"

namespace {

// Knobs into applied fields, one step, and the output.
float step_lfo(Oscillator& lfo, RandomSequence& random) {
  lfo.copy_knobs();
  lfo.step(random);
  return lfo.output();
}

bool modulates(const Oscillator& lfo) { return float(lfo.aampl) != 0.0f && float(lfo.afreq) != 0.0f; }

// x <- o * x + x, in double, stored as float.
float scaled(float o, float x) { return to_float(double(o) * double(x) + double(x)); }

// Writes a 16-bit sample as two little-endian bytes.
void put_sample(unsigned char* at, int16_t sample) {
  const auto bits = static_cast<uint16_t>(sample);
  at[0] = static_cast<unsigned char>(bits & 0xFFu);
  at[1] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace

float note_frequency(int32_t note) {
  // 8.1757989 Hz is note -11 (MIDI note 0); twelve notes to the octave.
  return to_float(8.1757989 * std::pow(2.0, double(wrap_add(note, 11)) / 12.0));
}

LfoOutputs voice_step(Voice& v, bool with_note) {
  LfoOutputs o;
  o.o4 = step_lfo(v.LFO4, v.random);
  o.o3 = step_lfo(v.LFO3, v.random);
  o.o2 = step_lfo(v.LFO2, v.random);
  o.o1 = step_lfo(v.LFO1, v.random);

  Oscillator& osc = v.OSC1;
  osc.copy_knobs();

  if (with_note) {
    const int32_t note = v.note;
    if (!v.note_cached || note != v.cached_note) {
      v.cached_note = note;
      v.cached_note_freq = note_frequency(note);
      v.note_cached = true;
    }
    osc.freq = v.cached_note_freq;
  }

  if (modulates(v.LFO1)) osc.aampl = scaled(o.o1, osc.aampl);
  if (modulates(v.LFO2)) osc.afreq = scaled(o.o2, osc.afreq);
  if (modulates(v.LFO3)) osc.aphase = scaled(o.o3, osc.aphase);
  if (modulates(v.LFO4)) osc.afreq = scaled(o.o4, osc.afreq);

  osc.step(v.random);
  return o;
}

int16_t sample_from_mix(double mix) {
  if (mix > 32767.0) mix = 32767.0;
  if (mix < -32768.0) mix = -32768.0;
  return static_cast<int16_t>(to_int32(mix));  // in range by now; NaN gives 0
}

void render_frames(Voice& v, void* block, int32_t length) {
  auto* bytes = static_cast<unsigned char*>(block);
  const int32_t frames = length < 4 ? 0 : length / 4;
  for (int32_t i = 0; i < frames; ++i) {
    voice_step(v, true);
    const float s1 = to_float(double(v.OSC1.output()) * 10000.0);
    v.OSC2.copy_knobs();
    v.OSC2.step(v.random);
    const double m = double(v.OSC2.output()) * 10000.0 + double(s1);  // not rounded before the sum
    put_sample(bytes + 4 * i, sample_from_mix(m));
    put_sample(bytes + 4 * i + 2, sample_from_mix(double(to_float(m))));
  }
}
