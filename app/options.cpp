#include "app/options.h"

#include <cstring>

bool parse_options(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      options->help = true;
    } else {
      *error = std::string("unknown option '") + word + "' (see scopesynth --help)";
      return false;
    }
  }
  return true;
}

const char* usage_text() {
  return "Usage: scopesynth [OPTION]...\n"
         "A small synthesizer with a live oscilloscope window. It asks for the sound output\n"
         "and driver on the console, then plays: keys in the console change the settings,\n"
         "keys in the window play notes, '.' in the console or Esc in the window quits.\n"
         "\n"
         "  -h, --help        print this help and exit\n";
}
