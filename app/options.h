// The command line. Started plainly, the program is the synth as always; every option is an
// addition that changes nothing while it is not given.
#pragma once

#include <cstdint>
#include <string>

// The sub-block of the low-latency mode when --low-latency names none, in frames.
constexpr int32_t kDefaultSubBlockFrames = 256;

struct Options {
  bool help = false;  // --help: print the usage and end
  // MIDI input (midi/midi_input.h): nothing MIDI is opened unless --midi or --midi-list.
  bool midi = false;               // --midi [NAME]
  std::string midi_source;         // NAME: only sources whose name contains it
  bool midi_list = false;          // --midi-list: print the MIDI sources and end
  std::string midi_api;            // --midi-api alsa|jack; empty: the first that works
  int midi_channel = 0;            // --midi-channel N, 1 to 16; 0: every channel
  // --low-latency[=FRAMES]: the sound is rendered in sub-blocks of this many frames (a divisor
  // of the 8192-frame block), each a short adaptive margin before the device needs it; the
  // scope picture still follows every 8192 frames. 0: the plain mode, one 8192-frame block per
  // call of the stream callback.
  int32_t sub_block_frames = 0;
  // --jack: play through a JACK server directly (its client named "scopesynth"): JACK is the
  // output type in force before the dialog. Without it, JACK is reached only through ALSA.
  bool jack = false;
  // --latency MS: the device buffer to ask for, in milliseconds (1 to 2000); 0: the device's
  // own default low latency, or the mode's floor (50 ms plain, 15 ms --low-latency) where that
  // is longer.
  int32_t latency_ms = 0;
  // --scope cycles: the window starts in the cycles view (scope/cycles_scope.h); --scope block,
  // the default, in the block view.
  bool scope_cycles = false;
  // --record FILE: write the session played to FILE (app/session_recorder.h).
  std::string record_path;
  // --replay FILE --wav OUT [--pictures DIR] [--from FRAME] [--to FRAME]: render the session
  // in FILE offline, without a device, window or console (app/session_replay.h).
  std::string replay_path;
  std::string wav_path;
  std::string pictures_dir;
  int64_t from_frame = 0;
  int64_t to_frame = -1;  // -1: to the session's end
  // --preset FILE|NAME: start with this preset (app/preset_control.h); empty: the start values.
  std::string preset;
};

// What the command line asks for. False on a word it does not know, with one line saying which
// put into `error`.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The usage text that --help prints.
const char* usage_text();
