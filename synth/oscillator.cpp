#include "synth/oscillator.h"

#include <cmath>
#include <cstring>

#include "synth/numbers.h"

namespace {
// One cycle of the sine waveforms per 1.0 of time. The constant is the one the sound was
// tuned with, not the exact 2*pi.
constexpr double kCycle = 6.2831853;
}  // namespace

Oscillator::Oscillator(float ampl_, float freq_, int32_t type_)
    : phase(1.0f), ampl(ampl_), freq(freq_), aphase(1.0f), aampl(ampl_), afreq(freq_),
      type(type_) {}

void Oscillator::copy_knobs() {
  afreq = float(freq);
  aphase = float(phase);
  aampl = float(ampl);
}

double Oscillator::sine(double arg) {
  uint64_t bits;
  std::memcpy(&bits, &arg, sizeof bits);
  if (bits != last_arg_bits_) {
    last_arg_bits_ = bits;
    last_sine_ = std::sin(arg);
  }
  return last_sine_;
}

double Oscillator::increment(float freq_hz) {
  uint32_t bits;
  std::memcpy(&bits, &freq_hz, sizeof bits);
  if (bits != last_freq_bits_) {
    last_freq_bits_ = bits;
    last_increment_ = double(freq_hz) / kRateHz;
  }
  return last_increment_;
}

void Oscillator::step(RandomSequence& random) {
  // `time` and `type` are loaded once. The applied fields are written by the audio thread
  // alone, so loading one of them twice in a step reads the same value. The knobs, which the
  // control thread writes, are never read here.
  float t = to_float(increment(afreq) + double(time));  // double sum, float store
  if (t > 10.0f) t = to_float(double(t) - 10.0);        // once; exactly 10 stays
  time = t;

  const float amp = aampl;
  const double a = double(amp);
  const int32_t waveform = type;
  stepped_type_ = waveform;
  switch (waveform) {
    case 1:
      out = to_float(sine((double(t) + double(aphase)) * kCycle) * a);
      break;
    case 2:
      out = to_float(double(t) * a);
      break;
    case 3:
      out = to_float(double(t) * a - 0.5);
      break;
    case 4: {
      // Each test sees the level the tests before it wrote.
      float level = to_float(sine((double(t) + double(aphase)) * kCycle) * 1.0);
      if (double(level) > 0.5) level = amp;
      if (double(level) <= 0.5 && double(level) >= 0.0) level = 0.0f;
      if (double(level) < 0.0 && double(level) >= -0.5) level = 0.0f;
      if (double(level) < -0.5) level = to_float(-double(amp));
      out = level;
      break;
    }
    case 5: {
      if (amp == 0.0f) {
        out = 0.0f;  // no draw
        break;
      }
      float r = 0.0f;
      const int32_t k = random.draw();
      const int32_t d = wrap_add(to_int32(double(afreq) - 439.0), 1);
      if (d != 0 && trunc_rem(k, d) == 1) {
        const int32_t k2 = random.draw();
        const int32_t e = wrap_add(to_int32(a * 100.0), 111);
        r = e != 0 ? to_float(double(trunc_rem(k2, e))) : 0.0f;
      }
      out = to_float((double(r) - 50.0 * a) / 100.0);
      break;
    }
    default:
      break;  // unknown waveform: `out` keeps its value
  }
}

void Oscillator::print(std::FILE* stream) const {
  std::fprintf(stream,
               "Freq [%3.3f] Ampl [%3.3f] Phase [%3.3f] - AFreq [%3.3f] AAmpl [%3.3f] "
               "APhase [%3.3f]  \n",
               double(freq), double(ampl), double(phase), double(afreq), double(aampl),
               double(aphase));
}
