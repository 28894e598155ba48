// The command line. Started plainly, the program is the synth as always; every option is an
// addition that changes nothing while it is not given.
#pragma once

#include <cstdint>
#include <string>

// The sub-block of the low-latency mode when --low-latency names none, in frames.
constexpr int32_t kDefaultSubBlockFrames = 256;

struct Options {
  bool help = false;  // --help: print the usage and end
  // --low-latency[=FRAMES]: the sound is rendered in sub-blocks of this many frames (a divisor
  // of the 8192-frame block), each a short adaptive margin before the device needs it; the
  // scope picture still follows every 8192 frames. 0: the plain mode, one 8192-frame block per
  // call of the stream callback.
  int32_t sub_block_frames = 0;
};

// What the command line asks for. False on a word it does not know, with one line saying which
// put into `error`.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The usage text that --help prints.
const char* usage_text();
