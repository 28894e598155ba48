/*
 * Presses console keys on a fresh program and checks two things: the fields the keys changed and
 * the status block printed after the last one. Floats are compared by their bits, so a rounding
 * difference in a step or a negative zero fails a test that a printed decimal would let through.
 * The first test runs a table of key strings, each on a program of its own, against an expected
 * state and block built from the start values. The others follow longer runs of one key, where
 * float error builds up, and probe the limit at or below which amplitudes and frequencies are set
 * to zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/controls.h"
#include "app/program.h"
#include "tests/support/float_bits.h"
#include "tests/support/captured_output.h"

namespace {

// The block a fresh program shows: note 58 at 440 Hz, OSC1 and the four idle LFOs, the VCA.
const std::vector<std::string> kStartBlock = {
    "Note [58] -> [440.000000]",
    "Freq [440.000] Ampl [1.000] Phase [1.000] - AFreq [440.000] AAmpl [1.000] APhase [1.000]  ",
    "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  ",
    "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  ",
    "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  ",
    "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  ",
    "VCA [10.000000][400.000000][0.000000] ",
};

// Everything the console keys can change, floats by their bits, in one comparable text.
struct State {
  // The defaults below are the state of a fresh program, so a case has to name only what its keys
  // change.
  int32_t note = 58;
  float ampl[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // OSC1, LFO1..LFO4
  float freq[5] = {440.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Waveform 1 is already in use while the selector below is still 0. The first press of a
  // selector key therefore moves only the selector, from 0 to 1, and the second moves both to 2.
  int32_t type[5] = {1, 1, 1, 1, 1};
  int32_t sel[5] = {0, 0, 0, 0, 0};
  float attack = 10.0f, decay = 400.0f, sustain = 0.0f;
  int32_t gate = 0;
  bool running = true;

  // The bits decide the comparison; the %g values beside them are there for reading a failure. One
  // line per oscillator lets the test's message point at the one that differs.
  std::string text() const {
    std::string s = "note " + std::to_string(note) + "\n";
    const char* names[5] = {"OSC1", "LFO1", "LFO2", "LFO3", "LFO4"};
    char line[160];
    for (int i = 0; i < 5; ++i) {
      std::snprintf(line, sizeof line, "%s ampl %08x (%g) freq %08x (%g) type %d sel %d\n",
                    names[i], float_bits(ampl[i]), double(ampl[i]), float_bits(freq[i]),
                    double(freq[i]), type[i], sel[i]);
      s += line;
    }
    std::snprintf(line, sizeof line, "VCA %08x %08x %08x (%g %g %g) gate %d\nrunning %d\n",
                  float_bits(attack), float_bits(decay), float_bits(sustain), double(attack),
                  double(decay), double(sustain), gate, int(running));
    return s + line;
  }
};

// Copies the program's fields into plain values, in the order OSC1, LFO1 to LFO4 that State and
// its text use. Both arrays here have to keep that order, or a selector would be compared under
// another oscillator's name.
State state_of(const Program& p) {
  const Oscillator* osc[5] = {&p.voice.OSC1, &p.voice.LFO1, &p.voice.LFO2, &p.voice.LFO3,
                              &p.voice.LFO4};
  const int32_t sel[5] = {p.osc1_type_sel, p.lfo1_type_sel, p.lfo2_type_sel, p.lfo3_type_sel,
                          p.lfo4_type_sel};
  State s;
  s.note = p.voice.note;
  for (int i = 0; i < 5; ++i) {
    s.ampl[i] = osc[i]->ampl;
    s.freq[i] = osc[i]->freq;
    s.type[i] = osc[i]->type;
    s.sel[i] = sel[i];
  }
  s.attack = p.VCA.attack;
  s.decay = p.VCA.decay;
  s.sustain = p.VCA.sustain;
  s.gate = p.VCA.gate;
  s.running = p.running;
  return s;
}

// A fresh program at the start of its main loop.
std::unique_ptr<Program> started_program() {
  // Running is set so that the '.' case can show it turning false.
  auto program = std::make_unique<Program>();
  program->running = true;
  return program;
}

// Presses the keys in order; the status block of the last one, as lines.
std::vector<std::string> press(Program& program, const std::string& keys) {
  std::string block;
  // The loop variable is unsigned so that a byte such as 0xE0 reaches the handler as 224 and not
  // as a negative number. The string's own length ends the loop, so a NUL counts as a key too.
  for (unsigned char key : keys) {
    // Each key replaces the block of the one before, so earlier output is dropped. An empty key
    // string would leave no block at all.
    block = printed_by([&](std::FILE* out) { handle_console_key(program, key, out); });
  }
  return lines_of(block);
}

// The block expected after a key: the start block with some lines replaced.
std::vector<std::string> start_block_with(const std::vector<std::pair<int, std::string>>& changes) {
  // Works on a copy. Index 0 is the note line, 1 is OSC1, 2 to 5 are LFO1 to LFO4 and 6 is the
  // VCA; an index has to stay within 0 to 6.
  std::vector<std::string> block = kStartBlock;
  for (const auto& [index, line] : changes) block[index] = line;
  return block;
}

// The assertions leave this helper only, not the test that called it, so a table loop goes on with
// its next case after a wrong block.
void expect_block(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // The sizes come first because the loop below indexes both vectors by the expected size.
  ASSERT_EQ(actual.size(), expected.size()) << "the status block is seven lines";
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "first differing line: " << i;
  }
}

struct KeyCase {
  std::string keys;
  // A plain function pointer is enough: the lambdas in the table capture nothing.
  void (*change)(State&);  // from the start state
  std::vector<std::pair<int, std::string>> lines;  // lines of the last block unlike the start
};

}  // namespace

// Each row starts from a new program and a new State, so no row depends on another. An empty
// change with an empty line list means the keys must end exactly where they began, as "ed" does: 0
// to 0.5 and back to 0.
TEST(ConsoleKeys, EachKeyChangesItsFieldAndPrintsTheBlock) {
  // The tail shared by the LFO lines, from the bracket that closes the amplitude. A row supplies
  // only the text before it, for example "Freq [0.500] Ampl [1.000".
  const std::string lfo = "] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  ";
  const KeyCase cases[] = {
      // Bytes that match no key change nothing and still print the block.
      {"w", [](State&) {}, {}},
      {"A", [](State&) {}, {}},
      {"Q", [](State&) {}, {}},
      {"Z", [](State&) {}, {}},
      {"X", [](State&) {}, {}},
      {"\n", [](State&) {}, {}},
      {"\r", [](State&) {}, {}},
      {"\x1b", [](State&) {}, {}},
      {std::string(1, '\0'), [](State&) {}, {}},
      {"\xe0", [](State&) {}, {}},
      {".", [](State& s) { s.running = false; }, {}},
      {"a", [](State& s) { s.note = 59; }, {{0, "Note [59] -> [440.000000]"}}},
      {"q", [](State& s) { s.note = 57; }, {{0, "Note [57] -> [440.000000]"}}},
      // ',' and ';' edit the attack and play a note.
      {",",
       [](State& s) { s.attack = 110.0f, s.note = 71, s.gate = 1; },
       {{0, "Note [71] -> [440.000000]"}, {6, "VCA [110.000000][400.000000][0.000000] "}}},
      {";",
       [](State& s) { s.attack = -90.0f, s.note = 72, s.gate = 1; },
       {{0, "Note [72] -> [440.000000]"}, {6, "VCA [-90.000000][400.000000][0.000000] "}}},
      {":", [](State& s) { s.decay = 500.0f; }, {{6, "VCA [10.000000][500.000000][0.000000] "}}},
      {"=", [](State& s) { s.decay = 300.0f; }, {{6, "VCA [10.000000][300.000000][0.000000] "}}},
      {")", [](State& s) { s.sustain = 0.1f; }, {{6, "VCA [10.000000][400.000000][0.100000] "}}},
      {"))-", [](State&) {}, {}},
      // '-' zeroes the sustain and nothing else: OSC1's waveform stays.
      {"-", [](State&) {}, {}},
      {"+", [](State& s) { s.sel[0] = 1; }, {}},
      {"++", [](State& s) { s.sel[0] = 2, s.type[0] = 2; }, {}},
      {"77", [](State& s) { s.sel[1] = 2, s.type[1] = 2; }, {}},
      {"888", [](State& s) { s.sel[2] = 3, s.type[2] = 3; }, {}},
      {"9999", [](State& s) { s.sel[3] = 4, s.type[3] = 4; }, {}},
      {"44444", [](State& s) { s.sel[4] = 5, s.type[4] = 5; }, {}},
      {"x", [](State& s) { s.note = 63, s.gate = 1; }, {{0, "Note [63] -> [440.000000]"}}},
      {"c", [](State& s) { s.note = 65, s.gate = 1; }, {{0, "Note [65] -> [440.000000]"}}},
      {"v", [](State& s) { s.note = 66, s.gate = 1; }, {{0, "Note [66] -> [440.000000]"}}},
      {"b", [](State& s) { s.note = 68, s.gate = 1; }, {{0, "Note [68] -> [440.000000]"}}},
      {"n", [](State& s) { s.note = 70, s.gate = 1; }, {{0, "Note [70] -> [440.000000]"}}},
      {"z",
       [](State& s) { s.ampl[0] = 1.01f; },
       {{1, "Freq [440.000] Ampl [1.010] Phase [1.000] - AFreq [440.000] AAmpl [1.000] "
            "APhase [1.000]  "}}},
      {"s",
       [](State& s) { s.ampl[0] = 0.99f; },
       {{1, "Freq [440.000] Ampl [0.990] Phase [1.000] - AFreq [440.000] AAmpl [1.000] "
            "APhase [1.000]  "}}},
      {"e", [](State& s) { s.freq[1] = 0.5f; }, {{2, "Freq [0.500] Ampl [1.000" + lfo}}},
      {"d", [](State&) {}, {}},  // -0.5 is snapped back to 0
      {"ed", [](State&) {}, {}},
      {"r", [](State& s) { s.ampl[1] = 1.01f; }, {{2, "Freq [0.000] Ampl [1.010" + lfo}}},
      {"f", [](State& s) { s.ampl[1] = 0.99f; }, {{2, "Freq [0.000] Ampl [0.990" + lfo}}},
      {"t", [](State& s) { s.freq[2] = 0.1f; }, {{3, "Freq [0.100] Ampl [1.000" + lfo}}},
      {"g", [](State&) {}, {}},
      {"y", [](State& s) { s.ampl[2] = 1.01f; }, {{3, "Freq [0.000] Ampl [1.010" + lfo}}},
      {"h", [](State& s) { s.ampl[2] = 0.99f; }, {{3, "Freq [0.000] Ampl [0.990" + lfo}}},
      {"u", [](State& s) { s.freq[3] = 1.0f; }, {{4, "Freq [1.000] Ampl [1.000" + lfo}}},
      {"j", [](State&) {}, {}},
      {"i", [](State& s) { s.ampl[3] = 1.01f; }, {{4, "Freq [0.000] Ampl [1.010" + lfo}}},
      {"k", [](State& s) { s.ampl[3] = 0.99f; }, {{4, "Freq [0.000] Ampl [0.990" + lfo}}},
      {"oo", [](State& s) { s.freq[4] = 2.0f; }, {{5, "Freq [2.000] Ampl [1.000" + lfo}}},
      {"l", [](State&) {}, {}},
      {"p", [](State& s) { s.ampl[4] = 1.01f; }, {{5, "Freq [0.000] Ampl [1.010" + lfo}}},
      {"m", [](State& s) { s.ampl[4] = 0.99f; }, {{5, "Freq [0.000] Ampl [0.990" + lfo}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE("keys \"" + c.keys + "\"");
    // Starts as the fresh state; the row's function then applies the expected changes to it.
    State expected;
    c.change(expected);
    auto program = started_program();
    const auto block = press(*program, c.keys);
    // Fields and block are checked separately, since some changes do not show in the block: "++"
    // alters the selector and waveform of OSC1 while all seven lines stay as they were.
    EXPECT_EQ(state_of(*program).text(), expected.text());
    expect_block(block, start_block_with(c.lines));
  }
}

TEST(ConsoleKeys, PlusStepsOsc1ThroughTheFiveWaveformsAndBackToOne) {
  auto program = started_program();
  // The first press gives 1, the waveform already in use, so the sound changes from the second
  // press on. After 5 the sixth press goes back to 1, never to 0.
  const int32_t expected[] = {1, 2, 3, 4, 5, 1, 2};
  for (int press_count = 1; press_count <= 7; ++press_count) {
    SCOPED_TRACE("press " + std::to_string(press_count));
    press(*program, "+");
    EXPECT_EQ(program->osc1_type_sel, expected[press_count - 1]);
    EXPECT_EQ(int32_t(program->voice.OSC1.type), expected[press_count - 1]);
  }
  // A selector keeps its value through other keys, and the LFO selectors are its own.
  press(*program, "w7");
  // 'w' matches no key and '7' belongs to LFO1, whose first press selects 1. OSC1 stays at the 2
  // that the seventh press of '+' gave it.
  EXPECT_EQ(int32_t(program->voice.OSC1.type), 2);
  EXPECT_EQ(int32_t(program->voice.LFO1.type), 1);
  EXPECT_EQ(int32_t(program->voice.LFO2.type), 1);
}

TEST(ConsoleKeys, HundredPressesOfSTakeOsc1AmplitudeToExactlyZero) {
  auto program = started_program();
  // A plain reference: the float amplitude minus the double 0.01, stored as float each time.
  float reference = 1.0f;
  for (int i = 1; i <= 99; ++i) {
    press(*program, "s");
    // The subtraction is done in double and rounded to float once per press. Doing it in float, or
    // computing 1 - i * 0.01 afresh, could end in different bits.
    reference = static_cast<float>(double(reference) - 0.01);
    // Stops at the first difference, because each later value is built on this one.
    ASSERT_EQ(float_bits(program->voice.OSC1.ampl), float_bits(reference)) << "press " << i;
  }
  EXPECT_NEAR(double(program->voice.OSC1.ampl), 0.0100007, 1e-7);
  // The hundredth press leaves a residue of about 6.6e-7, below the snap threshold.
  EXPECT_NEAR(double(reference) - 0.01, 6.6e-7, 0.1e-7);
  // The residue would also print as 0.000, so the bits are checked as well as the line.
  const auto block = press(*program, "s");
  EXPECT_EQ(float_bits(program->voice.OSC1.ampl), float_bits(0.0f));
  EXPECT_EQ(block[1],
            "Freq [440.000] Ampl [0.000] Phase [1.000] - AFreq [440.000] AAmpl [1.000] "
            "APhase [1.000]  ");
  // Further presses would give -0.01 each time; the snap brings that back to zero, so the
  // amplitude cannot go negative.
  press(*program, "sss");
  EXPECT_EQ(float_bits(program->voice.OSC1.ampl), float_bits(0.0f));
}

TEST(ConsoleKeys, Lfo2FrequencyUpThreeTimesAndDownThreeTimesEndsAtZero) {
  auto program = started_program();
  // The stored floats, as decimals; each decimal's nearest float is the stored value.
  const struct {
    char key;
    float freq;
  } steps[] = {
      {'t', 0.10000000149f}, {'t', 0.20000000298f}, {'t', 0.30000001192f},
      {'g', 0.20000001788f}, {'g', 0.10000001639f}, {'g', 0.0f},  // residue ~1.6e-8 snapped
  };
  // The way down does not retrace the way up. From 0.30000001192 a step of 0.1 gives
  // 0.20000001192, which rounds to the float 0.20000001788 and not to the 0.20000000298 passed on
  // the way up.
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    press(*program, std::string(1, steps[i].key));
    EXPECT_EQ(float_bits(program->voice.LFO2.freq), float_bits(steps[i].freq));
  }
}

TEST(ConsoleKeys, TenPressesOfSustainShowTenthsUpToOne) {
  auto program = started_program();
  const char* shown[] = {"0.100000", "0.200000", "0.300000", "0.400000", "0.500000",
                         "0.600000", "0.700000", "0.800000", "0.900000", "1.000000"};
  // Only the printed text is compared here: the sums drift from exact tenths, but by too little to
  // show in six decimals.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("press " + std::to_string(i + 1));
    const auto block = press(*program, ")");
    // Asserted before the last line is read by its index.
    ASSERT_EQ(block.size(), 7u);
    EXPECT_EQ(block[6], std::string("VCA [10.000000][400.000000][") + shown[i] + "] ");
  }
}

TEST(ConsoleKeys, NoteMinus207RendersAFrequencyTheSnapSetsToZero) {
  const struct {
    // Each press lowers the note by one from 58, so 265 presses give 58 - 265 = -207 and 264 give
    // -206. The two notes lie on either side of the 0.0001 limit.
    int presses_of_q;
    const char* note_line;
    bool snapped;
  } cases[] = {
      {265, "Note [-207] -> [0.000000]", true},   // 8.1757989 * 2^(-196/12) < 0.0001
      {264, "Note [-206] -> [0.000105]", false},  // 8.1757989 * 2^(-195/12) = 1.049e-4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note_line);
    auto program = started_program();
    // These presses move the note only; the frequency stays at 440 until something is rendered.
    press(*program, std::string(c.presses_of_q, 'q'));
    unsigned char frame[4];
    render_frames(program->voice, frame, 4);  // the renderer computes OSC1's frequency
    // Shows that the renderer itself left a small nonzero frequency, about 0.000099 for note -207,
    // so the zero found afterwards comes from the key.
    EXPECT_NE(float_bits(program->voice.OSC1.freq), float_bits(0.0f));
    // 'w' changes no control, yet the snap still runs, and before the block is printed: the note
    // line already shows 0.000000.
    const auto block = press(*program, "w");
    EXPECT_EQ(block[0], c.note_line);
    EXPECT_EQ(float_bits(program->voice.OSC1.freq) == float_bits(0.0f), c.snapped);
  }
}

TEST(ConsoleKeys, SnapZeroesEveryAmplitudeAndFrequencyNotAboveOneTenThousandth) {
  const float above = std::nextafter(0.0001f, 1.0f);  // the first float above 0.0001
  const struct {
    float value;
    float after;
  } values[] = {
      {-1.0f, 0.0f},
      {-0.0f, 0.0f},  // a negative zero becomes a plain zero
      {0.0001f, 0.0f},  // the float nearest 0.0001 lies just below it
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
      {above, above},
      {3.5f, 3.5f},
  };
  // These names and the pointers in the loop below follow the same order; a failure is labelled
  // wrongly if only one of them is changed.
  const char* names[10] = {"OSC1 ampl", "LFO1 ampl", "LFO2 ampl", "LFO3 ampl", "LFO4 ampl",
                           "OSC1 freq", "LFO1 freq", "LFO2 freq", "LFO3 freq", "LFO4 freq"};
  for (int field = 0; field < 10; ++field) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(names[field]) + " at " + std::to_string(v.value));
      // A new program for each value, so that only the field under test departs from its start
      // value.
      auto program = started_program();
      Voice& voice = program->voice;
      Relaxed<float>* fields[10] = {&voice.OSC1.ampl, &voice.LFO1.ampl, &voice.LFO2.ampl,
                                    &voice.LFO3.ampl, &voice.LFO4.ampl, &voice.OSC1.freq,
                                    &voice.LFO1.freq, &voice.LFO2.freq, &voice.LFO3.freq,
                                    &voice.LFO4.freq};
      *fields[field] = v.value;
      press(*program, "w");
      // Comparing bits matters for the -0.0 row, since a float comparison would take -0.0 and 0.0
      // as equal. The NaN row requires that a value which compares false with the limit is zeroed
      // too.
      EXPECT_EQ(float_bits(*fields[field]), float_bits(v.after));
    }
  }
}
