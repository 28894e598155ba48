// Support for the scope tests: an owned 640 x 800 picture surface, and a plain reference of
// the oscilloscope picture: the plain voice reference's steps (tests/support/voice_reference.h, no code
// of the engine) plotted by the trace formulas with plain floats and doubles: float fields,
// double arithmetic, one rounding per store.
#pragma once

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/voice_reference.h"

namespace scope_reference {

constexpr int kWidth = 640;
constexpr int kHeight = 800;

using voice_reference::f32;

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
  voice_reference::Voice voice;  // as the last step left it
  int steps = 0;
};

inline void plot(Picture& p, int column, double row_value, uint32_t colour) {
  if (!(row_value >= 1.0 && row_value < 800.0)) return;  // truncates to 1..799, or not drawn
  p.pixels[size_t(std::trunc(row_value)) * kWidth + size_t(column)] = colour;
}

// The picture of one pass over a black surface: the voice reference's re-run steps (no note
// step) from time zero, each plotted in its column.
inline Picture picture(const Settings& s) {
  Picture p;
  p.pixels.assign(size_t(kWidth) * kHeight, 0);
  voice_reference::Voice& v = p.voice;
  v.osc1.ampl = s.osc1_ampl;
  v.osc1.freq = s.osc1_freq;
  v.osc1.type = s.osc1_type;
  for (int i = 0; i < 4; ++i) {
    v.lfo[i].ampl = s.lfo_ampl[i];
    v.lfo[i].freq = s.lfo_freq[i];
    v.lfo[i].type = s.lfo_type[i];
  }
  float x = 0.0f;
  while (x < 640.0f) {
    float o[4];
    v.step(false, o);
    const float value = f32(double(v.osc1.out) * 10000.0);
    const int column = int(x);
    plot(p, column, 120.0 + 100.0 * o[3], 0xFF0000);
    plot(p, column, 120.0 + 100.0 * o[2], 0xFF0000);
    plot(p, column, 120.0 + 100.0 * o[1], 0x00FF00);
    plot(p, column, 120.0 + 100.0 * o[0], 0x0000FF);
    plot(p, column, 120.0 + value / 200.0, 0xFFFFFF);
    plot(p, column, 240.0 + v.osc1.aampl / 200.0, 0xF0F0F0);
    plot(p, column, 120.0, 0xFF00FF);
    plot(p, column, 450.0 + value / 300.0, 0xFFFFFF);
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
