// The modulated voice and the sample loop that renders it.
//
// `OSC1` is the voice; its pitch follows `note`. `LFO4`, `LFO3`, `LFO2` and `LFO1` are
// stepped first each frame; an LFO whose applied amplitude and frequency are both non-zero
// modulates OSC1's applied settings: LFO1 its amplitude, LFO2 and then LFO4 its frequency,
// LFO3 its phase, each as `x <- o * x + x`. `OSC2` is a fixed 880 Hz sine mixed into the
// output. The knobs and `note` are written by the control thread at any time and picked up
// by the next frame (`note` one frame later, since the note step follows the knob copy).
#pragma once

#include <cstdint>
#include <cstring>

#include "synth/oscillator.h"
#include "synth/random.h"
#include "synth/relaxed.h"

struct Voice {
  Relaxed<int32_t> note{58};
  Oscillator OSC1{1.0f, 440.0f, 1};
  Oscillator LFO1{1.0f, 0.0f, 1};
  Oscillator LFO2{1.0f, 0.0f, 1};
  Oscillator LFO3{1.0f, 0.0f, 1};
  Oscillator LFO4{1.0f, 0.0f, 1};
  Oscillator OSC2{1.0f, 880.0f, 1};

  // The audio side's random sequence: every draw of a noise oscillator, in the render and in
  // the scope's re-run, in the order they step. It goes with the voice to whichever thread
  // renders, and starts at 1 with the voice.
  RandomSequence random;

  // Audio thread only: the frequency of the last note the note step computed, so that an
  // unchanged note costs no pow() call.
  int32_t cached_note = 0;
  float cached_note_freq = 0.0f;
  bool note_cached = false;
};

// The outputs of the four LFOs in one voice step.
struct LfoOutputs {
  float o1, o2, o3, o4;
};

// What the scope's re-run read of the settings the control thread writes (`note` apart): the
// frequency, phase and amplitude knobs and the waveform of LFO4, LFO3, LFO2, LFO1 and OSC1, in
// that order, each as its bits. Steps from the same running times that read the same settings
// compute the same, bit for bit, unless one of them draws a random number.
struct VoiceReading {
  static constexpr int kOscillators = 5;
  uint32_t bits[4 * kOscillators];
};

bool operator==(const VoiceReading& a, const VoiceReading& b);
inline bool operator!=(const VoiceReading& a, const VoiceReading& b) { return !(a == b); }

// The settings as they stand now, each read once, in the order of VoiceReading.
VoiceReading read_voice_settings(const Voice& voice);

// What the steps of one re-run read, as they read it: the first step's reading, and whether
// every later step read the same. Audio thread only.
class SettingsWatch {
 public:
  // What the first step read (once a step has been made).
  VoiceReading first() const {
    VoiceReading reading;
    static_assert(sizeof reading.bits == sizeof first_, "four words a slot");
    std::memcpy(reading.bits, first_, sizeof first_);
    return reading;
  }
  // Every step so far read what the first one did.
  bool steady() const { return difference_ == 0; }

  // Oscillator `slot` (0 to 4, in the order of VoiceReading) read these in a step; the first
  // note of each slot is its first step's.
  void note(int slot, const Oscillator::Settings& knobs, int32_t waveform) {
    // Freq and phase, ampl and waveform, as the words of VoiceReading in pairs. (Put together
    // from the values, not copied from memory: the knobs were just stored as floats, and a
    // wider load of them would wait for the stores to land.)
    const uint64_t read[2] = {bits_of(knobs.freq) | uint64_t(bits_of(knobs.phase)) << 32,
                              bits_of(knobs.ampl) | uint64_t(uint32_t(waveform)) << 32};
    uint64_t* first = first_[slot];
    if (!noted_[slot]) {
      noted_[slot] = true;
      first[0] = read[0];
      first[1] = read[1];
      return;
    }
    difference_ |= (first[0] ^ read[0]) | (first[1] ^ read[1]);
  }

 private:
  static uint64_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }

  uint64_t first_[VoiceReading::kOscillators][2] = {};  // the words of VoiceReading, in pairs
  uint64_t difference_ = 0;
  bool noted_[VoiceReading::kOscillators] = {};
};

// OSC1's frequency for a note: 8.1757989 * 2^((note + 11) / 12), note + 11 wrapping as a
// 32-bit integer. 58 gives 440 Hz, 70 gives 880 Hz, 46 gives 220 Hz.
float note_frequency(int32_t note);

// One step of the voice: the LFOs, OSC1's knob copy, the note step when `with_note`, the
// modulations, OSC1's step. The voice's value is then OSC1.output().
LfoOutputs voice_step(Voice& voice, bool with_note);

// What one step of the scope's re-run gives the picture: the LFO outputs, OSC1's output, and
// OSC1's applied amplitude as that step modulated it.
struct RerunStep {
  LfoOutputs o;
  float out;
  float aampl;
};

// The most steps rerun_steps() makes in one call.
constexpr int kRerunSteps = 32;

// `count` (0 to kRerunSteps) steps of the scope's re-run: voice steps without the note step,
// made as render_frames() makes its frames, each step's results into `steps`. What the steps
// read of the settings goes to `watch`.
void rerun_steps(Voice& voice, RerunStep* steps, int count, SettingsWatch& watch);

// One 16-bit sample from a mix value: truncated toward zero, saturated to -32768..32767 so a
// loud mix clips instead of wrapping; NaN gives 0.
int16_t sample_from_mix(double mix);

// The sample loop: fills length / kBytesPerFrame stereo frames (left, right; 16-bit signed
// little-endian) from the start of `block`. A length below one frame writes nothing; the
// trailing bytes of a length that is not a whole number of frames are left as they are. Audio thread; no allocation, no lock, no I/O.
//
// The frames come out exactly as whole voice steps one after another would make them, but the
// LFOs run up to 32 frames ahead of OSC1 and OSC2: they do not depend on OSC1, and their sines
// then overlap in the processor with OSC1's and OSC2's instead of waiting for one another.
// Each frame still reads each knob once, in frame order (no order between different fields is
// promised). Random draws keep the order of whole steps: the LFOs never run ahead into a frame
// in which one of them draws.
void render_frames(Voice& voice, void* block, int32_t length);
