// The session file fuzz target's seeds (every event kind, both modes, the faults a file can
// have), and the inputs of any fault it found, replayed through its checks in every build
// (the fuzz target itself needs clang).
#include <gtest/gtest.h>

#include "fuzz/session_file_check.h"
#include "tests/support/fuzz_inputs.h"

TEST(FuzzReplay, EverySessionFileIsReadOrRefusedWithItsLine) {
  expect_every_fuzz_input_passes("session_file", session_file_check::run);
}
