#include "app/options.h"

#include <cstdlib>
#include <cstring>

#include "synth/stream_format.h"

namespace {

// The smallest sub-block: below it a call costs more in overhead than it saves in latency.
constexpr int32_t kSmallestSubBlockFrames = 32;

// A sub-block size from the text after "--low-latency=": a divisor of the block, at least the
// smallest; 0 when the text is not one.
int32_t sub_block_from(const char* text) {
  char* end = nullptr;
  const long frames = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || frames < kSmallestSubBlockFrames || frames > kBlockFrames ||
      kBlockFrames % frames != 0) {
    return 0;
  }
  return static_cast<int32_t>(frames);
}

// The value of an option that takes one: the next word. False, with the line in `error`, when
// there is none.
bool option_value(int argc, char** argv, int* i, std::string* value, std::string* error) {
  if (*i + 1 >= argc) {
    *error = std::string("option '") + argv[*i] + "' needs a value (see scopesynth --help)";
    return false;
  }
  *value = argv[++*i];
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options* options, std::string* error) {
  static const char kLowLatency[] = "--low-latency";
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    std::string value;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      options->help = true;
    } else if (std::strcmp(word, "--midi") == 0) {
      options->midi = true;
      // NAME is optional: the next word, unless it is an option itself.
      if (i + 1 < argc && argv[i + 1][0] != '-') options->midi_source = argv[++i];
    } else if (std::strcmp(word, "--midi-list") == 0) {
      options->midi_list = true;
    } else if (std::strcmp(word, "--midi-api") == 0) {
      if (!option_value(argc, argv, &i, &value, error)) return false;
      if (value != "alsa" && value != "jack") {
        *error = "--midi-api takes alsa or jack, not '" + value + "'";
        return false;
      }
      options->midi_api = value;
    } else if (std::strcmp(word, "--midi-channel") == 0) {
      if (!option_value(argc, argv, &i, &value, error)) return false;
      char* end = nullptr;
      const long channel = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || channel < 1 || channel > 16) {
        *error = "--midi-channel takes a channel from 1 to 16, not '" + value + "'";
        return false;
      }
      options->midi_channel = int(channel);
    } else if (std::strcmp(word, "--jack") == 0) {
      options->jack = true;
    } else if (std::strcmp(word, kLowLatency) == 0) {
      options->sub_block_frames = kDefaultSubBlockFrames;
    } else if (std::strncmp(word, kLowLatency, sizeof kLowLatency - 1) == 0 &&
               word[sizeof kLowLatency - 1] == '=') {
      options->sub_block_frames = sub_block_from(word + sizeof kLowLatency);
      if (options->sub_block_frames == 0) {
        *error = std::string("'") + word +
                 "': the sub-block must be a divisor of 8192 frames from 32 up (see scopesynth "
                 "--help)";
        return false;
      }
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
         "  -h, --help        print this help and exit\n"
         "      --midi [NAME] play from MIDI: connect every MIDI source (or those whose\n"
         "                    name contains NAME) to an input named \"scopesynth\"\n"
         "      --midi-list   print the MIDI sources, one a line, and exit\n"
         "      --midi-api alsa|jack\n"
         "                    the MIDI system to use (Linux; default: the ALSA sequencer\n"
         "                    where there is one, otherwise JACK)\n"
         "      --midi-channel N\n"
         "                    play only MIDI channel N (1 to 16; default: every channel)\n"
         "      --low-latency[=FRAMES]\n"
         "                    render the sound in sub-blocks of FRAMES (default 256, a\n"
         "                    divisor of 8192) just ahead of the device, so that a key is\n"
         "                    heard within a few milliseconds; the picture still follows\n"
         "                    every 8192 frames\n"
         "      --jack        play through a running JACK server directly (Linux): the\n"
         "                    output type is JACK before the dialog, whose driver list\n"
         "                    is the JACK clients that take sound; the program's JACK\n"
         "                    client is named \"scopesynth\"\n";
}
