// The console keys of the oscilloscope window: its view, the cycles it shows, holding its
// picture and writing it to a file.
//
//   '1'  the block view <-> the cycles view (scope/cycles_scope.h)
//   '/'  one cycle fewer in the cycles view (down to 1)
//   '*'  one cycle more (up to 16)
//   '2'  hold the picture shown / let new pictures come again
//   '3'  write the picture shown to scopesynth-N.png in the current folder, N the first number
//        free
// Each prints one line in the status block's style, and nothing else: the first two lines
// "Scope [cycles] Cycles [4] [live]" (the view, the cycles, live or frozen), the last
// "Picture [scopesynth-1.png]" or "Picture [not written: REASON]". These keys are none of the
// synthesizer's: they change no sound and no setting that the status block shows.
#pragma once

#include <cstdio>

#include "app/program.h"
#include "app/scope_window.h"

// Applies `key` when it is one of the scope's and prints its line to `out`; false, doing
// nothing, for any other key. Main thread.
bool handle_scope_key(Program& program, ScopeWindow& scope, int key, std::FILE* out);

// The line of the first two keys: "Scope [VIEW] Cycles [N] [live|frozen]".
void print_scope_status(const Program& program, const ScopeWindow& scope, std::FILE* out);
