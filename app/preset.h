// A preset: the sound as the console keys leave it, to keep and to come back to.
//
// It holds what the keys set: the note, OSC1's amplitude, each LFO's frequency and amplitude,
// the five waveform choices (the type keys' counts, 0 until a key is first pressed, so that the
// next press goes on from where it was) and the VCA's three values. The rest of the status
// block is not a setting: OSC1's frequency follows the note, no key moves a phase knob, and
// the applied fields are the modulation at the last frame played.
#pragma once

#include <cstdint>

#include "app/program.h"

struct Preset {
  // An LFO's settings.
  struct Lfo {
    float freq = 0.0f;
    float ampl = 1.0f;
    int32_t type_sel = 0;  // 0: no waveform chosen yet (the sine); 1 to 5 otherwise
  };

  int32_t note = 58;
  float osc1_ampl = 1.0f;  // OSC1's frequency is the note's
  int32_t osc1_type_sel = 0;
  Lfo lfo[4];  // LFO1 to LFO4
  float vca_attack = 10.0f;
  float vca_decay = 400.0f;
  float vca_sustain = 0.0f;
};

// The program's settings now. Main thread.
Preset preset_of(const Program& program);

// Sets the program's note, knobs, waveforms, type keys' counts and VCA values to the preset's
// and starts its note, as a note key does. Like a key's edits, the fields are stored one by one
// while the sound plays. Main thread.
void apply_preset(Program& program, const Preset& preset);
