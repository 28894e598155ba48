// The start-up dialog as a function of its key source and its console, so that it can be run
// against scripted keys; select_output (select_output.h) is the program's thin wrapper.
#pragma once

#include <cstdio>
#include <functional>

enum class OutputDialogEnd {
  ready,         // the library is initialised with the chosen output type and driver
  failed,        // library too old, or its initialisation failed; the reason is printed
  quit,          // ESC at a prompt
  end_of_input,  // the key source ended at a prompt
};

// Runs the dialog: keys from `read_key` (0 to 255, or -1 at end of input), texts to `out`.
OutputDialogEnd run_output_dialog(const std::function<int()>& read_key, std::FILE* out);
