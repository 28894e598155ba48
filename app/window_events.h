// The window's keys and the random note.
//
// In the oscilloscope window Z X C V B N play notes 58, 63, 65, 66, 68 and 70; releasing any
// key releases the note ("UNTRIG") and starts a random note; an SDL user event starts a random
// note too, which is how the main loop chooses the first note of a run. Escape, pressed or
// released, ends the program with status 0. An exposure (the window uncovered, resized or
// otherwise in need of its pixels again) is reported to the caller, who shows the picture again.
// Everything else, the window's close box included, is dropped.
#pragma once

#include <cstdio>

#include "app/program.h"

// Runs before the process exits on Escape: stops the sound so that the audio thread is no
// longer drawing while the exit handlers (SDL_Quit among them) release the window.
using ShutdownHook = void (*)(Program& program);

// Handles every event waiting in the window's queue, in queue order, and returns when it is
// empty; never waits. On Escape it calls `on_escape` and exits with status 0, leaving the
// events behind it unhandled. "UNTRIG" lines go to `out`. True when the window was exposed.
// Main thread.
bool pump_window_events(Program& program, std::FILE* out, ShutdownHook on_escape);

// Releases the note and starts a random one, 53 to 62, from the program's own random sequence.
void random_note(Program& program, std::FILE* out);
