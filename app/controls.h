// The console keys: one byte, one change, one status block.
//
// The letter keys pair up as on an AZERTY keyboard, the upper key raising a value and the one
// below it lowering the same value ('a'/'q' the note, 'z'/'s' OSC1's amplitude, 'e'/'d' LFO1's
// frequency, ... 'p'/'m' LFO4's amplitude); 'x' 'c' 'v' 'b' 'n' ',' ';' play fixed notes; '+'
// and '7' '8' '9' '4' step the waveforms of OSC1 and LFO1..LFO4; ',' ';' ':' '=' ')' '-' edit
// the VCA's parameters; '.' ends the main loop. Every byte, listed or not, ends with the
// seven-line status block.
#pragma once

#include <cstdio>

#include "app/program.h"

// Applies one console byte (0 to 255) to the program and prints the status block to `out`.
// Main thread.
void handle_console_key(Program& program, int key, std::FILE* out);

// The key's change alone, without the status block (a recorded session's key, applied by the
// audio thread or a replay).
void apply_console_key(Program& program, int key);

// The snap to zero after every key: each amplitude and frequency of OSC1 and LFO1..LFO4 that
// is not above 0.0001 (negatives and NaN included) becomes 0.0.
void snap_to_zero(Voice& voice);

// The status block: the note line, OSC1, LFO1..LFO4 and the VCA line.
void print_status(const Program& program, std::FILE* out);
