// The cycles view: N cycles of OSC1 across the picture, locked to OSC1's own phase, so that
// consecutive pictures show the waveform at the same place whatever the note, the bend or an
// LFO on the pitch; and the block view untouched by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/audio_stream.h"
#include "scope/cycles_scope.h"
#include "scope/picture_exchange.h"
#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"
#include "tests/support/float_bits.h"
#include "tests/support/scope_support.h"

namespace {

using scope_reference::PictureSurface;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr double kTwoPi = 6.283185307179586;

// One case: the voice's settings and the cycles shown.
struct CyclesCase {
  const char* what;
  int32_t note;
  int32_t cycles;
  int32_t osc1_type = 1;  // 1 sine or 2 ramp
  float osc1_ampl = 1.0f;
  float lfo2_freq = 0.0f, lfo2_ampl = 1.0f;
  float lfo4_freq = 0.0f, lfo4_ampl = 1.0f;
  int32_t bend = 0;
};

// OSC1's output where its running phase is `phase` cycles past a cycle's start (a ramp's cycle
// is 10.0 of time), by the waveform's own definition: the sine's phase offset is 1.0, a whole
// cycle.
double ideal_output(const CyclesCase& c, double phase) {
  if (c.osc1_type == 2) return (phase - std::floor(phase)) * 10.0 * double(c.osc1_ampl);
  return std::sin(kTwoPi * phase) * double(c.osc1_ampl);
}

// Empty when the second white trace (450 + v / 300) of `picture` follows the ideal waveform,
// the picture spanning `cycles` cycles from column 0 (`mirrored`: the phase running backwards
// from the start): in every column it has a pixel, and each of its pixels lies within a row of
// the ideal trace anywhere from the column before to the column after (the steps fall anywhere
// within their columns; at a ramp's drop, the line joining the steps on either side is all
// of its rows). Otherwise the first column that does not.
std::string second_trace_fault(const PictureSurface& picture, const CyclesCase& c,
                               bool mirrored = false) {
  const double cycles_per_column = double(c.cycles) / 640.0;
  for (int x = 0; x < 640; ++x) {
    double low = 1e9, high = -1e9;
    for (int k = 0; k <= 96; ++k) {
      const double column = double(x - 1) + 3.0 * double(k) / 96.0;
      const double value = ideal_output(c, column * cycles_per_column) * (mirrored ? -1.0 : 1.0);
      const double row = 450.0 + value * 10000.0 / 300.0;
      low = std::min(low, row);
      high = std::max(high, row);
    }
    int drawn = 0;
    for (int y = 300; y < 800; ++y) {
      if (picture.at(x, y) != kWhite) continue;
      ++drawn;
      if (y < std::floor(low) - 1.0 || y > std::floor(high) + 1.0) {
        return "column " + std::to_string(x) + ": a pixel on row " + std::to_string(y) +
               ", the waveform lies from row " + std::to_string(low) + " to " +
               std::to_string(high);
      }
    }
    if (drawn == 0) return "column " + std::to_string(x) + " has no pixel of the trace";
  }
  // The first column begins at the cycle's start, where the output is 0: row 450, or 449 for
  // a value a hair below 0.
  if (picture.at(0, 450) != kWhite && picture.at(0, 449) != kWhite) {
    return "column 0 does not start at the cycle's start (row 449 or 450)";
  }
  return "";
}

void set_up(Voice& v, const CyclesCase& c) {
  v.note = c.note;
  v.bend = c.bend;
  v.OSC1.type = c.osc1_type;
  v.OSC1.ampl = c.osc1_ampl;
  v.LFO2.freq = c.lfo2_freq;
  v.LFO2.ampl = c.lfo2_ampl;
  v.LFO4.freq = c.lfo4_freq;
  v.LFO4.ampl = c.lfo4_ampl;
}

}  // namespace

TEST(ScopeCycles, ConsecutivePicturesShowTheWaveformFromTheSamePhase) {
  const CyclesCase cases[] = {
      {"note 58", 58, 4},
      {"note 70, LFO2 a 5 Hz vibrato of about a semitone", 70, 4, 1, 1.0f, 5.0f, 0.06f},
      {"note 58, LFO2 a 3 Hz swing of half the pitch", 58, 4, 1, 1.0f, 3.0f, 0.5f},
      {"note 46, one cycle, LFO2 at 0.5 Hz", 46, 1, 1, 1.0f, 0.5f, 0.3f},
      {"note 81, 16 cycles, LFO2 and LFO4 on the pitch", 81, 16, 1, 1.0f, 7.0f, 0.1f, 13.0f, 0.02f},
      {"note 34, two cycles, LFO2 at 2 Hz", 34, 2, 1, 1.0f, 2.0f, 0.2f},
      {"note 63, 8 cycles, bent up a semitone", 63, 8, 1, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 4096},
      {"note 70, bent two semitones down, LFO2 at 4 Hz", 70, 4, 1, 1.0f, 4.0f, 0.1f, 0.0f, 1.0f,
       -8192},
      {"note 94 (3520 Hz), 16 cycles", 94, 16},
      {"note 58, a ramp of amplitude 0.2, three ramps, LFO2 at 1 Hz", 58, 3, 2, 0.2f, 1.0f, 0.1f},
  };
  for (const CyclesCase& c : cases) {
    SCOPED_TRACE(c.what);
    Voice voice;
    set_up(voice, c);
    std::vector<unsigned char> block(stream_buffer_bytes);
    double lowest_start = 1.0, highest_start = 0.0;
    for (int b = 0; b < 6; ++b) {
      SCOPED_TRACE(testing::Message() << "picture " << b);
      render_frames(voice, block.data(), int32_t(block.size()));
      // Where in its cycle the voice stands when the pass begins: the pictures begin from
      // everywhere, so the lock has work to do.
      const double cycle = c.osc1_type == 2 ? 10.0 : 1.0;
      const double start = std::fmod(double(voice.OSC1.time) / cycle + 2.0, 1.0);
      lowest_start = std::min(lowest_start, start);
      highest_start = std::max(highest_start, start);

      PictureSurface picture;
      clear_surface(picture.surface);
      EXPECT_TRUE(draw_cycles(voice, picture.surface, c.cycles));
      const std::string fault = second_trace_fault(picture, c);
      ASSERT_TRUE(fault.empty()) << fault;
    }
    EXPECT_GT(highest_start - lowest_start, 0.2) << "the blocks all ended at one phase";
  }
}

TEST(ScopeCycles, PhaseRunningBackwardsIsLockedWhereItFallsThroughACycleStart) {
  // LFO2 a rising ramp of amplitude -0.5 held at time 5 (0.001 Hz): its output -2.5 scales
  // OSC1's 440 Hz to -660 Hz, so OSC1's phase runs backwards at a steady rate.
  const CyclesCase c{"note 58, -660 Hz", 58, 4};
  Voice voice;
  set_up(voice, c);
  voice.LFO2.type = 2;
  voice.LFO2.ampl = -0.5f;
  voice.LFO2.freq = 0.001f;
  voice.LFO2.time = 5.0f;
  std::vector<unsigned char> block(stream_buffer_bytes);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "picture " << b);
    render_frames(voice, block.data(), int32_t(block.size()));
    PictureSurface picture;
    clear_surface(picture.surface);
    EXPECT_TRUE(draw_cycles(voice, picture.surface, c.cycles));
    const std::string fault = second_trace_fault(picture, c, true);
    ASSERT_TRUE(fault.empty()) << fault;
  }
}

TEST(ScopeCycles, AudioContinuesAsIfThePassHadNotRun) {
  // Every LFO moving, OSC1 on the pitch LFOs: the callback in the cycles view against the
  // render alone, block by block: the samples and every running time bit for bit.
  auto moving = [](Voice& v) {
    v.note = 61;
    v.LFO1.freq = 3.0f;
    v.LFO1.ampl = 0.5f;
    v.LFO2.freq = 5.0f;
    v.LFO2.ampl = 0.1f;
    v.LFO3.freq = 1.0f;
    v.LFO3.type = 3;
    v.LFO4.freq = 13.0f;
    v.LFO4.ampl = 0.01f;
    v.LFO4.type = 2;
  };
  Voice viewed, alone;
  moving(viewed);
  moving(alone);
  PictureExchange screen;
  ASSERT_TRUE(screen.create());
  Relaxed<int32_t> cycles{4};
  StreamContext context{&viewed, &screen};
  context.scope_cycles = &cycles;
  std::vector<unsigned char> block(stream_buffer_bytes), expected(stream_buffer_bytes);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b);
    stream_callback(nullptr, block.data(), int32_t(block.size()), &context);
    ASSERT_NE(screen.take_latest(), nullptr) << "a picture after every block";
    render_frames(alone, expected.data(), int32_t(expected.size()));
    for (size_t i = 0; i < block.size(); ++i) {
      ASSERT_EQ(block[i], expected[i]) << "first differing byte " << i;
    }
    const Oscillator* a[] = {&viewed.OSC1, &viewed.LFO1, &viewed.LFO2, &viewed.LFO3,
                             &viewed.LFO4, &viewed.OSC2};
    const Oscillator* e[] = {&alone.OSC1, &alone.LFO1, &alone.LFO2, &alone.LFO3,
                             &alone.LFO4, &alone.OSC2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(float_bits(a[i]->time), float_bits(e[i]->time)) << i;
  }
}

TEST(ScopeCycles, BlockViewPicturesStayTheDescribedOnesBeforeAndAfterTheCyclesView) {
  // Through the stream callback: the block view, the cycles view, the block view again. The
  // block view's pictures are the plain reference's, pixel for pixel, both times: the cycles
  // pictures leave nothing behind on the surfaces, and no record of an older pass stands in.
  struct Case {
    const char* what;
    float lfo1_freq;
  } cases[] = {{"start settings", 0.0f}, {"LFO1 a 3 Hz sine on the amplitude", 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Voice voice;
    voice.LFO1.freq = c.lfo1_freq;
    scope_reference::Settings settings;
    settings.lfo_freq[0] = c.lfo1_freq;
    const auto expected = scope_reference::picture(settings).pixels;

    PictureExchange screen;
    ASSERT_TRUE(screen.create());
    Relaxed<int32_t> cycles{0};
    StreamContext context{&voice, &screen};
    context.scope_cycles = &cycles;
    std::vector<unsigned char> block(stream_buffer_bytes);
    SDL_Surface* shown = nullptr;
    auto play = [&](int32_t view) {
      cycles = view;
      stream_callback(nullptr, block.data(), int32_t(block.size()), &context);
      SDL_Surface* newest = screen.take_latest();
      if (newest != nullptr) shown = newest;
    };
    for (int32_t view : {0, 0, 4, 4, 4, 16, 0, 0, 0}) {
      SCOPED_TRACE(testing::Message() << "view " << view);
      play(view);
      ASSERT_NE(shown, nullptr);
      const std::string difference =
          scope_reference::first_difference(expected, scope_reference::pixels_of(shown));
      if (view == 0) {
        EXPECT_TRUE(difference.empty()) << difference;
      } else {
        EXPECT_FALSE(difference.empty()) << "the cycles view drew the block view's picture";
      }
    }
  }
}

TEST(ScopeCycles, ExtremeSettingsDrawOnlyInsideThePictureAndPutTheTimesBack) {
  // Rows far off the picture, frequencies the running time cannot follow, no frequency at all:
  // the pass ends, writes rows 1 to 799 of a 640-column picture only, and puts every running
  // time back. It locks wherever a cycle starts within its first 6401 steps.
  struct Case {
    const char* what;
    int32_t note;
    float osc1_ampl;
    bool locks;
  } cases[] = {
      {"amplitude 1e30", 58, 1e30f, true},
      {"note 200, far above half the rate", 200, 1.0f, true},
      {"note 1500, an infinite frequency", 1500, 1.0f, false},
      {"note -300, almost no frequency", -300, 1.0f, false},
      {"note 0, 15 Hz", 0, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Voice voice;
    voice.note = c.note;
    voice.OSC1.ampl = c.osc1_ampl;
    std::vector<unsigned char> block(stream_buffer_bytes);
    render_frames(voice, block.data(), int32_t(block.size()));
    const uint32_t times[] = {float_bits(voice.OSC1.time), float_bits(voice.LFO1.time),
                              float_bits(voice.LFO2.time), float_bits(voice.LFO3.time),
                              float_bits(voice.LFO4.time)};
    PictureSurface picture;
    clear_surface(picture.surface);
    DrawnRows rows;
    EXPECT_EQ(draw_cycles(voice, picture.surface, 16, &rows), c.locks);
    const uint32_t after[] = {float_bits(voice.OSC1.time), float_bits(voice.LFO1.time),
                              float_bits(voice.LFO2.time), float_bits(voice.LFO3.time),
                              float_bits(voice.LFO4.time)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i], times[i]) << i;
    for (int x = 0; x < 640; ++x) ASSERT_EQ(picture.at(x, 0), 0u) << "row 0, column " << x;
    EXPECT_FALSE(rows.drawn[0]);
    // Every row holding a pixel is flagged, so that clearing the flagged rows clears it all.
    for (int y = 1; y < 800; ++y) {
      bool any = false;
      for (int x = 0; x < 640; ++x) any = any || picture.at(x, y) != 0u;
      if (any) {
        ASSERT_TRUE(rows.drawn[y]) << "row " << y;
      }
    }
  }
}

TEST(ScopeCycles, SurfaceThatCannotHoldThePictureGetsNoPixelButThePassRuns) {
  SDL_Surface* small = SDL_CreateRGBSurface(SDL_SWSURFACE, 639, 800, 32, 0xFF0000, 0x00FF00,
                                            0x0000FF, 0);
  ASSERT_NE(small, nullptr);
  std::vector<uint32_t> before(size_t(small->pitch / 4) * 800, 0x5A5A5A5Au);
  std::memcpy(small->pixels, before.data(), before.size() * 4);
  for (SDL_Surface* surface : {small, static_cast<SDL_Surface*>(nullptr)}) {
    Voice voice, twin;
    std::vector<unsigned char> block(stream_buffer_bytes);
    render_frames(voice, block.data(), int32_t(block.size()));
    render_frames(twin, block.data(), int32_t(block.size()));
    PictureSurface picture;
    EXPECT_TRUE(draw_cycles(voice, surface, 4));
    draw_cycles(twin, picture.surface, 4);
    EXPECT_EQ(float_bits(voice.OSC1.output()), float_bits(twin.OSC1.output()));
    EXPECT_EQ(float_bits(voice.OSC1.time), float_bits(twin.OSC1.time));
  }
  EXPECT_EQ(std::memcmp(small->pixels, before.data(), before.size() * 4), 0);
  SDL_FreeSurface(small);
}
