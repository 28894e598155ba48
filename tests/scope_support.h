// Support for the scope tests: an owned 640 x 800 picture surface, and a plain reference of
// the oscilloscope picture written straight from the waveform, modulation and trace formulas
// with plain floats and doubles (no Oscillator, no voice_step, no helper of the engine): float
// fields, double arithmetic, one rounding per store.
#pragma once

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace scope_reference {

constexpr int kWidth = 640;
constexpr int kHeight = 800;

inline float f32(double x) { return static_cast<float>(x); }

// One oscillator: waveforms 1 to 4 (the tests give type 5 its own reference).
struct Osc {
  float time = 0.0f;
  float phase = 1.0f, ampl = 1.0f, freq = 0.0f;
  float aphase = 1.0f, aampl = 1.0f, afreq = 0.0f;
  float out = 0.0f;
  int type = 1;

  void copy_knobs() {
    afreq = freq;
    aphase = phase;
    aampl = ampl;
  }

  void step() {
    time = f32(double(afreq) / 44100.0 + double(time));
    if (time > 10.0f) time = f32(double(time) - 10.0);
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
      default: break;
    }
  }
};

// The settings a picture depends on. lfo[0] is LFO1 ... lfo[3] is LFO4.
struct Settings {
  float osc1_ampl = 1.0f;
  float osc1_freq = 440.0f;  // what the last audio frame left in OSC1's knob
  int osc1_type = 1;
  float lfo_ampl[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float lfo_freq[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int lfo_type[4] = {1, 1, 1, 1};
};

struct Picture {
  std::vector<uint32_t> pixels;  // row-major, kWidth words a row, 0 = black
  Osc osc1, lfo[4];              // as the last step left them
  int steps = 0;
};

inline bool modulates(const Osc& lfo) { return lfo.aampl != 0.0f && lfo.afreq != 0.0f; }

inline void plot(Picture& p, int column, double row_value, uint32_t colour) {
  if (!(row_value >= 1.0 && row_value < 800.0)) return;  // truncates to 1..799, or not drawn
  p.pixels[size_t(std::trunc(row_value)) * kWidth + size_t(column)] = colour;
}

// The picture of one pass over a black surface.
inline Picture picture(const Settings& s) {
  Picture p;
  p.pixels.assign(size_t(kWidth) * kHeight, 0);
  p.osc1.ampl = s.osc1_ampl;
  p.osc1.freq = s.osc1_freq;
  p.osc1.type = s.osc1_type;
  for (int i = 0; i < 4; ++i) {
    p.lfo[i].ampl = s.lfo_ampl[i];
    p.lfo[i].freq = s.lfo_freq[i];
    p.lfo[i].type = s.lfo_type[i];
  }
  float x = 0.0f;
  while (x < 640.0f) {
    float o[4];
    for (int i = 3; i >= 0; --i) {  // LFO4 first
      p.lfo[i].copy_knobs();
      p.lfo[i].step();
      o[i] = p.lfo[i].out;
    }
    Osc& osc = p.osc1;
    osc.copy_knobs();
    if (modulates(p.lfo[0])) osc.aampl = f32(double(o[0]) * osc.aampl + osc.aampl);
    if (modulates(p.lfo[1])) osc.afreq = f32(double(o[1]) * osc.afreq + osc.afreq);
    if (modulates(p.lfo[2])) osc.aphase = f32(double(o[2]) * osc.aphase + osc.aphase);
    if (modulates(p.lfo[3])) osc.afreq = f32(double(o[3]) * osc.afreq + osc.afreq);
    osc.step();
    const float v = f32(double(osc.out) * 10000.0);
    const int column = int(x);
    plot(p, column, 120.0 + 100.0 * o[3], 0xFF0000);
    plot(p, column, 120.0 + 100.0 * o[2], 0xFF0000);
    plot(p, column, 120.0 + 100.0 * o[1], 0x00FF00);
    plot(p, column, 120.0 + 100.0 * o[0], 0x0000FF);
    plot(p, column, 120.0 + v / 200.0, 0xFFFFFF);
    plot(p, column, 240.0 + osc.aampl / 200.0, 0xF0F0F0);
    plot(p, column, 120.0, 0xFF00FF);
    plot(p, column, 450.0 + v / 300.0, 0xFFFFFF);
    x = f32(double(x) + 0.05);
    ++p.steps;
  }
  return p;
}

// A 640 x 800 surface of 32-bit 0xRRGGBB pixels, as the program draws into, freed at the end
// of the test. A software surface needs no SDL_Init.
struct PictureSurface {
  SDL_Surface* surface =
      SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  PictureSurface() = default;
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;
  ~PictureSurface() { SDL_FreeSurface(surface); }
  uint32_t at(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                             size_t(y) * surface->pitch)[x];
  }
  void fill(uint32_t word) {
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) +
                                              size_t(y) * surface->pitch);
      for (int x = 0; x < kWidth; ++x) row[x] = word;
    }
  }
};

// The 640 x 800 words of a 32-bit surface, row-major, without the row padding.
inline std::vector<uint32_t> pixels_of(const SDL_Surface* surface) {
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(
                                                            surface->pixels) +
                                                        size_t(y) * surface->pitch);
    for (int x = 0; x < kWidth; ++x) out[size_t(y) * kWidth + x] = row[x];
  }
  return out;
}

// Empty when equal; otherwise where the first difference lies and how many pixels differ.
inline std::string first_difference(const std::vector<uint32_t>& expected,
                                    const std::vector<uint32_t>& actual) {
  size_t count = 0, first = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i] && count++ == 0) first = i;
  }
  if (count == 0) return {};
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ; first at column %zu row %zu: expected %06X, got %06X",
                count, first % kWidth, first / kWidth, unsigned(expected[first]),
                unsigned(actual[first]));
  return text;
}

}  // namespace scope_reference
