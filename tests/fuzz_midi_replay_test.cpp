// The MIDI fuzz target's seeds (running status, real-time bytes, long and cut SysEx, bends,
// every controller, every note held), and the inputs of any fault it found, replayed through
// its checks in every build (the fuzz target itself needs clang).
#include <gtest/gtest.h>

#include "fuzz/midi_decoder_check.h"
#include "tests/support/fuzz_inputs.h"

TEST(FuzzReplay, EveryMidiInputGivesEventsInRangeAndAProgramInOrder) {
  expect_every_fuzz_input_passes("midi_decoder", midi_decoder_check::run);
}
