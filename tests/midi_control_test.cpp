// What MIDI events do to the program: notes with their held-note stack, the bend, the
// controllers with the keys' ranges and snap, and All Notes Off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/midi_control.h"
#include "synth/voice.h"
#include "tests/support/captured_output.h"

namespace {

// These four builders fill the event's kind, channel, number and value in that order, always on
// channel 0. A bend has no number, so that field stays 0, and its value is signed around the
// centre: -8192 is the lowest, 0 the centre, 8191 the highest.
MidiEvent on(int note, int velocity = 100) { return {MidiEventKind::note_on, 0, uint8_t(note), int16_t(velocity)}; }
MidiEvent off(int note) { return {MidiEventKind::note_off, 0, uint8_t(note), 0}; }
MidiEvent cc(int number, int value) { return {MidiEventKind::control, 0, uint8_t(number), int16_t(value)}; }
MidiEvent bend(int value) { return {MidiEventKind::bend, 0, 0, int16_t(value)}; }

// The note and gate are what the last event left behind, while the count covers every event of the
// run.
struct Played {
  int32_t note;
  int32_t gate;
  int untrigs;  // "UNTRIG" lines printed
};

// Feeds the events in order to one Program and one held-note state, so each event sees what the
// earlier ones left. The printed text is read only after the last event.
Played play(Program& p, MidiPlay& play, const std::vector<MidiEvent>& events) {
  CapturedOutput out;
  for (const MidiEvent& e : events) apply_midi_event(p, play, e, out.stream());
  const std::string text = out.text();
  int untrigs = 0;
  // Each match moves the search on by 7, the length of "UNTRIG" and its newline, so no line is
  // counted twice.
  for (size_t at = 0; (at = text.find("UNTRIG\n", at)) != std::string::npos; at += 7) ++untrigs;
  return {p.voice.note, p.VCA.gate, untrigs};
}

struct NoteCase {
  const char* name;
  std::vector<MidiEvent> events;
  int32_t note;
  int untrigs;
};

// The program's note is the MIDI number less 11: 69 gives 58, 60 gives 49, 64 gives 53. In the
// last row 60 must be gone from the held notes after CC 123. Were it still held, off(62) would go
// back to 49 and print nothing; instead the pitch stays at 51 and a second UNTRIG appears.
TEST(MidiControl, Notes) {
  const std::vector<NoteCase> cases = {
      {"A 440 is note 58", {on(69)}, 58, 0},
      {"MIDI 0 and 127 play", {on(0)}, -11, 0},
      {"MIDI 127", {on(127)}, 116, 0},
      {"the newest note wins", {on(60), on(64)}, 53, 0},
      {"releasing the newest goes back to the one held", {on(60), on(64), off(64)}, 49, 0},
      {"releasing an older note changes nothing", {on(60), on(64), off(60)}, 53, 0},
      {"back through a stack of three", {on(60), on(64), on(67), off(67), off(64)}, 49, 0},
      {"a note struck again is the newest", {on(60), on(64), on(60), off(60)}, 53, 0},
      {"the last release untriggers, the pitch stays", {on(60), off(60)}, 49, 1},
      {"velocity 0 comes as a note-off", {on(60), on(64), off(64)}, 49, 0},
      {"a note-off of a note not held does nothing", {on(60), off(61)}, 49, 0},
      {"All Notes Off releases everything once", {on(60), on(64), cc(123, 0)}, 53, 1},
      {"All Sound Off too", {on(60), cc(120, 0)}, 49, 1},
      {"All Notes Off with nothing held says nothing", {cc(123, 0)}, 58, 0},
      {"a note after All Notes Off plays", {on(60), cc(123, 0), on(62), off(62)}, 51, 2},
  };
  for (const NoteCase& c : cases) {
    // A new Program and new held notes for each row, so a note left held by one row can't change
    // the next.
    Program p;
    MidiPlay held;
    const Played result = play(p, held, c.events);
    EXPECT_EQ(result.note, c.note) << c.name;
    EXPECT_EQ(result.untrigs, c.untrigs) << c.name;
    // The gate must still read 1 after the last release: {on(60), off(60)} prints UNTRIG but
    // leaves the gate set. Rows that open with a controller strike no note first and are not held
    // to this.
    if (!c.events.empty() && c.events[0].kind == MidiEventKind::note_on) {
      EXPECT_EQ(result.gate, 1) << c.name;
    }
  }
}

// One semitone is 4096 bend units, so the lowest bend, -8192, is exactly two semitones down. The
// highest, 8191, is one unit short of two up and must land strictly between the first and second
// semitone.
TEST(MidiControl, BendIsExactAtTheCentreAndInWholeSemitones) {
  for (int32_t note : {-11, 0, 49, 58, 116}) {
    // The comparison has no tolerance: with the bend at the centre the frequency must be the very
    // same number as without one.
    EXPECT_EQ(bent_note_frequency(note, 0), note_frequency(note));
    EXPECT_EQ(bent_note_frequency(note, 4096), note_frequency(note + 1));
    EXPECT_EQ(bent_note_frequency(note, -4096), note_frequency(note - 1));
    EXPECT_EQ(bent_note_frequency(note, -8192), note_frequency(note - 2));
    EXPECT_LT(bent_note_frequency(note, 8191), note_frequency(note + 2));
    EXPECT_GT(bent_note_frequency(note, 8191), note_frequency(note + 1));
  }
  Program p;
  MidiPlay held;
  // The bend is moved off the centre first, so that the reset has something to undo.
  play(p, held, {bend(-8192), cc(121, 0)});
  EXPECT_EQ(int32_t(p.voice.bend), 0) << "Reset All Controllers centres the bend";
}

TEST(MidiControl, BentVoiceRendersAsTheNoteItBendsTo) {
  // The render with note 57 bent up one semitone is the render of note 58, frame for frame.
  Voice bent, plain;
  bent.note = 57;
  bent.bend = 4096;
  plain.note = 58;
  unsigned char a[4096], b[4096];
  // Both voices are newly made and differ only in note and bend, so any differing byte comes from
  // how the bend is applied.
  render_frames(bent, a, sizeof a);
  render_frames(plain, b, sizeof b);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

struct ControllerCase {
  const char* name;
  MidiEvent event;
  std::string line;  // a piece of the status block it must show
};

// The expected figures follow from the steps. Attack at 2 is 10 + 2 * 100 = 210. The mod wheel's
// top, 15.5 Hz, is 31 steps of 0.5, so 13 falls at 13 * 31 / 127 = 3.17, and the nearest step, 3,
// is 1.5 Hz.
TEST(MidiControl, ControllersOverTheKeysRanges) {
  const std::vector<ControllerCase> cases = {
      {"CC 7 at 100: OSC1's amplitude 1.00", cc(7, 100), "Freq [440.000] Ampl [1.000]"},
      {"CC 7 at 0 snaps to 0", cc(7, 0), "Freq [440.000] Ampl [0.000]"},
      {"CC 7 at 127: 1.27", cc(7, 127), "Ampl [1.270]"},
      {"mod wheel: LFO1 at 0.5 Hz steps", cc(1, 13), "Freq [1.500] Ampl [1.000]"},
      {"mod wheel at the top: 15.5 Hz", cc(1, 127), "Freq [15.500] Ampl [1.000]"},
      {"CC 23: LFO2 in 0.1 Hz steps", cc(23, 3), "Freq [0.300]"},
      {"CC 26: LFO3 in 1 Hz steps", cc(26, 127), "Freq [127.000]"},
      {"CC 30: LFO4's amplitude", cc(30, 25), "Ampl [0.250]"},
      {"CC 73: attack from 10 in steps of 100", cc(73, 2), "VCA [210.000000][400.000000][0.000000]"},
      {"CC 75: decay, 400 at 4", cc(75, 4), "VCA [10.000000][400.000000][0.000000]"},
      {"CC 79: sustain 0 to 1 in steps of 0.1", cc(79, 127), "VCA [10.000000][400.000000][1.000000]"},
      {"CC 79 at 0", cc(79, 0), "VCA [10.000000][400.000000][0.000000]"},
  };
  for (const ControllerCase& c : cases) {
    Program p;
    MidiPlay held;
    CapturedOutput out;
    // True means the controller is one the program acts on; the waveform test below shows the
    // false answer for CC 64.
    EXPECT_TRUE(apply_midi_event(p, held, c.event, out.stream())) << c.name;
    print_status(p, out.stream());
    const std::string text = out.text();
    EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
  }
}

// The values sent reach both ends and the middle of the selector: 0 gives 1, 64 gives 3, 127 gives
// 5. All steps share one Program, since the key must start from the 3 that CC 22 set.
TEST(MidiControl, WaveformControllerSetsTheSelectorTheKeyGoesOnFrom) {
  Program p;
  MidiPlay held;
  CapturedOutput captured;
  std::FILE* out = captured.stream();
  apply_midi_event(p, held, cc(20, 127), out);
  EXPECT_EQ(int32_t(p.voice.OSC1.type), 5);
  apply_midi_event(p, held, cc(20, 0), out);
  EXPECT_EQ(int32_t(p.voice.OSC1.type), 1);
  apply_midi_event(p, held, cc(22, 64), out);
  EXPECT_EQ(int32_t(p.voice.LFO1.type), 3);
  handle_console_key(p, '7', out);  // the type key goes on from the controller's waveform
  EXPECT_EQ(int32_t(p.voice.LFO1.type), 4);
  EXPECT_FALSE(apply_midi_event(p, held, cc(64, 127), out)) << "an unmapped controller";
}

}  // namespace
