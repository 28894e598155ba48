// The scope pass inside the stream callback: what it leaves behind for the audio (running
// times, random sequence), and that it runs in full whatever the block and the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "scope/picture_surface.h"
#include "scope/scope.h"
#include "synth/voice.h"
#include "tests/support/float_bits.h"
#include "tests/support/scope_support.h"
#include "tests/support/voice_reference.h"

namespace {

using scope_reference::PictureSurface;

// The stream callback's three steps on one block.
void callback(Voice& voice, SDL_Surface* surface, std::vector<unsigned char>& block,
              int32_t length) {
  clear_surface(surface);
  render_frames(voice, block.data(), length);
  draw_scope(voice, surface);
}

std::vector<const Oscillator*> all_oscillators(const Voice& v) {
  return {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4, &v.OSC2};
}

const char* const kNames[] = {"OSC1", "LFO1", "LFO2", "LFO3", "LFO4", "OSC2"};

std::vector<uint32_t> time_bits(const Voice& v) {
  std::vector<uint32_t> bits;
  for (const Oscillator* o : all_oscillators(v)) bits.push_back(float_bits(o->time));
  return bits;
}

// Every LFO moving and modulating, at a note off the start one.
void set_moving(Voice& v) {
  v.note = 54;
  v.LFO1.freq = 3.0f;
  v.LFO1.ampl = 0.5f;
  v.LFO2.freq = 0.1f;
  v.LFO2.ampl = 0.02f;
  v.LFO3.freq = 1.0f;
  v.LFO3.type = 3;
  v.LFO4.freq = 13.0f;
  v.LFO4.ampl = 0.01f;
  v.LFO4.type = 2;
}

}  // namespace

TEST(ScopePass, AudioContinuesAsIfThePassHadNotRun) {
  Voice with_pass, audio_only;
  set_moving(with_pass);
  set_moving(audio_only);
  PictureSurface picture;
  std::vector<unsigned char> block(32768), alone(32768);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b);
    callback(with_pass, picture.surface, block, int32_t(block.size()));
    render_frames(audio_only, alone.data(), int32_t(alone.size()));
    const auto got = time_bits(with_pass), expected = time_bits(audio_only);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << kNames[i];
    for (size_t i = 0; i < block.size(); ++i) {
      ASSERT_EQ(block[i], alone[i]) << "first differing byte " << i;
    }
  }
}

TEST(ScopePass, PutsBackEveryRunningTimeBitForBit) {
  // Values that an arithmetic copy would not keep: -0.0, a signalling NaN, a subnormal.
  const uint32_t start[] = {0x80000000u, 0x7F800001u, 0x00000001u, float_bits(10.0f),
                            float_bits(-123.5f), float_bits(7.25f)};
  Voice voice;
  std::vector<const Oscillator*> oscillators = all_oscillators(voice);
  for (size_t i = 0; i < oscillators.size(); ++i) {
    float t;
    std::memcpy(&t, &start[i], sizeof t);
    const_cast<Oscillator*>(oscillators[i])->time = t;
  }
  PictureSurface picture;
  draw_scope(voice, picture.surface);
  const auto got = time_bits(voice);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], start[i]) << kNames[i];
}

TEST(ScopePass, TypeFiveLfoAdvancesTheAudioThreadsRandomSequence) {
  // LFO1 as random impulses at amplitude 1 and frequency 0: one draw a step, and a second one
  // on an impulse, which comes when the draw % -438 is 1 (-438 = trunc(0 - 439) + 1).
  uint32_t state = 1;
  auto draw = [&state] {
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
  };
  int impulses = 0;
  float last_out = 0.0f;
  for (int step = 0; step < 12802; ++step) {
    int32_t r = 0;
    if (draw() % 438 == 1) {
      r = draw() % 211;  // trunc(1 x 100) + 111
      ++impulses;
    }
    last_out = static_cast<float>((double(r) - 50.0) / 100.0);
  }
  ASSERT_GT(impulses, 0);

  Voice voice;
  voice.LFO1.type = 5;
  PictureSurface picture;
  draw_scope(voice, picture.surface);
  EXPECT_EQ(float_bits(voice.LFO1.output()), float_bits(last_out));
  // The audio's next impulse draws where the pass left off.
  EXPECT_EQ(voice.random.draw(), draw());
}

TEST(ScopePass, AudioRandomSequenceGoesOnWhenAnotherThreadRendersTheNextBlock) {
  // OSC1 and LFO1 as random impulses: the render and the pass both draw, interleaved. Each
  // block of `moved` is rendered on a thread of its own; `stayed` renders on this thread only.
  // The sequence lives in the voice, so the blocks and the next draw are the same.
  auto noisy = [](Voice& v) {
    v.OSC1.type = 5;
    v.LFO1.type = 5;
    v.LFO1.ampl = 0.5f;
  };
  Voice moved, stayed;
  noisy(moved);
  noisy(stayed);
  PictureSurface picture;
  std::vector<unsigned char> block(32768), expected(32768);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b);
    std::thread([&] { callback(moved, picture.surface, block, int32_t(block.size())); }).join();
    callback(stayed, picture.surface, expected, int32_t(expected.size()));
    for (size_t i = 0; i < block.size(); ++i) {
      ASSERT_EQ(block[i], expected[i]) << "first differing byte " << i;
    }
  }
  EXPECT_NE(moved.random, RandomSequence()) << "the fixture draws";
  EXPECT_EQ(moved.random.draw(), stayed.random.draw());
}

TEST(ScopePass, RandomDrawsOfLfosAndOsc1KeepTheOrderOfWholeSteps) {
  // LFO2 and OSC1 as random impulses, both drawing at every step of the pass, with the other
  // LFOs moving: the pass's draws interleave as whole voice steps make them. Compared with a
  // plain reference re-run: the last step's outputs and where the sequence stands.
  Voice voice;
  voice_reference::Voice reference;
  voice.LFO1.freq = reference.lfo[0].freq = 3.0f;
  voice.LFO2.type = reference.lfo[1].type = 5;
  voice.LFO2.ampl = reference.lfo[1].ampl = 0.3f;
  voice.LFO3.freq = reference.lfo[2].freq = 1.0f;
  voice.LFO4.freq = reference.lfo[3].freq = 5.0f;
  voice.LFO4.ampl = reference.lfo[3].ampl = 0.01f;
  voice.OSC1.type = reference.osc1.type = 5;
  PictureSurface picture;
  draw_scope(voice, picture.surface);
  float o[4];
  for (int step = 0; step < 12802; ++step) reference.step(false, o);
  EXPECT_EQ(float_bits(voice.OSC1.output()), float_bits(reference.osc1.out));
  EXPECT_EQ(float_bits(voice.LFO2.output()), float_bits(reference.lfo[1].out));
  EXPECT_EQ(float_bits(voice.OSC1.aampl), float_bits(reference.osc1.aampl));
  EXPECT_EQ(voice.random.draw(), reference.random.draw());
}

TEST(ScopePass, BlockShorterThanOneFrameStillDrawsTheWholePicture) {
  // No frame is rendered, so OSC1 keeps the 440 Hz the previous block set, although the note
  // has moved on to 70 since.
  const auto expected = scope_reference::picture(scope_reference::Settings{});
  for (int32_t length : {3, 2, 1, 0, -4, -32768}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    Voice voice;
    std::vector<unsigned char> block(32768);
    render_frames(voice, block.data(), int32_t(block.size()));
    voice.note = 70;
    const auto times = time_bits(voice);

    PictureSurface picture;
    picture.fill(0x5A5A5A5A);
    callback(voice, picture.surface, block, length);
    EXPECT_EQ(float(voice.OSC1.freq), 440.0f);
    EXPECT_EQ(time_bits(voice), times);
    const std::string difference = scope_reference::first_difference(
        expected.pixels, scope_reference::pixels_of(picture.surface));
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

TEST(ScopePass, SurfaceThatCannotHoldThePictureGetsNoPixelButThePassRuns) {
  struct Case {
    const char* name;
    int w, h, depth;
  } cases[] = {{"16 bits per pixel", 640, 800, 16},
               {"one column short", 639, 800, 32},
               {"one row short", 640, 799, 32},
               {"no surface", 0, 0, 0}};
  Voice drawn;
  set_moving(drawn);
  PictureSurface good;
  draw_scope(drawn, good.surface);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Surface* surface =
        c.depth == 0 ? nullptr
                     : SDL_CreateRGBSurface(SDL_SWSURFACE, c.w, c.h, c.depth, 0, 0, 0, 0);
    if (surface != nullptr) {
      std::memset(surface->pixels, 0x5A, size_t(surface->h) * surface->pitch);
    }
    Voice voice;
    set_moving(voice);
    draw_scope(voice, surface);
    // The pass ran in full: the same last step as on a proper surface.
    EXPECT_EQ(float_bits(voice.OSC1.output()), float_bits(drawn.OSC1.output()));
    EXPECT_EQ(float_bits(voice.OSC1.afreq), float_bits(drawn.OSC1.afreq));
    EXPECT_EQ(float_bits(voice.OSC1.time), 0u);
    if (surface != nullptr) {
      const auto* bytes = static_cast<const unsigned char*>(surface->pixels);
      for (size_t i = 0; i < size_t(surface->h) * surface->pitch; ++i) {
        ASSERT_EQ(bytes[i], 0x5A) << "first byte written: " << i;
      }
      SDL_FreeSurface(surface);
    }
  }
}
