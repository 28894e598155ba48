// The window's keys and the random note.
//
// In the oscilloscope window Z X C V B N play notes 58, 63, 65, 66, 68 and 70; releasing any
// key releases the note ("UNTRIG") and starts a random note; an SDL user event starts a random
// note too, which is how the main loop chooses the first note of a run. Escape, pressed or
// released, ends the program with status 0: the pump says so at once and `main` closes the
// sound. An exposure (the window uncovered, resized or otherwise in need of its pixels again)
// is reported to the caller, who shows the picture again. Everything else, the window's close
// box included, is dropped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/program.h"

// What the main loop does after the pump (or after a pass).
enum class LoopAction {
  carry_on,
  show_picture_again,  // the window lost its pixels (uncovered, resized): show the last picture
  quit_now,  // Escape in the window: leave the loop, close the sound, exit with status 0
};

// Handles every event waiting in the window's queue, in queue order, and returns when it is
// empty: show_picture_again when the window was exposed, carry_on otherwise; never waits. On
// Escape it returns quit_now at once, leaving the events behind it unhandled. "UNTRIG" lines go
// to `out`. Main thread.
LoopAction pump_window_events(Program& program, std::FILE* out);

// Releases the note and starts a random one, 53 to 62, from the program's own random sequence.
// With --record, the note drawn is told to the session.
void random_note(Program& program, std::FILE* out);

// The parts of the above, for a recorded session's events, whose random notes were drawn when
// they were played (a replay or the audio thread draws none):
// A window key pressed: a note key sets its note and triggers the VCA; others do nothing.
void press_window_key(Program& program, int32_t sym);
// A window key released: a note key releases the VCA ("UNTRIG" to `out`, when not null), and
// any key starts `random_note`.
void release_window_key(Program& program, int32_t sym, int32_t random_note, std::FILE* out);
// The next random note of the program's sequence, 53 to 62.
int32_t draw_random_note(Program& program);
// Releases the VCA and starts `note`.
void play_random_note(Program& program, int32_t note, std::FILE* out);
