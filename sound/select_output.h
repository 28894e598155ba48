// The start-up dialog that chooses the output type and driver and initialises the sound
// library, and the library's error texts.
#pragma once

#include <cstdint>

// Reads one key: its code 0 to 255, or -1 at end of input.
using KeyReader = int (*)();

// Runs the dialog, reading keys with `read_key` and printing to standard output. True: the
// library is initialised with the chosen output and driver. False: the library is too old or
// its initialisation failed; the reason has been printed. ESC at a prompt ends the program
// with status 0; end of input at a prompt ends it with status 1 and one line on standard
// error.
bool select_output(KeyReader read_key);

// The message for a sound-library error code; never null.
const char* sound_error_text(int32_t code);
