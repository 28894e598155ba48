// What a scope pass read and what it left behind, so that a pass that would draw the very same
// picture can be left out.
//
// A pass starts its five oscillators (OSC1 and the LFOs) at time zero, so what it draws and
// what it leaves in their applied fields and outputs depend only on the settings it reads (the
// knobs and waveforms of the five, OSC1's frequency knob as the last audio frame left it) and
// on the voice's random sequence, which only noise oscillators draw from. A pass that read the
// same settings at every one of its steps and drew no random number is therefore repeated
// exactly by any pass that would read those settings: the record of such a pass can stand in for
// it. A pass whose settings changed partway (a key landing while it ran) or that drew is not
// repeatable, and its record says so.
#pragma once

#include "synth/voice.h"

class ScopePassRecord {
 public:
  // A record of no pass: nothing repeats it.
  ScopePassRecord() = default;

  // Called by the pass after its last step, with the voice as that step left it (the running
  // times not yet put back): what its steps read, and whether the random sequence stayed put.
  void remember(const SettingsWatch& watch, bool drew_nothing, const Voice& voice);

  // The picture cannot stand for the pass after all (it was drawn over an old one).
  void forget() { repeatable_ = false; }

  // The recorded pass can stand for later ones: until the settings change, no new picture.
  bool repeatable() const { return repeatable_; }

  // True when a pass now would repeat the recorded one: the recorded pass was repeatable and
  // the settings read now (each once) are the ones it read. The voice's applied fields and
  // outputs are then set as its last step left them, which is all such a pass changes besides
  // the picture. Audio thread.
  bool stand_in(Voice& voice) const;

 private:
  // What the last step left in the five oscillators, in the order OSC1, LFO1..LFO4.
  struct Left {
    float out, aphase, aampl, afreq;
  };

  bool repeatable_ = false;
  VoiceReading read_{};
  Left left_[5]{};
};
