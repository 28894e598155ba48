#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "synth/voice.h"
#include "tests/support/float_bits.h"
#include "tests/support/voice_reference.h"

namespace {

struct Frame {
  int16_t left, right;
};

std::vector<Frame> render(Voice& voice, int frames) {
  std::vector<unsigned char> block(4 * frames);
  render_frames(voice, block.data(), static_cast<int32_t>(block.size()));
  std::vector<Frame> out(frames);
  for (int i = 0; i < frames; ++i) {
    // Little-endian 16-bit samples, left first.
    out[i].left = static_cast<int16_t>(block[4 * i] | block[4 * i + 1] << 8);
    out[i].right = static_cast<int16_t>(block[4 * i + 2] | block[4 * i + 3] << 8);
  }
  return out;
}

}  // namespace

TEST(NoteFrequency, FollowsTwelveNotesToTheOctave) {
  EXPECT_EQ(float_bits(note_frequency(58)), float_bits(440.0f));
  EXPECT_EQ(float_bits(note_frequency(70)), float_bits(880.0f));
  EXPECT_EQ(float_bits(note_frequency(46)), float_bits(220.0f));
  EXPECT_LE(note_frequency(-207), 0.0001f);
  EXPECT_GT(note_frequency(-206), 0.0001f);
  // note + 11 wraps as a 32-bit integer instead of overflowing.
  EXPECT_EQ(float_bits(note_frequency(2147483647)),
            float_bits(static_cast<float>(8.1757989 * std::pow(2.0, -2147483638.0 / 12.0))));
}

TEST(Renderer, FirstFramesFromTheStartSettings) {
  Voice voice;
  const auto frames = render(voice, 4);
  const int16_t expected[] = {1876, 3731, 5542, 7288};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].left, expected[i]);
    EXPECT_EQ(frames[i].right, expected[i]);
  }
}

TEST(Renderer, NoteChangeIsHeardOneFrameLate) {
  Voice voice;
  voice.note = 70;
  const auto frames = render(voice, 2);
  EXPECT_EQ(frames[0].left, 1876);  // still 440 Hz
  EXPECT_EQ(frames[1].left, 4350);
  EXPECT_EQ(frames[1].right, 4350);
  EXPECT_EQ(float(voice.OSC1.freq), 880.0f);
}

TEST(Renderer, EachChannelKeepsItsOwnRoundingOfTheMix) {
  // Frames of the first block at the start settings where the precision of the mix shows,
  // found with a plain double-precision reference: OSC1's value rounded to a float before the
  // sum, OSC2's product not rounded, and only the right channel rounding the sum to a float.
  Voice voice;
  const auto frames = render(voice, 8192);
  const struct {
    int frame;  // counted from 1
    int16_t left, right;
  } cases[] = {
      {223, 12972, 12973},   // m = 12972.99964: the float rounding reaches 12973
      {2932, 9551, 9551},    // m = 9551.00003: s1 unrounded would fall below 9551
      {5651, -3205, -3205},  // m = -3205.99987: OSC2's product rounded would cross -3206
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(frames[c.frame - 1].left, c.left);
    EXPECT_EQ(frames[c.frame - 1].right, c.right);
  }
}

TEST(Renderer, MixBecomesSamplesTruncatedAndSaturated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double mix;
    int16_t left, right;
  } cases[] = {
      {1234.99999, 1234, 1235},  // the float rounding of the mix crosses an integer
      {-1234.99999, -1234, -1235},
      {0.99, 0, 0},
      {-0.99, 0, 0},
      {32767.9, 32767, 32767},
      {40000.5, 32767, 32767},
      {-40000.5, -32768, -32768},
      {inf, 32767, 32767},
      {-inf, -32768, -32768},
      {1e300, 32767, 32767},  // the float rounding is infinite: still saturates
      {nan, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mix);
    EXPECT_EQ(sample_from_mix(c.mix), c.left);
    EXPECT_EQ(sample_from_mix(double(static_cast<float>(c.mix))), c.right);
  }
}

TEST(Renderer, LoudVoiceSaturatesInsteadOfWrapping) {
  Voice voice;
  voice.OSC1.ampl = 5.0f;  // 50000 at the crest: beyond 16 bits
  const auto frames = render(voice, 200);
  int16_t highest = 0;
  for (const auto& f : frames) highest = std::max(highest, f.left);
  EXPECT_EQ(highest, 32767);
  // The rise is monotone through the first quarter period: a wrap would drop negative.
  for (int i = 1; i < 20; ++i) EXPECT_GE(frames[i].left, frames[i - 1].left) << "frame " << i;
}

TEST(Renderer, WritesWholeFramesOnlyAndNothingForShortBlocks) {
  const struct {
    int32_t length;
    int written;
  } cases[] = {{32768, 32768}, {6, 4}, {7, 4}, {4, 4}, {3, 0}, {0, 0}, {-1, 0}, {-32768, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Voice voice;
    std::vector<unsigned char> block(32772, 0xAB);
    render_frames(voice, block.data(), c.length);
    for (size_t i = c.written; i < block.size(); ++i) {
      ASSERT_EQ(block[i], 0xAB) << "byte " << i << " was written";
    }
    // A frame of the start settings is never 0xABAB on both channels.
    if (c.written > 0) {
      EXPECT_NE(block[0] | block[1] << 8, 0xABAB);
    }
    EXPECT_EQ(float(voice.OSC1.time) != 0.0f, c.written > 0);
  }
}

TEST(Renderer, LfoWithAZeroKnobLeavesTheVoiceAlone) {
  Voice plain;
  const auto reference = render(plain, 2000);
  for (int type = 1; type <= 5; ++type) {
    for (bool zero_freq : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (zero_freq ? " freq 0" : " ampl 0"));
      Voice voice;
      for (Oscillator* lfo : {&voice.LFO1, &voice.LFO2, &voice.LFO3, &voice.LFO4}) {
        lfo->type = type;
        if (zero_freq) {
          lfo->ampl = 0.7f;
        } else {
          lfo->ampl = 0.0f;
          lfo->freq = 3.0f;
        }
      }
      const auto frames = render(voice, 2000);
      for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].left, reference[i].left) << "first difference at frame " << i;
      }
    }
  }
}

TEST(Renderer, Lfo1SwingsTheAppliedAmplitudeBetweenZeroAndTwice) {
  Voice voice;
  voice.LFO1.freq = 10.0f;  // 4410 frames a cycle
  std::vector<unsigned char> block(4);
  float lowest = 10.0f, highest = -10.0f;
  for (int i = 0; i < 4410; ++i) {
    render_frames(voice, block.data(), 4);
    lowest = std::min(lowest, float(voice.OSC1.aampl));
    highest = std::max(highest, float(voice.OSC1.aampl));
  }
  EXPECT_NEAR(lowest, 0.0f, 1e-6);
  EXPECT_NEAR(highest, 2.0f, 1e-6);
  EXPECT_EQ(float(voice.OSC1.ampl), 1.0f);  // the knob itself never moves
}

TEST(Renderer, ModulationsComposeInOrderFromTheKnobs) {
  // A plain double reference of one voice step with all four LFOs as ramps (type 2), whose
  // outputs are easy to state: o = t * A after the first step's advance.
  Voice voice;
  const float lfo_freq[] = {4410.0f, 2205.0f, 441.0f, 8820.0f};  // LFO1..LFO4
  const float lfo_ampl[] = {0.5f, 0.25f, 2.0f, 0.125f};
  Oscillator* lfos[] = {&voice.LFO1, &voice.LFO2, &voice.LFO3, &voice.LFO4};
  for (int i = 0; i < 4; ++i) {
    lfos[i]->type = 2;
    lfos[i]->freq = lfo_freq[i];
    lfos[i]->ampl = lfo_ampl[i];
  }
  voice_step(voice, false);
  float o[4];
  for (int i = 0; i < 4; ++i) {
    const float t = static_cast<float>(double(lfo_freq[i]) / 44100.0);
    o[i] = static_cast<float>(double(t) * double(lfo_ampl[i]));
  }
  const float aampl = static_cast<float>(double(o[0]) * 1.0 + 1.0);
  float afreq = static_cast<float>(double(o[1]) * 440.0 + 440.0);
  afreq = static_cast<float>(double(o[3]) * double(afreq) + double(afreq));
  const float aphase = static_cast<float>(double(o[2]) * 1.0 + 1.0);
  EXPECT_EQ(float_bits(voice.OSC1.aampl), float_bits(aampl));
  EXPECT_EQ(float_bits(voice.OSC1.afreq), float_bits(afreq));
  EXPECT_EQ(float_bits(voice.OSC1.aphase), float_bits(aphase));
  EXPECT_EQ(float(voice.OSC1.freq), 440.0f);  // no note step
  const float t1 = static_cast<float>(double(afreq) / 44100.0);
  EXPECT_EQ(float_bits(voice.OSC1.time), float_bits(t1));
  EXPECT_EQ(float_bits(voice.OSC1.output()),
            float_bits(static_cast<float>(std::sin((double(t1) + double(aphase)) * 6.2831853) *
                                          double(aampl))));
}

TEST(Renderer, RandomDrawsKeepTheOrderOfWholeFramesWhileTheLfosRunAhead) {
  // Blocks of uneven lengths with the waveforms changed between them, so that frames in which
  // LFOs, OSC1 and OSC2 draw fall everywhere within the LFOs' run ahead.
  struct Change {
    int frames;
    const char* what;
    void (*to_voice)(Voice&);
    void (*to_plain)(voice_reference::Voice&);
  };
  const Change blocks[] = {
      {50, "moving LFOs, OSC1 random impulses",
       [](Voice& v) { v.LFO1.freq = 3.0f; v.LFO2.freq = 0.5f; v.LFO2.ampl = 0.02f; v.LFO3.freq = 1.0f; v.LFO4.freq = 7.0f; v.LFO4.ampl = 0.01f; v.OSC1.type = 5; },
       [](voice_reference::Voice& p) { p.lfo[0].freq = 3.0f; p.lfo[1].freq = 0.5f; p.lfo[1].ampl = 0.02f; p.lfo[2].freq = 1.0f; p.lfo[3].freq = 7.0f; p.lfo[3].ampl = 0.01f; p.osc1.type = 5; }},
      {7, "LFO3 random impulses too",
       [](Voice& v) { v.LFO3.type = 5; }, [](voice_reference::Voice& p) { p.lfo[2].type = 5; }},
      {100, "LFO3 a sine again, LFO2 impulses at amplitude 0 (no draws)",
       [](Voice& v) { v.LFO3.type = 1; v.LFO2.type = 5; v.LFO2.ampl = 0.0f; },
       [](voice_reference::Voice& p) { p.lfo[2].type = 1; p.lfo[1].type = 5; p.lfo[1].ampl = 0.0f; }},
      {33, "OSC2 random impulses after OSC1's",
       [](Voice& v) { v.OSC2.type = 5; }, [](voice_reference::Voice& p) { p.osc2.type = 5; }},
      {1000, "LFO1 and LFO4 impulses at 440 Hz, OSC2 a sine again",
       [](Voice& v) { v.LFO1.type = 5; v.LFO1.freq = 440.0f; v.LFO4.type = 5; v.OSC2.type = 1; },
       [](voice_reference::Voice& p) { p.lfo[0].type = 5; p.lfo[0].freq = 440.0f; p.lfo[3].type = 5; p.osc2.type = 1; }},
      {4099, "LFO1 and LFO4 sines again: the LFOs run ahead once more",
       [](Voice& v) { v.LFO1.type = 1; v.LFO4.type = 1; },
       [](voice_reference::Voice& p) { p.lfo[0].type = 1; p.lfo[3].type = 1; }},
  };
  Voice voice;
  voice_reference::Voice reference;
  for (const Change& b : blocks) {
    SCOPED_TRACE(b.what);
    b.to_voice(voice);
    b.to_plain(reference);
    const auto frames = render(voice, b.frames);
    for (int i = 0; i < b.frames; ++i) {
      const auto expected = reference.frame();
      ASSERT_EQ(frames[i].left, expected.first) << "first differing frame: " << i;
      ASSERT_EQ(frames[i].right, expected.second) << "first differing frame: " << i;
    }
    EXPECT_EQ(voice.random.draw(), reference.random.draw()) << "where the sequences stand";
  }
}

TEST(Renderer, VoiceComesBackFromNotesAbove441KHzAndFromNegativeFrequencies) {
  // The voice and the plain reference, block after block: note 363 (19.7 GHz), back to 62,
  // note 2000 (an infinite frequency), back to 62, LFO2 swinging OSC1's frequency below 0,
  // then LFO2 still again. After each return OSC1 is a full sine again.
  struct Change {
    const char* what;
    int32_t note;
    float lfo2_freq, lfo2_ampl;
  };
  const Change blocks[] = {
      {"note 363", 363, 0.0f, 1.0f},          {"back to 62", 62, 0.0f, 1.0f},
      {"note 2000", 2000, 0.0f, 1.0f},        {"back to 62", 62, 0.0f, 1.0f},
      {"LFO2 of amplitude 3", 62, 5.0f, 3.0f}, {"LFO2 still", 62, 0.0f, 3.0f},
  };
  Voice voice;
  voice_reference::Voice reference;
  for (const Change& b : blocks) {
    SCOPED_TRACE(b.what);
    voice.note = reference.note = b.note;
    voice.LFO2.freq = reference.lfo[1].freq = b.lfo2_freq;
    voice.LFO2.ampl = reference.lfo[1].ampl = b.lfo2_ampl;
    const auto frames = render(voice, 8192);
    for (int i = 0; i < 8192; ++i) {
      const auto expected = reference.frame();
      ASSERT_EQ(frames[i].left, expected.first) << "first differing frame: " << i;
      ASSERT_EQ(frames[i].right, expected.second) << "first differing frame: " << i;
    }
    if (std::isfinite(note_frequency(b.note))) {
      EXPECT_LE(std::fabs(float(voice.OSC1.time)), 10.0f) << "where the block left the time";
    }
    if (b.note == 62 && b.lfo2_freq == 0.0f) {
      float lowest = 1.0f, highest = -1.0f;
      std::vector<unsigned char> frame(4);
      for (int i = 0; i < 100; ++i) {
        render_frames(voice, frame.data(), 4);
        reference.frame();
        lowest = std::min(lowest, voice.OSC1.output());
        highest = std::max(highest, voice.OSC1.output());
      }
      EXPECT_LT(lowest, -0.99f);
      EXPECT_GT(highest, 0.99f);
    }
  }
}
