// The oscilloscope picture: its shape at the start settings, its steps and columns, and whole
// pictures compared pixel for pixel with the plain reference of tests/support/scope_support.h.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"
#include "tests/support/float_bits.h"
#include "tests/support/scope_support.h"

namespace {

using scope_reference::PictureSurface;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                   kGrey = 0xF0F0F0, kMagenta = 0xFF00FF;

// One block of the program's sample loop, as the stream asks for it.
void render_block(Voice& voice) {
  std::vector<unsigned char> block(32768);
  render_frames(voice, block.data(), int32_t(block.size()));
}

// How many steps land in each column: the scope's x loop, written out here on its own.
std::vector<int> steps_per_column() {
  std::vector<int> count(640, 0);
  float x = 0.0f;
  while (x < 640.0f) {
    ++count[size_t(std::trunc(double(x)))];
    x = static_cast<float>(double(x) + 0.05);
  }
  return count;
}

}  // namespace

TEST(ScopeColumns, TwelveThousandEightHundredAndTwoStepsWithUnevenColumns) {
  // The float sum drifts: 12,802 steps instead of 12,800, and six columns off the 20.
  const auto count = steps_per_column();
  int total = 0;
  for (int c = 0; c < 640; ++c) {
    SCOPED_TRACE(c);
    total += count[c];
    const int expected = (c == 1 || c == 18 || c == 301 || c == 505) ? 21
                         : (c == 4 || c == 75)                       ? 19
                                                                     : 20;
    EXPECT_EQ(count[c], expected);
  }
  EXPECT_EQ(total, 12802);
}

TEST(ScopeColumns, ThePassStepsEachColumnAsOftenAsTheFloatSumGives) {
  // LFO4 as a ramp that moves about two rows a step and repeats every 32 steps: time advances
  // by exactly 0.3125 (13781.25 / 44100) and output = time x 0.0625, so no column (at most 21
  // steps) sees a row twice, and its red pixels count its steps. With OSC1 silent nothing else
  // is drawn on rows 121 to 182.
  Voice voice;
  voice.OSC1.ampl = 0.0f;
  voice.LFO4.type = 2;
  voice.LFO4.freq = 13781.25f;
  voice.LFO4.ampl = 0.0625f;
  PictureSurface picture;
  draw_scope(voice, picture.surface);

  const auto expected = steps_per_column();
  int total = 0;
  for (int c = 0; c < 640; ++c) {
    int red = 0;
    for (int y = 0; y < 800; ++y) red += picture.at(c, y) == kRed;
    total += red;
    ASSERT_EQ(red, expected[c]) << "first column with another step count: " << c;
  }
  EXPECT_EQ(total, 12802);
  // The last step is step 12,802: the ramp stands at its 2nd value (12,801 mod 32 + 1).
  EXPECT_EQ(float_bits(voice.LFO4.output()), float_bits(2 * 0.3125f * 0.0625f));
}

TEST(ScopePicture, StartSettingsPutTheLfoLinesOnRow119AboveTheMagentaBaseline) {
  // Every LFO idles at sin(6.2831853) = -7.2e-9: a row value of 119.9999993, row 119, where
  // blue (LFO1, the last of the four) stays on top. Only where a column's last step puts the
  // white voice trace on row 119 too does white win there: at 440 Hz in columns 4, 24, 217
  // and 465.
  constexpr uint32_t kUntouched = 0x5A5A5A5A;
  Voice voice;
  render_block(voice);
  PictureSurface picture;
  picture.fill(kUntouched);
  draw_scope(voice, picture.surface);

  const std::set<int> white_on_119 = {4, 24, 217, 465};
  for (int x = 0; x < 640; ++x) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    ASSERT_EQ(picture.at(x, 0), kUntouched);
    ASSERT_EQ(picture.at(x, 119), white_on_119.count(x) ? kWhite : kBlue);
    ASSERT_EQ(picture.at(x, 120), kMagenta);
    ASSERT_EQ(picture.at(x, 240), kGrey);
    int upper_white = 0, lower_white = 0;
    for (int y = 1; y < 800; ++y) {
      if (y == 119 || y == 120 || y == 240) continue;
      const uint32_t p = picture.at(x, y);
      if (p == kUntouched) continue;
      ASSERT_EQ(p, kWhite) << "row " << y;
      if (y < 400) {
        ASSERT_TRUE(y >= 70 && y <= 170) << "white on row " << y;
        ++upper_white;
      } else {
        ASSERT_TRUE(y >= 416 && y <= 483) << "white on row " << y;
        ++lower_white;
      }
    }
    EXPECT_GT(upper_white, 0);
    EXPECT_GT(lower_white, 0);
  }
}

namespace {

// One picture case: the knobs as the console keys leave them (worked out by hand from the key
// table: 'e' +0.5 Hz on LFO1, 't' +0.1 Hz on LFO2, 'u' and 'o' +1 Hz on LFO3 and LFO4, 'z' and
// 'r' +0.01 on the amplitudes of OSC1 and LFO1, '7', '9' and '4' each one waveform further for
// LFO1, LFO3 and LFO4 from 0, so n presses give type n), the note, and OSC1's frequency that
// the note gives.
struct PictureCase {
  const char* keys;
  int32_t note;
  scope_reference::Settings settings;
};

float plus(float field, double step) { return static_cast<float>(double(field) + step); }

std::vector<PictureCase> picture_cases() {
  std::vector<PictureCase> cases;
  {
    PictureCase c{"(none)", 58, {}};
    cases.push_back(c);
  }
  {
    // The program's first random note; 8.1757989 x 2^(65/12).
    PictureCase c{"(none), note 54", 54, {}};
    c.settings.osc1_freq = static_cast<float>(8.1757989 * std::pow(2.0, 65.0 / 12.0));
    cases.push_back(c);
  }
  {
    // LFO1 a 1 Hz ramp on the amplitude, LFO2 a 0.1 Hz sine on the frequency, LFO3 a 1 Hz
    // shifted ramp on the phase.
    PictureCase c{"e e t 7 7 u 9 9 9", 58, {}};
    c.settings.lfo_freq[0] = 1.0f;
    c.settings.lfo_type[0] = 2;
    c.settings.lfo_freq[1] = plus(0.0f, 0.1);
    c.settings.lfo_freq[2] = 1.0f;
    c.settings.lfo_type[2] = 3;
    cases.push_back(c);
  }
  {
    // LFO4 a 1 Hz pulse: the pitch doubles once its sine passes 0.5.
    PictureCase c{"o 4 4 4 4 z z", 58, {}};
    c.settings.lfo_freq[3] = 1.0f;
    c.settings.lfo_type[3] = 4;
    c.settings.osc1_ampl = plus(plus(1.0f, 0.01), 0.01);
    cases.push_back(c);
  }
  {
    // LFO1 a 3 Hz sine of amplitude 1.03: the applied amplitude dips just below 0, which puts
    // the grey trace on row 239 there.
    PictureCase c{"e e e e e e r r r", 60, {}};
    c.settings.osc1_freq = static_cast<float>(8.1757989 * std::pow(2.0, 71.0 / 12.0));
    c.settings.lfo_freq[0] = 3.0f;
    c.settings.lfo_ampl[0] = plus(plus(plus(1.0f, 0.01), 0.01), 0.01);
    cases.push_back(c);
  }
  return cases;
}

void expect_same_oscillator(const Oscillator& actual, const voice_reference::Osc& expected) {
  EXPECT_EQ(float_bits(actual.output()), float_bits(expected.out));
  EXPECT_EQ(float_bits(actual.aampl), float_bits(expected.aampl));
  EXPECT_EQ(float_bits(actual.afreq), float_bits(expected.afreq));
  EXPECT_EQ(float_bits(actual.aphase), float_bits(expected.aphase));
}

}  // namespace

TEST(ScopePicture, EqualsThePlainReferencePixelForPixel) {
  for (const auto& c : picture_cases()) {
    SCOPED_TRACE(testing::Message() << "keys " << c.keys);
    Voice voice;
    voice.note = c.note;
    voice.OSC1.ampl = c.settings.osc1_ampl;
    Oscillator* lfos[] = {&voice.LFO1, &voice.LFO2, &voice.LFO3, &voice.LFO4};
    for (int i = 0; i < 4; ++i) {
      lfos[i]->ampl = c.settings.lfo_ampl[i];
      lfos[i]->freq = c.settings.lfo_freq[i];
      lfos[i]->type = c.settings.lfo_type[i];
    }
    render_block(voice);
    ASSERT_EQ(float_bits(voice.OSC1.freq), float_bits(c.settings.osc1_freq));

    PictureSurface picture;
    picture.fill(0x5A5A5A5A);
    clear_surface(picture.surface);
    draw_scope(voice, picture.surface);

    const auto expected = scope_reference::picture(c.settings);
    ASSERT_EQ(expected.steps, 12802);
    const std::string difference =
        scope_reference::first_difference(expected.pixels, scope_reference::pixels_of(picture.surface));
    EXPECT_TRUE(difference.empty()) << difference;

    // The applied fields and outputs keep what the pass's last step left in them.
    {
      SCOPED_TRACE("OSC1");
      expect_same_oscillator(voice.OSC1, expected.voice.osc1);
    }
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "LFO" << i + 1);
      expect_same_oscillator(*lfos[i], expected.voice.lfo[i]);
    }
  }
}

TEST(ScopePicture, DipOfTheAppliedAmplitudeBelowZeroMovesTheGreyTraceToRow239) {
  // Guards the last picture case: it does reach row 239, so the reference comparison covers it.
  const auto cases = picture_cases();
  const auto& dip = cases.back();
  const auto expected = scope_reference::picture(dip.settings);
  int on_239 = 0;
  for (int x = 0; x < 640; ++x) on_239 += expected.pixels[239 * 640 + x] == kGrey;
  EXPECT_GT(on_239, 0);
  EXPECT_LT(on_239, 640);
}
