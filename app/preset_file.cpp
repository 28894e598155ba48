#include "app/preset_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Where a setting's value must lie: where the keys can take it.
enum class Range {
  whole,         // the note: any 32-bit whole number
  snapped,       // an amplitude or frequency: 0, or above the snap's 0.0001
  waveform,      // a type key's count: 0 to 5
  finite,        // the VCA's attack and decay
  not_negative,  // the VCA's sustain
};

const char* range_text(Range range) {
  switch (range) {
    case Range::whole: return "a whole number from -2147483648 to 2147483647";
    case Range::snapped: return "0, or above 0.0001";
    case Range::waveform: return "0 to 5";
    case Range::finite: return "a finite number";
    case Range::not_negative: return "0 or above";
  }
  return "";
}

// One setting of the file and the field of the preset it is.
struct Field {
  const char* name;
  Range range;
  float* real;     // the float field, or null
  int32_t* whole;  // the integer field, or null
};

constexpr int kFields = 18;

// Every setting, in the order the file is written: the note, OSC1, LFO1 to LFO4, the VCA.
std::array<Field, kFields> fields_of(Preset& p) {
  return {{
      {"note", Range::whole, nullptr, &p.note},
      {"osc1_ampl", Range::snapped, &p.osc1_ampl, nullptr},
      {"osc1_type", Range::waveform, nullptr, &p.osc1_type_sel},
      {"lfo1_freq", Range::snapped, &p.lfo[0].freq, nullptr},
      {"lfo1_ampl", Range::snapped, &p.lfo[0].ampl, nullptr},
      {"lfo1_type", Range::waveform, nullptr, &p.lfo[0].type_sel},
      {"lfo2_freq", Range::snapped, &p.lfo[1].freq, nullptr},
      {"lfo2_ampl", Range::snapped, &p.lfo[1].ampl, nullptr},
      {"lfo2_type", Range::waveform, nullptr, &p.lfo[1].type_sel},
      {"lfo3_freq", Range::snapped, &p.lfo[2].freq, nullptr},
      {"lfo3_ampl", Range::snapped, &p.lfo[2].ampl, nullptr},
      {"lfo3_type", Range::waveform, nullptr, &p.lfo[2].type_sel},
      {"lfo4_freq", Range::snapped, &p.lfo[3].freq, nullptr},
      {"lfo4_ampl", Range::snapped, &p.lfo[3].ampl, nullptr},
      {"lfo4_type", Range::waveform, nullptr, &p.lfo[3].type_sel},
      {"vca_attack", Range::finite, &p.vca_attack, nullptr},
      {"vca_decay", Range::finite, &p.vca_decay, nullptr},
      {"vca_sustain", Range::not_negative, &p.vca_sustain, nullptr},
  }};
}

// The shortest text that reads back as the same float (or integer).
template <typename Number>
std::string shortest(Number value) {
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// A word of the file as a message quotes it: at most 40 characters, anything but printable
// ASCII shown as '?', so that a binary file gives readable lines.
std::string quoted(const std::string& word) {
  std::string shown = "'";
  for (std::size_t i = 0; i < word.size() && i < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    shown += c >= 0x20 && c < 0x7f ? char(c) : '?';
  }
  return shown + (word.size() > 40 ? "...'" : "'");
}

// The words of one line, its comment and line end left out.
std::vector<std::string> words_of(std::string line) {
  const std::size_t comment = line.find('#');
  if (comment != std::string::npos) line.resize(comment);
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r\v\f", at);
    if (start == std::string::npos) break;
    std::size_t end = line.find_first_of(" \t\r\v\f", start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// The value `word` gives `field`, stored in it; an empty string, or what is wrong with it.
std::string read_value(const Field& field, const std::string& word) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  const std::string said = std::string(field.name) + " " + quoted(word);
  if (field.whole != nullptr) {
    int32_t value = 0;
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec == std::errc::result_out_of_range) {
      return said + " is out of range: " + range_text(field.range);
    }
    if (read.ec != std::errc() || read.ptr != last) {
      return said + " is not a whole number";
    }
    if (field.range == Range::waveform && (value < 0 || value > 5)) {
      return said + " is out of range: " + range_text(field.range);
    }
    *field.whole = value;
    return "";
  }
  float value = 0.0f;
  const std::from_chars_result read = std::from_chars(first, last, value);
  if (read.ec == std::errc::result_out_of_range) {
    return said + " is out of range: " + range_text(field.range);
  }
  // from_chars takes "inf" and "nan" too: they are numbers no key can reach.
  if (read.ec != std::errc() || read.ptr != last) return said + " is not a number";
  const double x = double(value);
  bool fits = std::isfinite(x);
  if (field.range == Range::snapped) fits = fits && (x == 0.0 || x > 0.0001);
  if (field.range == Range::not_negative) fits = fits && x >= 0.0;
  if (!fits) return said + " is out of range: " + range_text(field.range);
  // A zero is kept as +0.0, the zero the snap stores, whatever its sign in the file.
  *field.real = x == 0.0 && field.range != Range::finite ? 0.0f : value;
  return "";
}

}  // namespace

std::string format_preset(const Preset& preset) {
  Preset copy = preset;
  std::string text =
      "# scopesynth preset: one setting a line, its name and its value; '#' begins a comment.\n"
      "# A type is a waveform 1 to 5 (sine, ramp, shifted ramp, pulse, impulses), or 0 before\n"
      "# its type key was pressed. Values are written to read back as the same floats.\n";
  for (const Field& field : fields_of(copy)) {
    text += field.name;
    text += ' ';
    text += field.whole != nullptr ? shortest(*field.whole) : shortest(*field.real);
    text += '\n';
  }
  return text;
}

bool parse_preset(const std::string& text, const std::string& file_name, Preset* preset,
                  std::vector<std::string>* problems) {
  Preset read;
  std::array<Field, kFields> fields = fields_of(read);
  std::array<int, kFields> given_on{};  // the line each setting was given on, or 0
  const std::size_t problems_before = problems->size();

  // A byte-order mark, as some Windows editors put at the start, is no part of the first line.
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line_number = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++line_number;
    const std::vector<std::string> words = words_of(text.substr(at, end - at));
    at = end + 1;
    if (words.empty()) continue;
    const std::string where = file_name + ":" + std::to_string(line_number) + ": ";
    int index = -1;
    for (int i = 0; i < kFields; ++i) {
      if (words[0] == fields[i].name) index = i;
    }
    if (index < 0) {
      problems->push_back(where + "unknown setting " + quoted(words[0]));
    } else if (given_on[index] != 0) {
      problems->push_back(where + fields[index].name + " is given twice (first on line " +
                          std::to_string(given_on[index]) + ")");
    } else if (words.size() != 2) {
      problems->push_back(where + fields[index].name + " takes one value, not " +
                          std::to_string(words.size() - 1));
    } else {
      given_on[index] = line_number;
      const std::string wrong = read_value(fields[index], words[1]);
      if (!wrong.empty()) problems->push_back(where + wrong);
    }
  }
  if (problems->size() != problems_before) return false;
  *preset = read;
  return true;
}

bool read_preset_file(const std::string& path, Preset* preset,
                      std::vector<std::string>* problems) {
  // A preset is a few hundred bytes; anything far larger is not one.
  constexpr std::size_t kLargest = 64 * 1024;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problems->push_back(path + ": " + std::strerror(errno));
    return false;
  }
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= kLargest) {
    text.append(chunk, got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    problems->push_back(path + ": the file could not be read");
    return false;
  }
  if (text.size() > kLargest) {
    problems->push_back(path + ": larger than 64 KiB, not a preset");
    return false;
  }
  return parse_preset(text, path, preset, problems);
}
