// The preset file fuzz target's seeds (a saved preset, hand-written ones, wrong ones of every
// kind) and the inputs of any fault it found, replayed through its checks in every build (the
// fuzz target itself needs clang).
#include <gtest/gtest.h>

#include "fuzz/preset_file_check.h"
#include "tests/support/fuzz_inputs.h"

TEST(FuzzReplay, EveryPresetFileIsReadWholeOrRefusedWithNothingApplied) {
  expect_every_fuzz_input_passes("preset_file", preset_file_check::run);
}
