/*
 * Copies the sound settings between the running program and a plain Preset value, in both
 * directions. The program keeps each LFO's type selector apart from the oscillator itself, so both
 * directions pair them through arrays in the same order, where index i means the same LFO
 * throughout.
 */
#include "app/preset.h"

Preset preset_of(const Program& p) {
  const Voice& v = p.voice;
  const Oscillator* lfo[4] = {&v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  const int32_t lfo_sel[4] = {p.lfo1_type_sel, p.lfo2_type_sel, p.lfo3_type_sel,
                              p.lfo4_type_sel};
  Preset preset;
  preset.note = v.note;
  preset.osc1_ampl = v.OSC1.ampl;
  preset.osc1_type_sel = p.osc1_type_sel;
  for (int i = 0; i < 4; ++i) {
    preset.lfo[i].freq = lfo[i]->freq;
    preset.lfo[i].ampl = lfo[i]->ampl;
    preset.lfo[i].type_sel = lfo_sel[i];
  }
  preset.vca_attack = p.VCA.attack;
  preset.vca_decay = p.VCA.decay;
  preset.vca_sustain = p.VCA.sustain;
  return preset;
}

namespace {

// A type key's count and the waveform it gives: 0, never pressed, is the sine the oscillator
// was built with.
void set_waveform(Oscillator& osc, int32_t& selector, int32_t kept) {
  selector = kept;
  // A count outside 1 to 5 also falls back to waveform 1, while the selector keeps the count as
  // given: 0 leaves selector 0 and type 1, 3 leaves 3 in both.
  osc.type = kept >= 1 && kept <= 5 ? kept : 1;
}

}  // namespace

void apply_preset(Program& p, const Preset& preset) {
  Voice& v = p.voice;
  Oscillator* lfo[4] = {&v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  int32_t* lfo_sel[4] = {&p.lfo1_type_sel, &p.lfo2_type_sel, &p.lfo3_type_sel, &p.lfo4_type_sel};
  v.note = preset.note;
  v.OSC1.ampl = preset.osc1_ampl;
  set_waveform(v.OSC1, p.osc1_type_sel, preset.osc1_type_sel);
  for (int i = 0; i < 4; ++i) {
    lfo[i]->freq = preset.lfo[i].freq;
    lfo[i]->ampl = preset.lfo[i].ampl;
    set_waveform(*lfo[i], *lfo_sel[i], preset.lfo[i].type_sel);
  }
  p.VCA.attack = preset.vca_attack;
  p.VCA.decay = preset.vca_decay;
  p.VCA.sustain = preset.vca_sustain;
  // Comes after the stores, so the envelope values are already in place when the note starts.
  p.VCA.trig();
}
