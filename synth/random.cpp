/*
 * Each thread draws from its own sequence, and random_restart() rewinds only the calling thread's.
 */
#include "synth/random.h"

namespace {
thread_local uint32_t state = 1;
}

int32_t random_draw() {
  state = state * 214013u + 2531011u;  // modulo 2^32 by unsigned wrap-around
  return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void random_restart() { state = 1; }
