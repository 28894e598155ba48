// The synthesizer's own random generator: a linear congruential generator with the
// constants 214013 and 2531011, returning 15 bits per draw (0 to 32767).
//
// A sequence is an object, owned by what draws from it: the voice holds the audio side's
// sequence (the impulses of noise oscillators, in the render and in the scope's re-run), the
// program holds the control side's (random notes). Each starts at 1 and is never seeded, so
// every sequence gives 41, 18467, 6334, 26500, 19169, ... and neither disturbs the other. The
// state is a plain field: it needs no allocation and no thread-local storage, and it follows
// its owner to whichever thread draws next (the hand-over between threads orders the draws).
#pragma once

#include <cstdint>

class RandomSequence {
 public:
  // The next value, 0 to 32767.
  int32_t draw() {
    state_ = state_ * 214013u + 2531011u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  }

  // Back to the start state (for tests and fuzzing; the program itself never calls it).
  void restart() { state_ = 1; }

  // Two sequences are at the same place. The generator's period is 2^32 draws, so a sequence
  // that drew fewer than that is at its old place only if it drew nothing.
  bool operator==(const RandomSequence& other) const { return state_ == other.state_; }
  bool operator!=(const RandomSequence& other) const { return state_ != other.state_; }

 private:
  uint32_t state_ = 1;
};
