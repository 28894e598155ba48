// The command line. Started plainly, the program is the synth as always; every option is an
// addition that changes nothing while it is not given.
#pragma once

#include <string>

struct Options {
  bool help = false;  // --help: print the usage and end
  // MIDI input (midi/midi_input.h): nothing MIDI is opened unless --midi or --midi-list.
  bool midi = false;               // --midi [NAME]
  std::string midi_source;         // NAME: only sources whose name contains it
  bool midi_list = false;          // --midi-list: print the MIDI sources and end
  std::string midi_api;            // --midi-api alsa|jack; empty: the first that works
  int midi_channel = 0;            // --midi-channel N, 1 to 16; 0: every channel
};

// What the command line asks for. False on a word it does not know, with one line saying which
// put into `error`.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The usage text that --help prints.
const char* usage_text();
