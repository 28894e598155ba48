// The main loop: window events, the first note, the picture, console keys.
//
// A pass drains the window's events; while the VCA's gate is still closed it posts the user
// event that asks for a random note (and says "MIAM"); it shows the newest scope picture, or
// the last one again when the window was exposed; then it reads and applies one console key
// if one is waiting (a key of the scope's, app/scope_keys.h, or of the synthesizer's). When
// nothing at all is waiting, the pass waits for a console key or a window event, so the loop
// answers within a pass without keeping a core busy. Where the window system's connection can
// be watched (an event ends the wait at once), the wait lasts up to 20 ms while a new picture
// may come and up to half a second while the picture stays as it is; up to 2 ms where the
// connection cannot be watched.
#pragma once

#include <cstdio>

#include "app/program.h"
#include "app/scope_window.h"
#include "app/window_events.h"

// One pass. Status lines and "MIAM" go to `out`. quit_now when Escape in the window ends the
// program: the pass then stops right after the pump. Main thread.
LoopAction main_loop_pass(Program& program, ScopeWindow& scope, std::FILE* out);

// Passes until the quit key clears `running`, Escape in the window or a termination request;
// returns the status the program exits with: 0, or the termination request's status.
int run_main_loop(Program& program, ScopeWindow& scope);
