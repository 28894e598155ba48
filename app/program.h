// The program-wide objects: the voice (`note`, `OSC1`, `LFO1` to `LFO4`, `OSC2`), the gate
// `VCA`, the five waveform type selectors and the main loop's `running` flag.
//
// One `Program` is created on the heap at start-up and never destroyed: the audio thread uses
// the voice until the sound library is closed, and an exit from inside the window event pump
// must not race a destructor. The voice is shared with the audio thread field by field (its
// fields are relaxed atomics); everything else belongs to the main thread.
#pragma once

#include <cstdint>

#include "sound/fsound.h"
#include "synth/random.h"
#include "synth/vca.h"
#include "synth/voice.h"

class MidiInput;
class PictureExchange;
class SessionRecorder;
struct MidiPlay;
struct PresetShelf;

// What the stream callback works on, given to it as the stream's user value. Filled before
// the stream is created and never changed while it plays (thread creation orders the stores
// before the callback's loads).
struct StreamContext {
  Voice* voice = nullptr;
  PictureExchange* screen = nullptr;  // the pictures drawn for the window
  // 0: a picture after every call (the plain mode, one whole block per call). Otherwise the
  // calls render sub-blocks, and a picture follows every this many frames (a multiple of the
  // sub-block): at the same place in the voice's random sequence as after whole blocks.
  int32_t frames_per_picture = 0;
  int32_t frames_since_picture = 0;  // audio thread only
  // The view the pictures are drawn in, read once a picture; null: the block view.
  const Relaxed<int32_t>* scope_cycles = nullptr;
  // --record: the session's events are applied at the start of each call, and the voice is the
  // recorder's (app/session_recorder.h); null otherwise.
  SessionRecorder* recorder = nullptr;
  int64_t frames_rendered = 0;  // audio thread only, until the stream is closed
};

struct Program {
  Voice voice;  // note 58; OSC1 (1.0, 440 Hz, sine); LFO1..LFO4 (1.0, 0 Hz, sine); OSC2 880 Hz
  Vca VCA;
  RandomSequence random;  // the control side's sequence: the random notes (the voice has its own)

  // 0 until the type key is first pressed, then 1 to 5: the waveform chosen for the oscillator.
  int32_t osc1_type_sel = 0;
  int32_t lfo1_type_sel = 0;
  int32_t lfo2_type_sel = 0;
  int32_t lfo3_type_sel = 0;
  int32_t lfo4_type_sel = 0;

  bool running = false;  // true from the start of the main loop until the quit key

  // The scope's view, shared with the audio thread: 0 the block view, 1 to 16 the cycles view
  // with that many cycles of OSC1 across the window (scope/cycles_scope.h).
  Relaxed<int32_t> scope_cycles{0};

  // MIDI input, once --midi has opened it (app/midi_control.h); null otherwise.
  MidiInput* midi = nullptr;
  MidiPlay* midi_play = nullptr;

  // A session's `set` lines since its last `preset` (app/session_events.h): each setting's value
  // as the line gave it, and which were given.
  int32_t session_settings[18] = {};
  uint32_t session_settings_given = 0;

  // --record: where the control thread's events go; null otherwise.
  SessionRecorder* recorder = nullptr;
  // The presets folder and the preset keys' place in it (app/preset_control.h), set by the
  // program's start; null otherwise, and the preset keys then do nothing.
  PresetShelf* presets = nullptr;

  FSOUND_STREAM* stream = nullptr;  // the playing stream, for the shutdown paths
  StreamContext stream_context;     // the stream's user value
};

// The start-up objects with their start values; null when memory cannot be had.
Program* create_program();
