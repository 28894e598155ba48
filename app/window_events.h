// The window's keys and the random note.
//
// In the oscilloscope window Z X C V B N play notes 58, 63, 65, 66, 68 and 70; releasing any
// key releases the note ("UNTRIG") and starts a random note; an SDL user event starts a random
// note too, which is how the main loop chooses the first note of a run. Escape, pressed or
// released, ends the program with status 0: the pump says so at once and `main` closes the
// sound. Everything else, the window's close box included, is dropped.
#pragma once

#include <cstdio>

#include "app/program.h"

// What the main loop does after the pump (or after a pass).
enum class LoopAction {
  carry_on,
  quit_now,  // Escape in the window: leave the loop, close the sound, exit with status 0
};

// Handles every event waiting in the window's queue, in queue order, and returns carry_on when
// it is empty; never waits. On Escape it returns quit_now at once, leaving the events behind it
// unhandled. "UNTRIG" lines go to `out`. Main thread.
LoopAction pump_window_events(Program& program, std::FILE* out);

// Releases the note and starts a random one, 53 to 62, from the main thread's random sequence.
void random_note(Program& program, std::FILE* out);
