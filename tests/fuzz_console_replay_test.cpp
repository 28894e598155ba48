// The console-keys fuzz target's seeds (extreme settings reachable by keys), and the inputs of
// any fault it found, replayed through its checks in every build (the fuzz target itself needs
// clang); and the guarded surface of those checks, shown to find a stray write where it is put.
#include <gtest/gtest.h>

#include "fuzz/console_keys_check.h"
#include "tests/support/fuzz_inputs.h"

TEST(FuzzReplay, EveryConsoleInputKeepsKnobsSnappedBlocksExactAndPixelsInRows1To799) {
  console_keys_check::Harness harness;
  expect_every_fuzz_input_passes("console_keys", [&](const uint8_t* data, size_t size) {
    return harness.run(data, size);
  });
}

TEST(FuzzHarness, GuardedSurfaceFindsOneStrayByteInTheRowWhereItWasWritten) {
  using console_keys_check::GuardedSurface;
  constexpr int kNone = kScopeHeight + GuardedSurface::kGuardRows;
  struct Row {
    int row;
    int byte;  // within the row, margin included
    int found;
  };
  const Row rows[] = {
      {1, 0, kNone},                                      // first drawable pixel
      {799, kScopeWidth * 4 - 1, kNone},                  // last drawable pixel
      {0, 0, 0},                                          // row 0 is never drawn
      {0, kScopeWidth * 4 - 1, 0},
      {400, kScopeWidth * 4, 400},                        // the margin after a row's pixels
      {800, 0, 800},                                      // just below the surface
      {-1, GuardedSurface::kPitch - 1, -1},               // just above it
      {kNone - 1, GuardedSurface::kPitch - 1, kNone - 1}  // the last guard byte
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("row " + std::to_string(r.row) + ", byte " + std::to_string(r.byte));
    GuardedSurface guarded;
    ASSERT_NE(guarded.surface(), nullptr);
    guarded.clear();
    EXPECT_EQ(guarded.first_touched_row(), kNone) << "the clear itself touched a guard";
    guarded.row(r.row)[r.byte] = 0x01;
    EXPECT_EQ(guarded.first_touched_row(), r.found);
  }
}
