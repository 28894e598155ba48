#include "synth/oscillator.h"

#include "synth/numbers.h"

Oscillator::Oscillator(float ampl_, float freq_, int32_t type_)
    : phase(1.0f), ampl(ampl_), freq(freq_), aphase(1.0f), aampl(ampl_), afreq(freq_),
      type(type_) {}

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
