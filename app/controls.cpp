#include "app/controls.h"

#include <cstdint>

#include "synth/numbers.h"

namespace {

// field + step in double, stored as float. The steps are double constants (0.01 is not the
// float nearest 0.01), which decides the residues a run of plus and minus steps leaves.
void add(Relaxed<float>& field, double step) { field = to_float(double(field) + step); }
void add(float& field, double step) { field = to_float(double(field) + step); }

// Step 1: the first group, one key at most.
void apply_first_group(Program& p, char key) {
  Vca& vca = p.VCA;
  switch (key) {
    case '.': p.running = false; break;
    case 'a': p.voice.note = wrap_add(p.voice.note, 1); break;
    case 'q': p.voice.note = wrap_add(p.voice.note, -1); break;
    case ',': add(vca.attack, 100.0); break;
    case ';': add(vca.attack, -100.0); break;
    case ':': add(vca.decay, 100.0); break;
    case '=': add(vca.decay, -100.0); break;
    case ')': add(vca.sustain, 0.1); break;
    case '-': vca.sustain = 0.0f; break;
    case '+': p.osc1_type_sel += 1; break;
    case '7': p.lfo1_type_sel += 1; break;
    case '8': p.lfo2_type_sel += 1; break;
    case '9': p.lfo3_type_sel += 1; break;
    case '4': p.lfo4_type_sel += 1; break;
    default: break;
  }
}

// Steps 2 and 3 for one selector: past 5 it starts again at 1; 1 to 5 sets the waveform, 0
// (never pressed) leaves the one the oscillator was built with.
void apply_selector(int32_t& selector, Oscillator& osc) {
  if (selector > 5) selector = 1;
  if (selector >= 1 && selector <= 5) osc.type = selector;
}

// Step 4: the console's note keys.
void apply_note_key(Program& p, char key) {
  int32_t note;
  switch (key) {
    case 'x': note = 63; break;
    case 'c': note = 65; break;
    case 'v': note = 66; break;
    case 'b': note = 68; break;
    case 'n': note = 70; break;
    case ',': note = 71; break;
    case ';': note = 72; break;
    default: return;
  }
  p.voice.note = note;
  p.VCA.trig();
}

// Step 5: one oscillator setting per key: the key, the oscillator, its knob and the step.
struct SettingKey {
  char key;
  Oscillator Voice::*oscillator;
  Relaxed<float> Oscillator::*knob;
  double step;
};
constexpr SettingKey kSettingKeys[] = {
    {'z', &Voice::OSC1, &Oscillator::ampl, 0.01}, {'s', &Voice::OSC1, &Oscillator::ampl, -0.01},
    {'e', &Voice::LFO1, &Oscillator::freq, 0.5},  {'d', &Voice::LFO1, &Oscillator::freq, -0.5},
    {'r', &Voice::LFO1, &Oscillator::ampl, 0.01}, {'f', &Voice::LFO1, &Oscillator::ampl, -0.01},
    {'t', &Voice::LFO2, &Oscillator::freq, 0.1},  {'g', &Voice::LFO2, &Oscillator::freq, -0.1},
    {'y', &Voice::LFO2, &Oscillator::ampl, 0.01}, {'h', &Voice::LFO2, &Oscillator::ampl, -0.01},
    {'u', &Voice::LFO3, &Oscillator::freq, 1.0},  {'j', &Voice::LFO3, &Oscillator::freq, -1.0},
    {'i', &Voice::LFO3, &Oscillator::ampl, 0.01}, {'k', &Voice::LFO3, &Oscillator::ampl, -0.01},
    {'o', &Voice::LFO4, &Oscillator::freq, 1.0},  {'l', &Voice::LFO4, &Oscillator::freq, -1.0},
    {'p', &Voice::LFO4, &Oscillator::ampl, 0.01}, {'m', &Voice::LFO4, &Oscillator::ampl, -0.01},
};

void apply_setting_key(Voice& v, char key) {
  for (const SettingKey& s : kSettingKeys) {
    if (s.key == key) add(v.*(s.oscillator).*(s.knob), s.step);
  }
}

// Step 6: anything not above 0.0001 (negatives, zero, NaN, the residue of a run of steps)
// becomes 0.0. The test is on the stored float against the double 0.0001.
void snap(Relaxed<float>& field) {
  if (!(double(field) > 0.0001)) field = 0.0f;
}

}  // namespace

void snap_to_zero(Voice& v) {
  snap(v.OSC1.ampl);
  snap(v.LFO1.ampl);
  snap(v.LFO2.ampl);
  snap(v.LFO3.ampl);
  snap(v.LFO4.ampl);
  snap(v.OSC1.freq);
  snap(v.LFO1.freq);
  snap(v.LFO2.freq);
  snap(v.LFO3.freq);
  snap(v.LFO4.freq);
}

void handle_console_key(Program& p, int key, std::FILE* out) {
  apply_console_key(p, key);
  print_status(p, out);
}

void apply_console_key(Program& p, int key) {
  const char c = static_cast<char>(static_cast<unsigned char>(key));
  Voice& v = p.voice;

  apply_first_group(p, c);

  apply_selector(p.osc1_type_sel, v.OSC1);
  apply_selector(p.lfo1_type_sel, v.LFO1);
  apply_selector(p.lfo2_type_sel, v.LFO2);
  apply_selector(p.lfo3_type_sel, v.LFO3);
  apply_selector(p.lfo4_type_sel, v.LFO4);

  apply_note_key(p, c);
  apply_setting_key(v, c);
  snap_to_zero(v);
}

void print_status(const Program& p, std::FILE* out) {
  const Voice& v = p.voice;
  std::fprintf(out, "Note [%d] -> [%f]\n", int(v.note), double(v.OSC1.freq));
  v.OSC1.print(out);
  v.LFO1.print(out);
  v.LFO2.print(out);
  v.LFO3.print(out);
  v.LFO4.print(out);
  p.VCA.print(out);
}
