#include "synth/voice.h"

#include <cmath>

#include "synth/numbers.h"
#include "synth/stream_format.h"

namespace {

// How many frames the LFOs run ahead of OSC1 and OSC2: enough for the sines of many frames to
// be in flight together, few enough that what they hand on stays in the nearest cache.
constexpr int kAhead = kRerunSteps;

// What the LFOs of one frame hand on to OSC1: their outputs, and which of them modulate.
struct LfoFrame {
  LfoOutputs o;
  bool m1, m2, m3, m4;
};

// An LFO with these applied settings modulates OSC1.
bool modulates(const Oscillator::Settings& lfo) { return lfo.ampl != 0.0f && lfo.freq != 0.0f; }

// A step of this waveform at this applied amplitude draws a random number.
bool draws(int32_t waveform, float ampl) { return waveform == 5 && ampl != 0.0f; }

// x <- o * x + x, in double, stored as float.
float scaled(float o, float x) { return to_float(double(o) * double(x) + double(x)); }

// Writes a 16-bit sample as two little-endian bytes.
void put_sample(unsigned char* at, int16_t sample) {
  const auto bits = static_cast<uint16_t>(sample);
  at[0] = static_cast<unsigned char>(bits & 0xFFu);
  at[1] = static_cast<unsigned char>(bits >> 8);
}

// Steps nobody watches.
struct Unwatched {
  void note(int, const Oscillator::Settings&, int32_t) {}
};

// The LFOs' part of up to `count` frames, into `frames`: each LFO's knobs and waveform read
// once, into its applied fields, and its step. With `kStopBeforeDraw` it stops before a frame
// in which an LFO would draw a random number and returns how many frames it made; the caller
// then makes that frame whole, so that the draws keep the order of whole steps.
template <bool kStopBeforeDraw, typename Watch>
int step_lfos(Voice& v, LfoFrame* frames, int count, Watch& watch) {
  for (int k = 0; k < count; ++k) {
    const Oscillator::Settings s4 = v.LFO4.knobs(), s3 = v.LFO3.knobs(), s2 = v.LFO2.knobs(),
                               s1 = v.LFO1.knobs();
    const int32_t w4 = v.LFO4.type, w3 = v.LFO3.type, w2 = v.LFO2.type, w1 = v.LFO1.type;
    if (kStopBeforeDraw && (draws(w4, s4.ampl) || draws(w3, s3.ampl) || draws(w2, s2.ampl) ||
                            draws(w1, s1.ampl))) {
      return k;
    }
    watch.note(0, s4, w4);
    watch.note(1, s3, w3);
    watch.note(2, s2, w2);
    watch.note(3, s1, w1);
    LfoFrame& f = frames[k];
    f.o.o4 = v.LFO4.step_with(s4, w4, v.random);
    f.o.o3 = v.LFO3.step_with(s3, w3, v.random);
    f.o.o2 = v.LFO2.step_with(s2, w2, v.random);
    f.o.o1 = v.LFO1.step_with(s1, w1, v.random);
    f.m1 = modulates(s1);
    f.m2 = modulates(s2);
    f.m3 = modulates(s3);
    f.m4 = modulates(s4);
  }
  return count;
}

// OSC1's part of a frame: its knobs copied, the note step when `with_note`, the modulations
// by what the frame's LFOs handed on, its step. Returns its output.
template <typename Watch>
float step_osc1(Voice& v, const LfoFrame& f, bool with_note, Watch& watch) {
  Oscillator& osc = v.OSC1;
  Oscillator::Settings a = osc.knobs();
  const int32_t waveform = osc.type;
  watch.note(4, a, waveform);

  if (with_note) {
    const int32_t note = v.note;
    if (!v.note_cached || note != v.cached_note) {
      v.cached_note = note;
      v.cached_note_freq = note_frequency(note);
      v.note_cached = true;
    }
    osc.freq = v.cached_note_freq;  // after the copy: heard from the next frame on
  }

  if (f.m1) a.ampl = scaled(f.o.o1, a.ampl);
  if (f.m2) a.freq = scaled(f.o.o2, a.freq);
  if (f.m3) a.phase = scaled(f.o.o3, a.phase);
  if (f.m4) a.freq = scaled(f.o.o4, a.freq);

  return osc.step_with(a, waveform, v.random);
}

// The LFOs of up to `count` frames ahead, or, where the first of them draws, of that one frame
// (stepped whole by the caller). Returns how many frames the LFOs were stepped for, at least 1.
template <typename Watch>
int step_lfos_ahead(Voice& v, LfoFrame* frames, int count, Watch& watch) {
  const int made = step_lfos<true>(v, frames, count, watch);
  return made > 0 ? made : step_lfos<false>(v, frames, 1, watch);
}

}  // namespace

bool operator==(const VoiceReading& a, const VoiceReading& b) {
  uint32_t difference = 0;
  for (int i = 0; i < 4 * VoiceReading::kOscillators; ++i) difference |= a.bits[i] ^ b.bits[i];
  return difference == 0;
}

VoiceReading read_voice_settings(const Voice& v) {
  SettingsWatch watch;
  const Oscillator* const order[] = {&v.LFO4, &v.LFO3, &v.LFO2, &v.LFO1, &v.OSC1};
  for (int i = 0; i < VoiceReading::kOscillators; ++i) {
    const Oscillator& osc = *order[i];
    watch.note(i, osc.knobs(), osc.type);
  }
  return watch.first();
}

float note_frequency(int32_t note) {
  // 8.1757989 Hz is note -11 (MIDI note 0); twelve notes to the octave.
  return to_float(8.1757989 * std::pow(2.0, double(wrap_add(note, 11)) / 12.0));
}

LfoOutputs voice_step(Voice& v, bool with_note) {
  Unwatched unwatched;
  LfoFrame f;
  step_lfos<false>(v, &f, 1, unwatched);
  step_osc1(v, f, with_note, unwatched);
  return f.o;
}

void rerun_steps(Voice& v, RerunStep* steps, int count, SettingsWatch& watch) {
  LfoFrame ahead[kAhead];
  for (int i = 0; i < count;) {
    const int made = step_lfos_ahead(v, ahead, count - i, watch);
    for (int k = 0; k < made; ++k, ++i) {
      steps[i].o = ahead[k].o;
      steps[i].out = step_osc1(v, ahead[k], false, watch);
      steps[i].aampl = v.OSC1.aampl;  // as the step modulated it
    }
  }
}

int16_t sample_from_mix(double mix) {
  if (mix > 32767.0) mix = 32767.0;
  if (mix < -32768.0) mix = -32768.0;
  return static_cast<int16_t>(to_int32(mix));  // in range by now; NaN gives 0
}

void render_frames(Voice& v, void* block, int32_t length) {
  auto* bytes = static_cast<unsigned char*>(block);
  const int32_t frames = length < kBytesPerFrame ? 0 : length / kBytesPerFrame;
  Unwatched unwatched;
  LfoFrame ahead[kAhead];
  for (int32_t i = 0; i < frames;) {
    const int wanted = frames - i < kAhead ? int(frames - i) : kAhead;
    const int made = step_lfos_ahead(v, ahead, wanted, unwatched);
    for (int k = 0; k < made; ++k, ++i) {
      const float s1 = to_float(double(step_osc1(v, ahead[k], true, unwatched)) * 10000.0);
      const float s2 = v.OSC2.step_with(v.OSC2.knobs(), v.OSC2.type, v.random);
      const double m = double(s2) * 10000.0 + double(s1);  // not rounded before the sum
      put_sample(bytes + 4 * i, sample_from_mix(m));
      put_sample(bytes + 4 * i + 2, sample_from_mix(double(to_float(m))));
    }
  }
}
