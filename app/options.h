// The command line. Started plainly, the program is the synth as always; every option is an
// addition that changes nothing while it is not given.
#pragma once

#include <string>

struct Options {
  bool help = false;  // --help: print the usage and end
};

// What the command line asks for. False on a word it does not know, with one line saying which
// put into `error`.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The usage text that --help prints.
const char* usage_text();
