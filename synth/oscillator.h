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
// Limits: `time` stays within 0..10 only while afreq lies in 0..441000; a negative afreq lets
// it fall without bound. Type 5 never divides by zero: where its divisor is 0 there is no
// impulse, and where the impulse range is 0 the impulse value is 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "synth/relaxed.h"
#include "synth/stream_format.h"

class Oscillator {
 public:
  static constexpr double kRateHz = double(mix_rate);

  Oscillator(float ampl, float freq, int32_t type);

  // Knobs into applied fields, as every caller does before a step.
  void copy_knobs();

  // One sample: advance `time`, compute `out`. Audio thread only.
  void step();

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
  double sine(double arg);
  uint64_t last_arg_bits_ = 0;  // the bits of +0.0, whose sine is +0.0
  double last_sine_ = 0.0;

  // afreq / 44100 for the last applied frequency, likewise: a division costs more than the
  // rest of a ramp step, and the applied frequency rarely changes from step to step.
  double increment(float freq_hz);
  uint32_t last_freq_bits_ = 0;  // the bits of +0.0f, whose increment is +0.0
  double last_increment_ = 0.0;
};
