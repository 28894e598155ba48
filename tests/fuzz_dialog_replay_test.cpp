// The output-dialog fuzz target's seeds, and the inputs of any fault it found, replayed through
// its checks in every build (the fuzz target itself needs clang).
#include <gtest/gtest.h>

#include "fuzz/output_dialog_check.h"
#include "tests/support/fuzz_inputs.h"
#include "sound/sound_backend.h"

TEST(FuzzReplay, EveryDialogInputEndsWhereThePromptsSay) {
  const auto inputs = fuzz_inputs("output_dialog");
  ASSERT_FALSE(inputs.empty()) << "no seeds found under fuzz/corpus/output_dialog";
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(output_dialog_check::run(bytes.data(), bytes.size()), "");
  }
  use_sound_backend(nullptr);
}
