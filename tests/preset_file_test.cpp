// The preset file: what keys leave comes back, saved and read again, to the same bits and the
// same sound; a file with any wrong line is refused with its file and line, nothing applied.
#include "app/preset_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/midi_control.h"
#include "app/preset.h"
#include "app/program.h"
#include "synth/stream_format.h"
#include "synth/voice.h"
#include "tests/support/captured_output.h"
#include "tests/support/float_bits.h"

namespace {

// Everything a preset holds, floats by their bits, in one comparable text.
std::string bits_of(const Preset& p) {
  char line[512];
  std::snprintf(line, sizeof line, "note %d osc1 %08x/%d", int(p.note), float_bits(p.osc1_ampl),
                int(p.osc1_type_sel));
  std::string text = line;
  for (const Preset::Lfo& lfo : p.lfo) {
    std::snprintf(line, sizeof line, " lfo %08x %08x/%d", float_bits(lfo.freq),
                  float_bits(lfo.ampl), int(lfo.type_sel));
    text += line;
  }
  std::snprintf(line, sizeof line, " vca %08x %08x %08x", float_bits(p.vca_attack),
                float_bits(p.vca_decay), float_bits(p.vca_sustain));
  return text + line;
}

std::string status_of(const Program& program) {
  CapturedOutput out;
  print_status(program, out.stream());
  return out.text();
}

// One block of the voice's sound from its first frame, as the stream callback renders it.
std::vector<unsigned char> first_block(Program& program) {
  std::vector<unsigned char> block(stream_buffer_bytes);
  render_frames(program.voice, block.data(), stream_buffer_bytes);
  return block;
}

// The index of the first byte that differs, or -1.
long first_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return long(i);
  }
  return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

void press(Program& program, const std::string& keys) {
  CapturedOutput out;
  for (char key : keys) handle_console_key(program, static_cast<unsigned char>(key), out.stream());
}

TEST(PresetFile, KeysSavedAndReadBackGiveTheSameSettingsStatusAndSound) {
  // Key runs that leave values a decimal print would not bring back: the residues of steps up
  // and down, amplitudes near the snap, every waveform (5 draws random numbers), notes far
  // out, VCA values below zero.
  const std::vector<std::string> runs = {
      "",
      "eet77u999",
      "7777eeee999jttttoo4444a",
      "tttggg" "yyyyyhh" "rrrrrrrrrrrrrrrrrrrrf" "iiiik" "pppp",
      std::string(99, 's') + "+++++",
      std::string(40, 'q') + "x,,,,;;;;;;;;;;" "==========" ")))))))-)))",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "uuuuuuuuuuuuuuuuuuuuuuuuuoooo"
      "+++++++" "77777778888888999999944444444",
  };
  for (const std::string& keys : runs) {
    SCOPED_TRACE("keys '" + keys + "'");
    std::unique_ptr<Program> played(create_program());
    press(*played, keys);

    const std::string text = format_preset(preset_of(*played));
    Preset read;
    std::vector<std::string> problems;
    ASSERT_TRUE(parse_preset(text, "saved.txt", &read, &problems)) << problems.front();
    std::unique_ptr<Program> loaded(create_program());
    apply_preset(*loaded, read);

    EXPECT_EQ(bits_of(preset_of(*loaded)), bits_of(preset_of(*played))) << text;
    EXPECT_EQ(status_of(*loaded), status_of(*played));
    // The waveforms themselves, and the next type key goes on from the same count.
    press(*played, "+7894");
    press(*loaded, "+7894");
    EXPECT_EQ(status_of(*loaded), status_of(*played));
    EXPECT_EQ(first_difference(first_block(*loaded), first_block(*played)), -1);
  }
}

TEST(PresetFile, ControllerValuesComeBackToTheSameBits) {
  // The controllers set values the keys' steps do not (12.7 Hz, 1.27, a sustain of 1).
  std::unique_ptr<Program> played(create_program());
  MidiPlay play;
  CapturedOutput out;
  for (uint8_t cc : {1, 7, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 73, 75, 79}) {
    apply_midi_event(*played, play, MidiEvent{MidiEventKind::control, 0, cc, 127}, out.stream());
  }
  Preset read;
  std::vector<std::string> problems;
  ASSERT_TRUE(parse_preset(format_preset(preset_of(*played)), "cc.txt", &read, &problems));
  EXPECT_EQ(bits_of(read), bits_of(preset_of(*played)));
}

TEST(PresetFile, EveryFloatInRangeIsWrittenToReadBackToItsBits) {
  // The ends of each range and values whose shortest form is long.
  const float tiny_above_snap = std::nextafter(0.0001f, 1.0f);
  const std::vector<float> values = {0.0f, tiny_above_snap, 0.1f, 1.01f, 0.30000001192092896f,
                                     6.6e-7f + 1.0f, 16777216.0f, 3.0e38f, FLT_MAX,
                                     std::nextafter(FLT_MAX, 0.0f)};
  for (float value : values) {
    SCOPED_TRACE(value);
    Preset written;
    written.lfo[1].freq = value;
    written.osc1_ampl = value;
    written.vca_attack = -value;
    written.vca_sustain = value;
    Preset read;
    std::vector<std::string> problems;
    ASSERT_TRUE(parse_preset(format_preset(written), "f.txt", &read, &problems))
        << problems.front();
    EXPECT_EQ(bits_of(read), bits_of(written));
  }
}

TEST(PresetFile, AWrittenPresetIsPlainText) {
  Preset preset;
  preset.note = 63;
  preset.osc1_ampl = 0.99f;  // stored as 0.9900000095...: written as the shortest "0.99"
  preset.lfo[1].freq = 0.3f;
  preset.lfo[0].type_sel = 2;
  preset.vca_attack = -90.0f;
  const std::string text = format_preset(preset);
  const std::string settings = text.substr(text.find("\nnote") + 1);
  EXPECT_EQ(settings,
            "note 63\n"
            "osc1_ampl 0.99\n"
            "osc1_type 0\n"
            "lfo1_freq 0\n"
            "lfo1_ampl 1\n"
            "lfo1_type 2\n"
            "lfo2_freq 0.3\n"
            "lfo2_ampl 1\n"
            "lfo2_type 0\n"
            "lfo3_freq 0\n"
            "lfo3_ampl 1\n"
            "lfo3_type 0\n"
            "lfo4_freq 0\n"
            "lfo4_ampl 1\n"
            "lfo4_type 0\n"
            "vca_attack -90\n"
            "vca_decay 400\n"
            "vca_sustain 0\n");
  EXPECT_EQ(text.compare(0, 2, "# "), 0);  // it starts with a comment that says what it is
}

TEST(PresetFile, WhatAPersonMayWriteIsRead) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // bits_of the preset read
  };
  Preset lfo2;
  lfo2.lfo[1].freq = 0.5f;
  lfo2.note = -3;
  const std::string lfo2_bits = bits_of(lfo2);
  const std::vector<Case> cases = {
      {"an empty file: the start values", "", bits_of(Preset{})},
      {"comments, blank lines, tabs", "# mine\n\n\tnote\t-3  # low\n  lfo2_freq 0.5\n#\n",
       lfo2_bits},
      {"Windows line ends and a byte-order mark", "\xEF\xBB\xBFnote -3\r\nlfo2_freq 5e-1\r\n",
       lfo2_bits},
      {"no line end at the end", "lfo2_freq .5\nnote -3", lfo2_bits},
      {"a negative zero is the snap's zero", "osc1_ampl -0\n", [] {
         Preset zero;
         zero.osc1_ampl = 0.0f;
         return bits_of(zero);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preset read;
    std::vector<std::string> problems;
    ASSERT_TRUE(parse_preset(c.text, "mine.txt", &read, &problems)) << problems.front();
    EXPECT_EQ(bits_of(read), c.expected);
  }
}

TEST(PresetFile, AWrongLineRefusesTheWholeFileSayingWhereAndWhy) {
  struct Case {
    std::string text;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      // The right lines around a wrong one are not applied either.
      {"note 60\nlfo5_freq 1\nlfo2_ampl 0.5\n", {"bad.txt:2: unknown setting 'lfo5_freq'"}},
      {"Note 60\n", {"bad.txt:1: unknown setting 'Note'"}},
      {"note 60\nnote 61\n", {"bad.txt:2: note is given twice (first on line 1)"}},
      {"lfo1_freq\n", {"bad.txt:1: lfo1_freq takes one value, not 0"}},
      {"lfo1_freq 1 2\n", {"bad.txt:1: lfo1_freq takes one value, not 2"}},
      {"lfo1_freq=1\n", {"bad.txt:1: unknown setting 'lfo1_freq=1'"}},
      {"lfo1_freq abc\n", {"bad.txt:1: lfo1_freq 'abc' is not a number"}},
      {"lfo1_freq 1,5\n", {"bad.txt:1: lfo1_freq '1,5' is not a number"}},
      {"lfo1_freq +1\n", {"bad.txt:1: lfo1_freq '+1' is not a number"}},
      {"lfo1_freq 0x10\n", {"bad.txt:1: lfo1_freq '0x10' is not a number"}},
      {"note 1.5\n", {"bad.txt:1: note '1.5' is not a whole number"}},
      {"note 2147483648\n",
       {"bad.txt:1: note '2147483648' is out of range: a whole number from -2147483648 to "
        "2147483647"}},
      {"osc1_ampl -0.01\n", {"bad.txt:1: osc1_ampl '-0.01' is out of range: 0, or above 0.0001"}},
      {"osc1_ampl 0.0001\n", {"bad.txt:1: osc1_ampl '0.0001' is out of range: 0, or above 0.0001"}},
      {"lfo3_freq nan\n", {"bad.txt:1: lfo3_freq 'nan' is out of range: 0, or above 0.0001"}},
      {"lfo3_freq inf\n", {"bad.txt:1: lfo3_freq 'inf' is out of range: 0, or above 0.0001"}},
      {"lfo3_freq 1e39\n", {"bad.txt:1: lfo3_freq '1e39' is out of range: 0, or above 0.0001"}},
      {"osc1_type 6\n", {"bad.txt:1: osc1_type '6' is out of range: 0 to 5"}},
      {"lfo4_type -1\n", {"bad.txt:1: lfo4_type '-1' is out of range: 0 to 5"}},
      {"lfo4_type 2.0\n", {"bad.txt:1: lfo4_type '2.0' is not a whole number"}},
      {"vca_attack -inf\n", {"bad.txt:1: vca_attack '-inf' is out of range: a finite number"}},
      {"vca_sustain -0.1\n", {"bad.txt:1: vca_sustain '-0.1' is out of range: 0 or above"}},
      // Every wrong line is told, not only the first.
      {"# two wrong\nnote x\n\nvca_decay\n",
       {"bad.txt:2: note 'x' is not a whole number", "bad.txt:4: vca_decay takes one value, not 0"}},
      // A binary file's words are shown readably, and shortened.
      {std::string("\x01\x02zz\0q", 6) + std::string(60, 'w') + "\n",
       {"bad.txt:1: unknown setting '??zz?qwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Preset preset;
    preset.note = 12345;  // what was there before: kept as it was
    std::vector<std::string> problems;
    EXPECT_FALSE(parse_preset(c.text, "bad.txt", &preset, &problems));
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(bits_of(preset), [] {
      Preset before;
      before.note = 12345;
      return bits_of(before);
    }());
  }
}

}  // namespace
