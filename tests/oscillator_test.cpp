#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "synth/oscillator.h"
#include "synth/random.h"
#include "tests/support/float_bits.h"
#include "tests/support/captured_output.h"

namespace {

// A step as the callers run it: knobs into applied fields, then the step. A noise oscillator
// draws from `random`.
void run(Oscillator& osc, RandomSequence& random) {
  osc.copy_knobs();
  osc.step(random);
}

// The same for waveforms that draw nothing.
void run(Oscillator& osc) {
  RandomSequence unused;
  run(osc, unused);
}

std::string printed(const Oscillator& osc) {
  return printed_by([&](std::FILE* f) { osc.print(f); });
}

}  // namespace

TEST(Oscillator, SineAt880HzMatchesItsFirstThreeSteps) {
  Oscillator osc(1.0f, 880.0f, 1);
  const double times[] = {0.0199546, 0.0399093, 0.0598639};
  const double outs[] = {0.1250505, 0.2481378, 0.3673296};
  float ref_time = 0.0f;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    run(osc);
    EXPECT_NEAR(osc.time, times[i], 5e-8);
    EXPECT_NEAR(osc.output(), outs[i], 5e-8);
    // A plain double-precision reference, rounded to float at each store.
    ref_time = static_cast<float>(880.0 / 44100.0 + static_cast<double>(ref_time));
    const float ref_out =
        static_cast<float>(std::sin((static_cast<double>(ref_time) + 1.0) * 6.2831853) * 1.0);
    EXPECT_EQ(float_bits(osc.time), float_bits(ref_time));
    EXPECT_EQ(float_bits(osc.output()), float_bits(ref_out));
  }
}

TEST(Oscillator, SineAtZeroFrequencyFreezesJustBelowZero) {
  Oscillator osc(1.0f, 0.0f, 1);
  const float frozen = static_cast<float>(std::sin(6.2831853));
  EXPECT_NEAR(frozen, -7.18e-9, 0.01e-9);
  for (int i = 0; i < 5; ++i) {
    run(osc);
    EXPECT_EQ(float_bits(osc.time), float_bits(0.0f));
    EXPECT_EQ(float_bits(osc.output()), float_bits(frozen));
  }
}

TEST(Oscillator, RampWrapsOnlyAboveTen) {
  Oscillator osc(1.0f, 44100.0f, 2);
  const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    run(osc);
    EXPECT_EQ(float_bits(osc.time), float_bits(expected[i]));
    EXPECT_EQ(float_bits(osc.output()), float_bits(expected[i]));
  }
}

TEST(Oscillator, NegativeFrequencyFallsBelowZeroAndWrapsBelowMinusTen) {
  // Down to -10 as the plain step goes (the ramps give negative values); below -10 the time
  // comes up by 10, the mirror of the wrap above 10: -10 stays, -11 gives -1.
  Oscillator ramp(1.0f, -44100.0f, 3);
  const float expected[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -1, -2, -3, -4, -5};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    run(ramp);
    EXPECT_EQ(float_bits(ramp.time), float_bits(expected[i]));
    EXPECT_EQ(float_bits(ramp.output()), float_bits(expected[i] - 0.5f));
  }
}

TEST(Oscillator, FrequencyAbove441KHzKeepsTheTimeExactModuloTen) {
  // 50803200 Hz advances the time by exactly 1152 per step: 2 modulo 10. The plain step would
  // leave 1152, then 2294, ..., and never come back.
  Oscillator ramp(1.0f, 50803200.0f, 2);
  const float expected[] = {2, 4, 6, 8, 10, 2, 4, 6, 8, 10, 2};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    run(ramp);
    EXPECT_EQ(float_bits(ramp.time), float_bits(expected[i]));
    EXPECT_EQ(float_bits(ramp.output()), float_bits(expected[i]));
  }
}

namespace {

// A voice at note 62, a visit to `freq`, and back to note 62. During the visit every step
// whose plain advance and single wrap stay within 0..10 gives exactly that time; a finite
// frequency never leaves -10..10 (0..10 when it is not negative). After the return the
// oscillator steps exactly as a new one started from the time it came back with (from 0 after a
// time that is no number), and a sine is a full sine again.
void visit_and_return(float freq, int32_t type) {
  const float note62 = 554.365234f;
  Oscillator osc(1.0f, note62, type);
  for (int i = 0; i < 100; ++i) run(osc);
  osc.freq = freq;
  const double inc = double(freq) / 44100.0;
  for (int i = 0; i < 3000; ++i) {
    const float before = osc.time;
    run(osc);
    float plain = static_cast<float>(inc + double(before));
    if (plain > 10.0f) plain = static_cast<float>(double(plain) - 10.0);
    if (plain >= 0.0f && plain <= 10.0f) {
      ASSERT_EQ(float_bits(osc.time), float_bits(plain)) << "step " << i;
    }
    if (std::isfinite(freq)) {
      ASSERT_LE(std::fabs(float(osc.time)), 10.0f) << "step " << i;
      if (freq >= 0.0f) {
        ASSERT_GE(float(osc.time), 0.0f) << "step " << i;
      }
    }
  }
  const float back = osc.time;
  osc.freq = note62;
  Oscillator fresh(1.0f, note62, type);
  fresh.time = std::isfinite(back) ? back : 0.0f;
  float lowest = 1.0f, highest = -1.0f;
  for (int i = 0; i < 2000; ++i) {
    run(osc);
    run(fresh);
    ASSERT_EQ(float_bits(osc.time), float_bits(fresh.time)) << "step " << i;
    ASSERT_EQ(float_bits(osc.output()), float_bits(fresh.output())) << "step " << i;
    lowest = std::min(lowest, osc.output());
    highest = std::max(highest, osc.output());
  }
  if (type == 1) {
    EXPECT_LT(lowest, -0.99f);
    EXPECT_GT(highest, 0.99f);
  }
}

}  // namespace

TEST(Oscillator, PlaysNormallyAgainAfterAnyFrequency) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float freq;
  } cases[] = {
      {"normal", 880.0f},
      {"441 kHz", 441000.0f},        // an advance of exactly 10: the time stays at 10
      {"note 178", 450560.0f},       // just above 441 kHz
      {"note 363", 19707508736.0f},  // as high as holding 'a' goes in seconds
      {"largest float", 3.4028235e38f},
      {"infinite", inf},             // the time becomes infinite
      {"no number", std::nanf("")},
      {"negative", -300.0f},
      {"negative, far", -1.0e9f},
      {"negative infinite", -inf},
  };
  for (const auto& c : cases) {
    for (int32_t type : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << ", type " << type);
      visit_and_return(c.freq, type);
    }
  }
}

TEST(Oscillator, PulseLevelsFollowTheFourTests) {
  // Phase and time are chosen so that sin((t + p) * 6.2831853) lands on the wanted sine value:
  // with afreq 0 the time stays 0, and p = asin(s) / 6.2831853 (up to float rounding, so the
  // sines of exactly +-0.5 are reached through the phase that gives them).
  struct Case {
    float ampl;
    double sine;
    float expected;
  };
  const Case cases[] = {
      {1.0f, 0.9, 1.0f},     {1.0f, 0.5001, 1.0f}, {1.0f, 0.2, 0.0f},   {1.0f, -0.2, 0.0f},
      {1.0f, -0.5001, -1.0f}, {1.0f, -0.9, -1.0f},  {0.3f, 0.9, 0.0f},   {0.3f, -0.9, -0.3f},
      {-1.0f, 0.9, 1.0f},    {-1.0f, -0.9, 1.0f},  {-0.3f, 0.9, 0.0f},  {0.5f, 0.9, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ampl " << c.ampl << " sine " << c.sine);
    Oscillator osc(c.ampl, 0.0f, 4);
    osc.phase = static_cast<float>(std::asin(c.sine) / 6.2831853);
    run(osc);
    EXPECT_EQ(float_bits(osc.output()), float_bits(c.expected));
  }
}

TEST(Oscillator, PulseGivesZeroAtSineOfExactlyHalf) {
  // sin(x) rounded to float is exactly 0.5 at x = pi/6 and -0.5 at x = -pi/6 (and nearby).
  for (double s : {0.5, -0.5}) {
    SCOPED_TRACE(s);
    Oscillator osc(1.0f, 0.0f, 4);
    osc.phase = static_cast<float>(std::asin(s) / 6.2831853);
    const double arg = (0.0 + double(float(osc.phase))) * 6.2831853;
    ASSERT_EQ(static_cast<float>(std::sin(arg)), static_cast<float>(s));
    run(osc);
    EXPECT_EQ(float_bits(osc.output()), float_bits(0.0f));
  }
}

TEST(Oscillator, ImpulsesAt440HzFollowTheRandomSequence) {
  RandomSequence random;
  Oscillator osc(1.0f, 440.0f, 5);
  const float expected[] = {0.6f, -0.5f, -0.5f, 0.6f, -0.5f, -0.5f};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    run(osc, random);
    EXPECT_EQ(float_bits(osc.output()), float_bits(expected[i]));
  }
  // Six steps, two impulses: eight draws. The ninth of the sequence comes next.
  EXPECT_EQ(random.draw(), 26962);
}

TEST(Oscillator, ImpulsesDrawOncePerStepWithoutImpulseAndNeverAtZeroAmplitude) {
  struct Case {
    float ampl;
    float freq;
    float out;
    int draws_per_step;
  };
  const Case cases[] = {
      {0.0f, 440.0f, 0.0f, 0},     // A = 0: no draw at all
      {1.0f, 439.0f, -0.5f, 1},    // d = 1: the remainder is always 0
      {1.0f, 438.5f, -0.5f, 1},
      {2.0f, 439.9f, -1.0f, 1},
      {1.0f, 438.0f, -0.5f, 1},    // d = 0: no impulse, and no division
      {1.0f, 437.5f, -0.5f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ampl " << c.ampl << " freq " << c.freq);
    RandomSequence random;
    Oscillator osc(c.ampl, c.freq, 5);
    for (int i = 0; i < 4; ++i) {
      run(osc, random);
      EXPECT_EQ(float_bits(osc.output()), float_bits(c.out));
    }
    random.restart();
    for (int i = 0; i < 4 * c.draws_per_step; ++i) random.draw();
    const int32_t expected_next = random.draw();
    // Replay: the oscillator's draws must have left the generator where the plain draws did.
    random.restart();
    Oscillator again(c.ampl, c.freq, 5);
    for (int i = 0; i < 4; ++i) run(again, random);
    EXPECT_EQ(random.draw(), expected_next);
  }
}

TEST(Oscillator, ImpulseRangeAndValueAreFormedInDouble) {
  // 0.29f * 100 is 28.9999992 in double (29 as a float), so the impulse range is 139: the
  // first impulse at 440 Hz (41 is odd) takes 18467 % 139 = 119, and (119 - 50 * A) / 100
  // rounds once, to 0x3F85C28F. Without an impulse at 439 Hz, A = 0.007f gives
  // -50 * A / 100 as 0xBB656042; the same formula in float steps would give 0xBB656043.
  const struct {
    float ampl, freq;
    uint32_t out_bits;
  } cases[] = {
      {0.29f, 440.0f, 0x3F85C28Fu},
      {0.007f, 439.0f, 0xBB656042u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ampl " << c.ampl << " freq " << c.freq);
    RandomSequence random;
    Oscillator osc(c.ampl, c.freq, 5);
    run(osc, random);
    EXPECT_EQ(float_bits(osc.output()), c.out_bits);
  }
}

TEST(Oscillator, ImpulseWithZeroRangeHasValueZero) {
  // aampl * 100 in (-112, -111] makes the impulse range e = 0; 41 is odd so step 1 is an
  // impulse at 440 Hz, whose value must be r = 0: out = (0 - 50 * A) / 100.
  RandomSequence random;
  Oscillator osc(-1.115f, 440.0f, 5);
  run(osc, random);
  EXPECT_EQ(float_bits(osc.output()),
            float_bits(static_cast<float>(-50.0 * double(-1.115f) / 100.0)));
  EXPECT_EQ(random.draw(), 6334);  // both draws of the impulse were taken
}

TEST(Oscillator, UnknownTypeKeepsOutputButAdvancesTime) {
  Oscillator osc(1.0f, 44100.0f, 2);
  run(osc);
  osc.type = 7;
  run(osc);
  EXPECT_EQ(float(osc.time), 2.0f);
  EXPECT_EQ(osc.output(), 1.0f);
}

TEST(Oscillator, StatusLineShowsKnobsThenAppliedFields) {
  EXPECT_EQ(printed(Oscillator(1.0f, 880.0f, 1)),
            "Freq [880.000] Ampl [1.000] Phase [1.000] - AFreq [880.000] AAmpl [1.000] "
            "APhase [1.000]  \n");
  EXPECT_EQ(printed(Oscillator(1.0f, 0.0f, 1)),
            "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] "
            "APhase [1.000]  \n");
}

TEST(Oscillator, NotANumberFrequencyGivesNotANumberWhateverCameBefore) {
  // The step remembers its last frequency and sine; a NaN must never be answered from them.
  Oscillator osc(1.0f, 0.0f, 1);
  run(osc);
  osc.freq = std::nanf("");
  run(osc);
  EXPECT_TRUE(std::isnan(float(osc.time)));
  EXPECT_TRUE(std::isnan(osc.output()));
  osc.freq = 0.0f;
  osc.time = 0.0f;
  run(osc);
  EXPECT_EQ(float_bits(osc.output()), float_bits(static_cast<float>(std::sin(6.2831853))));
}
