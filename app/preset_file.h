// The preset file: plain text a person can read and edit.
//
//   # comment (from '#' to the line's end; blank lines are fine)
//   note 63
//   osc1_ampl 0.99
//   lfo2_freq 0.3
//   ...
//
// One setting a line, its name and one value, separated by spaces or tabs. The settings are
// note, osc1_ampl, osc1_type, lfoN_freq, lfoN_ampl and lfoN_type for N 1 to 4, vca_attack,
// vca_decay and vca_sustain; one that is left out keeps its start value. Each value must lie
// where the keys can take it:
//   note                any 32-bit whole number (the keys move it without limit)
//   *_ampl, lfoN_freq   0, or above 0.0001 (the keys' snap to zero), and finite
//   *_type              0 to 5: a waveform 1 to 5, or 0 before its type key was pressed
//   vca_attack, _decay  any finite number
//   vca_sustain         0 or above, finite
// Floats are written in the shortest form that reads back as the same float (std::to_chars),
// so a preset reloads to the same bits.
//
// A file with any line wrong (an unknown setting, a value that is not a number or lies outside
// its range, a setting given twice, a word too many or too few) is refused as a whole: every
// wrong line is told with the file and its line number, and nothing of the file is applied.
#pragma once

#include <string>
#include <vector>

#include "app/preset.h"

// The file's text for `preset`: a comment, then every setting, one a line.
std::string format_preset(const Preset& preset);

// The preset that `text` gives, the settings it leaves out at their start values. False, with
// one line per wrong line in `problems` ("NAME:LINE: what"), when any line is wrong; `preset`
// is then left as it was. `file_name` is what the problems name the file by.
bool parse_preset(const std::string& text, const std::string& file_name, Preset* preset,
                  std::vector<std::string>* problems);

// Reads the file at `path` and parses it. False, with the problems, when the file cannot be
// read or any of its lines is wrong.
bool read_preset_file(const std::string& path, Preset* preset,
                      std::vector<std::string>* problems);
