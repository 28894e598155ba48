// The output-dialog fuzz target's seeds, and the inputs of any fault it found, replayed through
// its checks in every build (the fuzz target itself needs clang).
#include <gtest/gtest.h>

#include "fuzz/output_dialog_check.h"
#include "tests/support/fuzz_inputs.h"
#include "sound/sound_backend.h"

TEST(FuzzReplay, EveryDialogInputEndsWhereThePromptsSay) {
  expect_every_fuzz_input_passes("output_dialog", output_dialog_check::run);
  use_sound_backend(nullptr);
}
