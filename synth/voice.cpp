#include "synth/voice.h"

#include <cmath>
#include <cstring>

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

namespace {

uint32_t bits_of(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// An oscillator's settings as the step before this call read them: its applied fields right
// after the knob copy (written by the audio thread alone, so loading them again gives what the
// copy loaded) and the waveform its step read.
void note_settings(uint32_t* at, float freq, float phase, float ampl, int32_t type) {
  at[0] = bits_of(freq);
  at[1] = bits_of(phase);
  at[2] = bits_of(ampl);
  at[3] = static_cast<uint32_t>(type);
}

// One voice step; with `kReading` it also notes what it read. An LFO's applied fields are
// never modulated, so after its step they still hold its knobs as read; OSC1's are noted
// before the modulation.
template <bool kReading>
LfoOutputs step_voice(Voice& v, bool with_note, VoiceReading* reading) {
  LfoOutputs o;
  Oscillator* const lfos[] = {&v.LFO4, &v.LFO3, &v.LFO2, &v.LFO1};
  float* const outputs[] = {&o.o4, &o.o3, &o.o2, &o.o1};
  for (int i = 0; i < 4; ++i) {
    Oscillator& lfo = *lfos[i];
    *outputs[i] = step_lfo(lfo, v.random);
    if (kReading) {
      note_settings(reading->bits + 4 * i, lfo.afreq, lfo.aphase, lfo.aampl, lfo.stepped_type());
    }
  }

  Oscillator& osc = v.OSC1;
  osc.copy_knobs();
  float read_freq = 0.0f, read_phase = 0.0f, read_ampl = 0.0f;
  if (kReading) {
    read_freq = osc.afreq;
    read_phase = osc.aphase;
    read_ampl = osc.aampl;
  }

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
  if (kReading) note_settings(reading->bits + 16, read_freq, read_phase, read_ampl, osc.stepped_type());
  return o;
}

}  // namespace

bool operator==(const VoiceReading& a, const VoiceReading& b) {
  uint32_t difference = 0;
  for (int i = 0; i < 4 * VoiceReading::kOscillators; ++i) difference |= a.bits[i] ^ b.bits[i];
  return difference == 0;
}

VoiceReading read_voice_settings(const Voice& v) {
  VoiceReading reading;
  const Oscillator* const order[] = {&v.LFO4, &v.LFO3, &v.LFO2, &v.LFO1, &v.OSC1};
  for (int i = 0; i < VoiceReading::kOscillators; ++i) {
    const Oscillator& osc = *order[i];
    note_settings(reading.bits + 4 * i, osc.freq, osc.phase, osc.ampl, osc.type);
  }
  return reading;
}

LfoOutputs voice_step(Voice& v, bool with_note) { return step_voice<false>(v, with_note, nullptr); }

LfoOutputs voice_step(Voice& v, VoiceReading& reading) { return step_voice<true>(v, false, &reading); }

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
