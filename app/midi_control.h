// What MIDI input does to the program: notes, pitch bend and controllers, as a keyboard and the
// console's keys would.
//
// - Note-on: `note` becomes the MIDI note minus 11 (MIDI 69, A 440 Hz, is note 58) and the VCA
//   is triggered, as by a window note key. The newest note wins; releasing the sounding note
//   goes back to the newest note still held (legato: no new trigger); releasing the last one
//   releases the VCA ("UNTRIG") and the voice holds its pitch, as the voice never falls silent.
//   A note-on of velocity 0 is a note-off.
// - Pitch bend: two semitones either way on OSC1's frequency; at the centre the frequency is
//   exactly the unbent one.
// - Controllers (kMidiControllers): each knob of the console keys over the range its keys
//   reach, followed by the keys' snap to zero. The mod wheel (CC 1) is LFO1's frequency, the
//   tremolo: LFO1's amplitude starts at 1, so turning the wheel up is heard at once.
// - All Notes Off (CC 123) and All Sound Off (CC 120) release every held note, as lifting all
//   fingers; Reset All Controllers (CC 121) brings the bend back to the centre.
// - The status block follows a MIDI change as it follows a console key, at most ten times a
//   second (every 100 ms) while events keep coming; the last state is always printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/options.h"
#include "app/program.h"
#include "midi/midi_decoder.h"

class MidiInput;

// What the controllers drive.
enum class MidiKnob : uint8_t {
  osc1_ampl, osc1_type,
  lfo1_freq, lfo1_ampl, lfo1_type,
  lfo2_freq, lfo2_ampl, lfo2_type,
  lfo3_freq, lfo3_ampl, lfo3_type,
  lfo4_freq, lfo4_ampl, lfo4_type,
  vca_attack, vca_decay, vca_sustain,
};

struct MidiController {
  uint8_t number;  // the CC number
  MidiKnob knob;
};

// The controller map: the one place that says which controller drives which knob. The manual
// page's MIDI section lists each (tests/manual_page_check.py ties the two).
constexpr MidiController kMidiControllers[] = {
    {1, MidiKnob::lfo1_freq},    {7, MidiKnob::osc1_ampl},    {20, MidiKnob::osc1_type},
    {21, MidiKnob::lfo1_ampl},   {22, MidiKnob::lfo1_type},   {23, MidiKnob::lfo2_freq},
    {24, MidiKnob::lfo2_ampl},   {25, MidiKnob::lfo2_type},   {26, MidiKnob::lfo3_freq},
    {27, MidiKnob::lfo3_ampl},   {28, MidiKnob::lfo3_type},   {29, MidiKnob::lfo4_freq},
    {30, MidiKnob::lfo4_ampl},   {31, MidiKnob::lfo4_type},   {73, MidiKnob::vca_attack},
    {75, MidiKnob::vca_decay},   {79, MidiKnob::vca_sustain},
};

// The channel mode messages answered beside the map: the first two release every held note,
// the third brings the bend back to the centre.
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kResetAllControllers = 121;

// The MIDI side of the program: the notes held, and when the status block was last printed.
struct MidiPlay {
  uint8_t held[128] = {};  // the notes held, oldest first
  int held_count = 0;
  bool status_due = false;
  std::chrono::steady_clock::time_point last_status{};
  uint64_t dropped_told = 0;  // dropped events already told on standard error
};

// Applies one event to the program. True when it changed something (the status block is then
// due). "UNTRIG" goes to `out`. Main thread.
bool apply_midi_event(Program& program, MidiPlay& play, const MidiEvent& event, std::FILE* out);

// How long the status block waits after the last one while MIDI keeps changing things.
constexpr std::chrono::milliseconds kMidiStatusInterval{100};

// Takes every event waiting in `input`'s queue and applies it; prints the status block to
// `out` when one is due and its interval has passed, and tells newly dropped events on `err`.
// Returns whether any event was taken; `*wait_ms` becomes how long until a held-back status
// block is due, or -1 when none is. Main thread.
bool take_midi_events(Program& program, MidiPlay& play, MidiInput& input, std::FILE* out,
                      std::FILE* err, int* wait_ms);

// --midi: opens MIDI input for the program, whose main loop then plays it; where there is no
// MIDI system, one line on standard error says so and the program plays on without.
void open_midi(Program& program, const Options& options);

// Closes MIDI input, if open: no MIDI thread runs afterwards.
void close_midi(Program& program);

// --midi-list: prints the MIDI sources, one a line; returns the exit status (1 with a line on
// standard error where there is no MIDI system).
int list_midi(const Options& options);
