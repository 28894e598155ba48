// Oscillator: the one signal generator of the synthesizer, for the voice, its four LFOs and
// the fixed 880 Hz tone.
//
// It keeps two copies of its three settings. The knobs (`phase`, `ampl`, `freq`) are what the
// controls edit and the status line shows first; the applied fields (`aphase`, `aampl`,
// `afreq`) are what `step()` actually uses. `step()` never copies knobs into applied fields:
// its caller does that before each step and may modulate the applied values in between, so a
// modulation never accumulates in the knobs.
//
// Each step advances `time` by afreq / 44100 and computes `out` for the waveform `type`:
//   1 sine            A * sin((t + p) * 6.2831853)
//   2 rising ramp     t * A, one ramp per 10.0 of time (so at a tenth of afreq)
//   3 shifted ramp    t * A - 0.5
//   4 pulse           A, 0 or -A from the sine by four threshold tests
//   5 impulses        (r - 50 * A) / 100, r random on an impulse, else 0
// Any other type leaves `out` as it was. Every field is shared with the control thread and
// therefore a relaxed atomic; `step()` itself runs on the audio thread only.
//
// Time: while afreq lies in 0..441000 `time` stays within 0..10 by the one wrap above 10. A
// step that would leave -10..10 otherwise (a frequency above 441 kHz, a negative one falling
// past -10, a time set from outside) takes the advance modulo 10 exactly instead, so the
// oscillator keeps its phase and plays normally again at any later frequency. A negative afreq
// runs the waveform backwards: `time` falls below 0 as the plain step makes it (the ramps give
// negative values) and is brought up by 10 below -10, the mirror of the wrap above 10. An
// infinite or NaN afreq gives the time it gives (out follows); the next finite frequency then
// starts again from 0, as a new oscillator would.
//
// Type 5 never divides by zero: where its divisor is 0 there is no impulse, and where the
// impulse range is 0 the impulse value is 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "synth/numbers.h"
#include "synth/random.h"
#include "synth/relaxed.h"
#include "synth/stream_format.h"

class Oscillator {
 public:
  static constexpr double kRateHz = double(mix_rate);
  // One cycle of the sine waveforms per 1.0 of time. The constant is the one the sound was
  // tuned with, not the exact 2*pi.
  static constexpr double kCycle = 6.2831853;

  Oscillator(float ampl, float freq, int32_t type);

  // Three settings: the knobs, or the applied fields.
  struct Settings {
    float freq, phase, ampl;
  };

  // The knobs, each read once.
  Settings knobs() const { return {freq, phase, ampl}; }

  // Knobs into applied fields, as every caller does before a step.
  void copy_knobs() { apply(knobs()); }

  // Sets the applied fields.
  void apply(const Settings& applied) {
    afreq = applied.freq;
    aphase = applied.phase;
    aampl = applied.ampl;
  }

  // One sample from the applied fields and `type`: advance `time`, compute `out` and return
  // it. A noise oscillator (type 5) draws from `random`, the audio side's sequence. Audio
  // thread only.
  float step(RandomSequence& random) { return step_with({afreq, aphase, aampl}, type, random); }

  // apply(`applied`), then the step for the waveform the caller read from `type`: for a caller
  // that holds the settings and the waveform already (it read the knobs and modulated them,
  // or must know whether the step draws), so that nothing is loaded twice.
  float step_with(const Settings& applied, int32_t waveform, RandomSequence& random);

  float output() const { return out; }

  // The status line: knobs, then applied fields, three decimals each.
  void print(std::FILE* stream) const;

  Relaxed<float> out{0.0f};
  Relaxed<float> time{0.0f};
  Relaxed<float> phase;
  Relaxed<float> ampl;
  Relaxed<float> freq;
  Relaxed<float> aphase;
  Relaxed<float> aampl;
  Relaxed<float> afreq;
  Relaxed<int32_t> type;

 private:
  // sin() of the last argument, kept by the audio thread only: an oscillator whose time and
  // phase did not move (an idle LFO, a frozen sine) then costs no libm call, with the very
  // same result.
  double sine(double arg) {
    uint64_t bits;
    std::memcpy(&bits, &arg, sizeof bits);
    if (bits != last_arg_bits_) {
      last_arg_bits_ = bits;
      last_sine_ = std::sin(arg);
    }
    return last_sine_;
  }
  uint64_t last_arg_bits_ = 0;  // the bits of +0.0, whose sine is +0.0
  double last_sine_ = 0.0;

  // afreq / 44100 for the last applied frequency, likewise: a division costs more than the
  // rest of a ramp step, and the applied frequency rarely changes from step to step.
  double increment(float freq_hz) {
    uint32_t bits;
    std::memcpy(&bits, &freq_hz, sizeof bits);
    if (bits != last_freq_bits_) {
      last_freq_bits_ = bits;
      last_increment_ = double(freq_hz) / kRateHz;
    }
    return last_increment_;
  }
  uint32_t last_freq_bits_ = 0;  // the bits of +0.0f, whose increment is +0.0
  double last_increment_ = 0.0;

  // The pulse's three levels from its sine, and the random impulses: the rarer waveforms, out
  // of line.
  static float pulse(float level, float amp);
  static float impulse(float freq_hz, float amp, RandomSequence& random);

  // The time of a step whose advance (`advanced`, from the time `before` and the increment)
  // left 0..10: the wrap above 10, and the rest of the time rules. Once in many steps, so out
  // of line.
  static float wrap_time(float before, double inc, float advanced);
};

// The step is inline, and forced so where the compiler can be told: the voice's loops make
// six of them per frame and five per scope step, and besides the sine most of a step's cost is
// the call around it (the whole callback runs about a tenth faster inlined).
#if defined(__GNUC__)
#define OSCILLATOR_STEP_INLINE __attribute__((always_inline)) inline
#else
#define OSCILLATOR_STEP_INLINE inline
#endif

OSCILLATOR_STEP_INLINE float Oscillator::step_with(const Settings& applied, int32_t waveform,
                                                   RandomSequence& random) {
  apply(applied);
  // `time` is loaded once; the applied settings are the ones just stored. The knobs, which
  // the control thread writes, are not read here.
  const float before = time;
  const double inc = increment(applied.freq);
  float t = to_float(inc + double(before));  // double sum, float store
  if (!(t >= 0.0f && t <= 10.0f)) t = wrap_time(before, inc, t);
  time = t;

  const float amp = applied.ampl;
  const double a = double(amp);
  float value;
  switch (waveform) {
    case 1:
      value = to_float(sine((double(t) + double(applied.phase)) * kCycle) * a);
      break;
    case 2:
      value = to_float(double(t) * a);
      break;
    case 3:
      value = to_float(double(t) * a - 0.5);
      break;
    case 4:
      value = pulse(to_float(sine((double(t) + double(applied.phase)) * kCycle) * 1.0), amp);
      break;
    case 5:
      value = impulse(applied.freq, amp, random);
      break;
    default:
      return out;  // unknown waveform: `out` keeps its value
  }
  out = value;
  return value;
}
