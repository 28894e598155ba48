// The synthesizer's own random generator: a linear congruential generator with the
// constants 214013 and 2531011, returning 15 bits per draw (0 to 32767).
//
// Each thread has its own state, which starts at 1 and is never seeded, so every thread sees
// the sequence 41, 18467, 6334, 26500, 19169, ... The control thread draws random notes; the
// audio thread draws the impulses of noise oscillators; neither disturbs the other.
#pragma once

#include <cstdint>

// The next value of the calling thread's sequence, 0 to 32767.
int32_t random_draw();

// Puts the calling thread's generator back to its start state (for tests and fuzzing; the
// program itself never calls it).
void random_restart();
