// Voice settings shared by the benchmarks.
#pragma once

#include "synth/voice.h"

// Every LFO a sine that moves and modulates OSC1: every sin() of a frame is really made.
inline void set_all_lfos_moving(Voice& voice) {
  voice.LFO1.freq = 0.5f;
  voice.LFO2.freq = 0.1f;
  voice.LFO2.ampl = 0.01f;
  voice.LFO3.freq = 3.0f;
  voice.LFO4.freq = 1.0f;
  voice.LFO4.ampl = 0.02f;
}
