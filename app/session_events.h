// A session's events as the program plays them: each applied to a program as the control
// thread applied it when it was played, with the random notes drawn then, and without the
// console output (which the control thread gave). The audio thread applies them so while a
// session is recorded, and a replay applies them so at their frames.
#pragma once

#include "app/midi_control.h"
#include "app/program.h"
#include "midi/midi_decoder.h"
#include "session/session_file.h"

// Applies `event` to `program` (and `midi`, the MIDI notes held). `silence` and `end` change
// nothing. No allocation, no lock, no output: fit for the audio thread.
void apply_session_event(Program& program, MidiPlay& midi, const SessionEvent& event);

// The session's event for a MIDI event as applied (its frame to be set).
SessionEvent session_event_of(const MidiEvent& event);
