#include "synth/oscillator.h"

#include <cmath>

#include "synth/numbers.h"

Oscillator::Oscillator(float ampl_, float freq_, int32_t type_)
    : phase(1.0f), ampl(ampl_), freq(freq_), aphase(1.0f), aampl(ampl_), afreq(freq_),
      type(type_) {}

float Oscillator::wrap_time(float before, double inc, float advanced) {
  float t = advanced;
  if (t > 10.0f) t = to_float(double(t) - 10.0);  // once; exactly 10 stays
  if (t >= -10.0f && t <= 10.0f) return t;
  // Falling time: the mirror of the wrap above 10, once, and exact for -20 <= t < -10.
  // Exactly -10 stays.
  if (t < -10.0f && t >= -20.0f) return to_float(double(t) + 10.0);
  // No phase to keep at an infinite or NaN frequency: the plain step's value stands.
  if (!std::isfinite(inc)) return t;
  // The time modulo 10 plus the increment modulo 10: each fmod is exact and their sum, less
  // than 20 in magnitude, is rounded in double only, so the phase is kept to the last bit of
  // the float it is stored in. A time that is no number starts again from 0.
  const double from = std::isfinite(before) ? std::fmod(double(before), 10.0) : 0.0;
  double wrapped = from + std::fmod(inc, 10.0);
  if (wrapped > 10.0) wrapped = wrapped - 10.0;
  if (wrapped < -10.0) wrapped = wrapped + 10.0;
  return to_float(wrapped);
}

float Oscillator::pulse(float level, float amp) {
  // Each test sees the level the tests before it wrote.
  if (double(level) > 0.5) level = amp;
  if (double(level) <= 0.5 && double(level) >= 0.0) level = 0.0f;
  if (double(level) < 0.0 && double(level) >= -0.5) level = 0.0f;
  if (double(level) < -0.5) level = to_float(-double(amp));
  return level;
}

float Oscillator::impulse(float freq_hz, float amp, RandomSequence& random) {
  if (amp == 0.0f) return 0.0f;  // no draw
  const double a = double(amp);
  float r = 0.0f;
  const int32_t k = random.draw();
  const int32_t d = wrap_add(to_int32(double(freq_hz) - 439.0), 1);
  if (d != 0 && trunc_rem(k, d) == 1) {
    const int32_t k2 = random.draw();
    const int32_t e = wrap_add(to_int32(a * 100.0), 111);
    r = e != 0 ? to_float(double(trunc_rem(k2, e))) : 0.0f;
  }
  return to_float((double(r) - 50.0 * a) / 100.0);
}

void Oscillator::print(std::FILE* stream) const {
  std::fprintf(stream,
               "Freq [%3.3f] Ampl [%3.3f] Phase [%3.3f] - AFreq [%3.3f] AAmpl [%3.3f] "
               "APhase [%3.3f]  \n",
               double(freq), double(ampl), double(phase), double(afreq), double(aampl),
               double(aphase));
}
