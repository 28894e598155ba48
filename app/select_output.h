// The start-up dialog that chooses the output type and driver and initialises the sound
// library.
#pragma once

#include <cstdint>

#include "app/output_dialog.h"
#include "sound/error_text.h"

// Reads one key: its code 0 to 255, or -1 at end of input.
using KeyReader = int (*)();

// Runs the dialog, reading keys with `read_key` and printing to standard output, and says how
// it ended: ready, the library initialised with the chosen output and driver; failed, the
// library too old or its initialisation failed, the reason printed; quit, ESC at a prompt;
// end_of_input, told in one line on standard error. After quit and end_of_input the library
// is closed. The program then ends: status 0 after quit, 1 after failed or end_of_input.
OutputDialogEnd select_output(KeyReader read_key);
