// A plain reference of the whole voice, frame after frame or re-run step after re-run step,
// written from the rules alone: float fields, double arithmetic, a rounding per store, and its
// own generator, which every random impulse of LFO4, LFO3, LFO2, LFO1, OSC1 and OSC2 draws
// from in that order. No code of the engine is used.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace voice_reference {

inline float f32(double x) { return static_cast<float>(x); }

struct Generator {
  uint32_t state = 1;
  int32_t draw() {
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
  }
};

struct Osc {
  float time = 0.0f, phase = 1.0f, ampl, freq, aphase = 1.0f, aampl, afreq, out = 0.0f;
  int32_t type;
  Osc(float a, float f) : ampl(a), freq(f), aampl(a), afreq(f), type(1) {}

  void copy_knobs() {
    afreq = freq;
    aphase = phase;
    aampl = ampl;
  }
  void step(Generator& random) {
    const double inc = double(afreq) / 44100.0;
    const float before = time;
    time = f32(inc + double(before));
    if (time > 10.0f) time = f32(double(time) - 10.0);
    // Out of -10..10 still: below -10 (down to -20) up by 10 once; else, for a finite
    // increment, the time and the increment each modulo 10, summed and wrapped once either
    // way (a time that is no number counts as 0); an infinite or NaN increment keeps its time.
    if (!(std::fabs(time) <= 10.0f)) {
      if (time < -10.0f && time >= -20.0f) {
        time = f32(double(time) + 10.0);
      } else if (std::isfinite(inc)) {
        double t = (std::isfinite(before) ? std::fmod(double(before), 10.0) : 0.0) +
                   std::fmod(inc, 10.0);
        if (t > 10.0) t -= 10.0;
        if (t < -10.0) t += 10.0;
        time = f32(t);
      }
    }
    const double t = time, a = aampl, p = aphase;
    switch (type) {
      case 1: out = f32(std::sin((t + p) * 6.2831853) * a); break;
      case 2: out = f32(t * a); break;
      case 3: out = f32(t * a - 0.5); break;
      case 4: {
        float s = f32(std::sin((t + p) * 6.2831853));
        if (s > 0.5) s = aampl;
        if (s <= 0.5 && s >= 0.0) s = 0.0f;
        if (s < 0.0 && s >= -0.5) s = 0.0f;
        if (s < -0.5) s = f32(-a);
        out = s;
        break;
      }
      case 5: {
        if (aampl == 0.0f) {
          out = 0.0f;
          break;
        }
        int32_t r = 0;
        const int32_t k = random.draw();
        const int32_t d = int32_t(std::trunc(double(afreq) - 439.0)) + 1;
        if (d != 0 && k % d == 1) {
          const int32_t e = int32_t(std::trunc(a * 100.0)) + 111;
          const int32_t k2 = random.draw();
          r = e != 0 ? k2 % e : 0;
        }
        out = f32((double(f32(double(r))) - 50.0 * a) / 100.0);
        break;
      }
      default: break;
    }
  }
};

struct Voice {
  int32_t note = 58;
  Osc osc1{1.0f, 440.0f}, lfo[4] = {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}},
      osc2{1.0f, 880.0f};
  Generator random;

  static bool modulates(const Osc& l) { return l.aampl != 0.0f && l.afreq != 0.0f; }

  // One voice step, with or without the note step; o[0] to o[3] get LFO1 to LFO4's outputs.
  void step(bool with_note, float o[4]) {
    for (int i = 3; i >= 0; --i) {
      lfo[i].copy_knobs();
      lfo[i].step(random);
      o[i] = lfo[i].out;
    }
    osc1.copy_knobs();
    if (with_note) osc1.freq = f32(8.1757989 * std::pow(2.0, double(note + 11) / 12.0));
    if (modulates(lfo[0])) osc1.aampl = f32(double(o[0]) * osc1.aampl + osc1.aampl);
    if (modulates(lfo[1])) osc1.afreq = f32(double(o[1]) * osc1.afreq + osc1.afreq);
    if (modulates(lfo[2])) osc1.aphase = f32(double(o[2]) * osc1.aphase + osc1.aphase);
    if (modulates(lfo[3])) osc1.afreq = f32(double(o[3]) * osc1.afreq + osc1.afreq);
    osc1.step(random);
  }

  // One frame: the left and right samples (clipped to 16 bits, as the program does).
  std::pair<int16_t, int16_t> frame() {
    float o[4];
    step(true, o);
    const float s1 = f32(double(osc1.out) * 10000.0);
    osc2.copy_knobs();
    osc2.step(random);
    const double m = double(osc2.out) * 10000.0 + double(s1);
    auto sample = [](double x) {
      if (std::isnan(x)) return int16_t(0);
      return int16_t(std::trunc(std::min(32767.0, std::max(-32768.0, x))));
    };
    return {sample(m), sample(double(f32(m)))};
  }
};

}  // namespace voice_reference

