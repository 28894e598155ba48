/*
 * Reads the command line into Options and holds the help text. parse_options walks the words once,
 * splitting each at its '=' and letting the value helpers step the shared index past a value given
 * as the next word. Values are checked as they are read, and the first bad one ends the parse with
 * a line in `error`. Rules that tie options together wait until the walk is over, in
 * replay_options_fit, so the order of the options does not matter to them.
 */
#include "app/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "synth/stream_format.h"

namespace {

// The smallest sub-block: below it a call costs more in overhead than it saves in latency.
constexpr int32_t kSmallestSubBlockFrames = 32;

// A sub-block size from the value of --low-latency: a divisor of the block, at least the
// smallest; 0 when the text is not one.
int32_t sub_block_from(const char* text) {
  // The range test comes before the remainder, so a zero never reaches the division, and a number
  // too large for strtol, which returns the largest long, is refused as well. Of a block of 8192
  // frames, 256 is accepted, while 300 leaves 92 over and gives 0.
  char* end = nullptr;
  const long frames = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || frames < kSmallestSubBlockFrames || frames > kBlockFrames ||
      kBlockFrames % frames != 0) {
    return 0;
  }
  return static_cast<int32_t>(frames);
}

// One word of the command line: "--name=value" is split at its first '='; any other word is
// all name.
struct Word {
  std::string name;
  std::string value;
  bool has_value = false;  // an '=' was given, perhaps with nothing after it
};

// Only the first '=' splits, so "--wav=a=b.wav" gives the name "--wav" and the value "a=b.wav". A
// word without the leading "--" stays whole even if it holds an '='.
Word split_word(const char* text) {
  Word word;
  word.name = text;
  const std::size_t equals = word.name.find('=');
  // The value is copied out before the name is cut short, since it is taken from the same string.
  if (word.name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    word.value = word.name.substr(equals + 1);
    word.name.resize(equals);
    word.has_value = true;
  }
  return word;
}

// The value of an option that must have one: after its '=', or the next word. False, with the
// line in `error`, when there is none.
bool required_value(int argc, char** argv, int* i, Word* word, std::string* error) {
  // The next word is taken whatever it looks like, even when it starts with '-': "--record --jack"
  // names a file "--jack". Moving `*i` on keeps the caller's loop from reading that word again as
  // an option.
  if (!word->has_value) {
    if (*i + 1 >= argc) {
      *error = "option '" + word->name + "' needs a value (see scopesynth --help)";
      return false;
    }
    word->value = argv[++*i];
  }
  // Catches both "--wav=" and an empty next word, so callers can rely on a value of at least one
  // character.
  if (word->value.empty()) {
    *error = "option '" + word->name + "' needs a value (see scopesynth --help)";
    return false;
  }
  return true;
}

// The value of an option that may have one: after its '=', or the next word when `fits` takes
// it (a word the option cannot mean is left to be read as the next option).
template <typename Fits>
void optional_value(int argc, char** argv, int* i, Word* word, Fits fits) {
  // has_value is set here too, so the caller sees no difference between the two ways of writing
  // the value. When `fits` refuses the word, `*i` stays put and the loop reads that word next.
  if (!word->has_value && *i + 1 < argc && fits(argv[*i + 1])) {
    word->value = argv[++*i];
    word->has_value = true;
  }
}

// A frame number: decimal digits only, at most 2^53 (what a session may name).
bool frame_from(const char* text, int64_t* frame) {
  // Sixteen digits are enough for 2^53, which is 9007199254740992, and keep the sum below far from
  // overflowing an int64_t. Longer text is refused even if its extra digits are leading zeros.
  if (*text == '\0' || std::strlen(text) > 16) return false;
  int64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Stricter than strtol: a sign or a space is refused too. `*frame` is written only on success.
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
  }
  if (value > (int64_t(1) << 53)) return false;
  *frame = value;
  return true;
}

// --wav, --pictures, --from and --to belong to --replay, which needs --wav and plays no device:
// the options of live play go without it.
bool replay_options_fit(int argc, char** argv, const Options& o, std::string* error) {
  // A to_frame of 0 or more counts as given; a negative one means no end was set.
  const bool replay_only = !o.wav_path.empty() || !o.pictures_dir.empty() || o.from_frame != 0 ||
                           o.to_frame >= 0;
  if (o.replay_path.empty()) {
    if (!replay_only) return true;
    // The fields do not tell which word came first, so the command line is searched again to name
    // the first such option in the message.
    for (int i = 1; i < argc; ++i) {
      const std::string name = split_word(argv[i]).name;
      if (name == "--wav" || name == "--pictures" || name == "--from" || name == "--to") {
        *error = "option '" + name + "' goes with --replay (see scopesynth --help)";
        return false;
      }
    }
    return true;
  }
  if (o.wav_path.empty()) {
    *error = "--replay needs --wav OUT.wav, the file to write (see scopesynth --help)";
    return false;
  }
  // The first match in this order is the one named, so "--jack" with "--preset" reports only
  // "--jack", and --midi-list is reported under "--midi". The preset test comes last and a null
  // result means no conflict.
  const char* live = !o.record_path.empty() ? "--record"
                     : o.midi || o.midi_list ? "--midi"
                     : o.jack               ? "--jack"
                     : o.sub_block_frames   ? "--low-latency"
                     : !o.preset.empty()    ? "--preset"
                                            : nullptr;
  if (live != nullptr) {
    *error = std::string("--replay plays no device: leave out ") + live +
             " (the session says its mode)";
    return false;
  }
  // The range runs from from_frame up to but not including to_frame, so equal values would render
  // nothing and are refused: --from 100 needs a --to of at least 101.
  if (o.to_frame >= 0 && o.to_frame <= o.from_frame) {
    *error = "--to must come after --from";
    return false;
  }
  return true;
}

}  // namespace

// On failure `options` may be partly filled, so the caller must not use it. An option given twice
// keeps its last value.
bool parse_options(int argc, char** argv, Options* options, std::string* error) {
  // `i` also moves inside the value helpers, so one turn may use up two words.
  for (int i = 1; i < argc; ++i) {
    Word word = split_word(argv[i]);
    const std::string& name = word.name;
    // These take no value at all. --midi and --low-latency are left out because theirs is
    // optional. The test looks at the split name, so "--jack=1" is caught here and not reported as
    // unknown.
    const bool flag = name == "--help" || name == "-h" || name == "--midi-list" ||
                      name == "--jack";
    if (flag && word.has_value) {
      *error = "option '" + name + "' takes no value (see scopesynth --help)";
      return false;
    }
    if (name == "--help" || name == "-h") {
      // Parsing goes on after --help, so a bad option later in the line still fails instead of
      // printing the help.
      options->help = true;
    } else if (name == "--midi") {
      options->midi = true;
      // NAME is optional: after '=', or the next word unless it is an option itself.
      optional_value(argc, argv, &i, &word, [](const char* next) { return next[0] != '-'; });
      // An '=' with nothing after it is refused, not read as a plain --midi, which would leave the
      // sources unfiltered.
      if (word.has_value && word.value.empty()) {
        *error = "option '--midi=' needs a NAME after '=' (see scopesynth --help)";
        return false;
      }
      options->midi_source = word.value;
    } else if (name == "--midi-list") {
      options->midi_list = true;
    } else if (name == "--midi-api") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      if (word.value != "alsa" && word.value != "jack") {
        *error = "--midi-api takes alsa or jack, not '" + word.value + "'";
        return false;
      }
      options->midi_api = word.value;
    } else if (name == "--midi-channel") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      char* end = nullptr;
      const long channel = std::strtol(word.value.c_str(), &end, 10);
      // required_value has ruled out empty text, and text with no number in front leaves `end` at
      // its first character, so testing `*end` covers both no digits and trailing ones such as
      // "5x".
      if (*end != '\0' || channel < 1 || channel > 16) {
        *error = "--midi-channel takes a channel from 1 to 16, not '" + word.value + "'";
        return false;
      }
      options->midi_channel = int(channel);
    } else if (name == "--preset") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      options->preset = word.value;
    } else if (name == "--jack") {
      options->jack = true;
    } else if (name == "--latency") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      char* end = nullptr;
      const long ms = std::strtol(word.value.c_str(), &end, 10);
      // The bounds are tested on the long, before the narrowing to int32_t, so a huge number
      // cannot wrap into the accepted range.
      if (word.value.empty() || *end != '\0' || ms < 1 || ms > 2000) {
        *error = "--latency takes milliseconds from 1 to 2000, not '" + word.value + "'";
        return false;
      }
      options->latency_ms = int32_t(ms);
    } else if (name == "--scope") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      if (word.value != "block" && word.value != "cycles") {
        *error = "--scope takes block or cycles, not '" + word.value + "'";
        return false;
      }
      options->scope_cycles = word.value == "cycles";
    } else if (name == "--low-latency") {
      // FRAMES is optional: after '=', or the next word when it is a number.
      optional_value(argc, argv, &i, &word,
                     [](const char* next) { return next[0] >= '0' && next[0] <= '9'; });
      // Plain --low-latency gets the default, while "--low-latency=" has a value that is empty and
      // so becomes 0.
      options->sub_block_frames =
          word.has_value ? sub_block_from(word.value.c_str()) : kDefaultSubBlockFrames;
      // Zero marks a bad size here, and elsewhere it means the option was not given, so it must
      // not leave the parse as an accepted size.
      if (options->sub_block_frames == 0) {
        *error = "'--low-latency=" + word.value +
                 "': the sub-block must be a divisor of 8192 frames from 32 up (see scopesynth "
                 "--help)";
        return false;
      }
    } else if (name == "--record" || name == "--replay" || name == "--wav" ||
               name == "--pictures") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      // The enclosing test admits just four names, so the last arm can only be --pictures. The
      // reference lets one assignment serve all four fields.
      std::string& path = name == "--record"   ? options->record_path
                          : name == "--replay" ? options->replay_path
                          : name == "--wav"    ? options->wav_path
                                               : options->pictures_dir;
      path = word.value;
    } else if (name == "--from" || name == "--to") {
      if (!required_value(argc, argv, &i, &word, error)) return false;
      int64_t frame = 0;
      if (!frame_from(word.value.c_str(), &frame)) {
        *error = name + " takes a frame, a whole number from 0, not '" + word.value + "'";
        return false;
      }
      (name == "--from" ? options->from_frame : options->to_frame) = frame;
    } else {
      *error = std::string("unknown option '") + argv[i] + "' (see scopesynth --help)";
      return false;
    }
  }
  // Runs even with --help or --midi-list, so an unfit mix of options is refused before main acts
  // on any of them.
  return replay_options_fit(argc, argv, *options, error);
}

// The sizes in the text are written out by hand, so a change to the block, the default sub-block
// or a limit checked above has to be repeated here. The same holds for a new option name.
const char* usage_text() {
  return "Usage: scopesynth [OPTION]...\n"
         "A small synthesizer with a live oscilloscope window. It asks for the sound output\n"
         "and driver on the console, then plays: keys in the console change the settings,\n"
         "keys in the window play notes, '.' in the console or Esc in the window quits.\n"
         "\n"
         "  -h, --help        print this help and exit\n"
         "      --midi[=NAME] play from MIDI: connect every MIDI source (or those whose\n"
         "                    name contains NAME; also --midi NAME) to an input named\n"
         "                    \"scopesynth\"\n"
         "      --midi-list   print the MIDI sources, one a line, and exit\n"
         "      --midi-api=alsa|jack\n"
         "                    the MIDI system to use (Linux; default: the ALSA sequencer\n"
         "                    where there is one, otherwise JACK)\n"
         "      --midi-channel=N\n"
         "                    play only MIDI channel N (1 to 16; default: every channel)\n"
         "      --low-latency[=FRAMES]\n"
         "                    render the sound in sub-blocks of FRAMES (default 256, a\n"
         "                    divisor of 8192; also --low-latency FRAMES) just ahead of\n"
         "                    the device, so that a key is heard within a few\n"
         "                    milliseconds; the picture still follows every 8192 frames\n"
         "      --jack        play through a running JACK server directly (Linux): the\n"
         "                    output type is JACK before the dialog, whose driver list\n"
         "                    is the JACK clients that take sound; the program's JACK\n"
         "                    client is named \"scopesynth\"\n"
         "      --latency=MS  ask the sound device for a buffer of MS milliseconds\n"
         "                    (1 to 2000) instead of its own default low latency or\n"
         "                    50 ms (15 ms with --low-latency), whichever is longer;\n"
         "                    JACK's buffer is the server's period\n"
         "      --scope=block|cycles\n"
         "                    the window's view at start: block (default), or cycles,\n"
         "                    4 cycles of OSC1 held still at its own phase\n"
         "      --record=FILE write what is played to the session file FILE: each\n"
         "                    key, window key, random note and MIDI event with the\n"
         "                    frame from which it took effect (the format: man\n"
         "                    scopesynth, SESSION FILES)\n"
         "      --replay=FILE --wav=OUT.wav [--pictures=DIR] [--from=FRAME] [--to=FRAME]\n"
         "                    render the session FILE offline, without a device, window\n"
         "                    or console: the sound to OUT.wav (16-bit stereo 44.1 kHz),\n"
         "                    with --pictures the window's picture after each block to\n"
         "                    DIR/NNNNNN.png (numbered by block); only the frames from\n"
         "                    FROM up to TO (default: all the session played)\n"
         "      --preset=FILE|NAME\n"
         "                    start with the preset in FILE, or the one named NAME in\n"
         "                    the presets folder (saved there by the console key 0)\n"
         "An option that takes a value takes it after '=' or as the next word:\n"
         "--midi-channel=5 and --midi-channel 5 are the same.\n";
}
