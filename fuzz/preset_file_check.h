// The checks of the preset file fuzz target, shared with the test that replays its seeds: any
// bytes, read as a preset file.
//
// Checked on every input, besides the sanitizers' own findings:
// - a refused file leaves the preset it was read into exactly as it was, and names at least
//   one problem, each "input.txt:LINE: ..." with LINE a line of the input;
// - an accepted file names no problem; every value lies where the keys can take it (the
//   keys' snap to zero changes nothing once it is applied, the waveforms are 0 to 5); and its
//   preset written again reads back to the same bits and is written as the same text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/preset.h"
#include "app/preset_file.h"
#include "app/program.h"

namespace preset_file_check {

// Every field of a preset by its bits.
inline std::vector<uint32_t> bits_of(const Preset& p) {
  std::vector<uint32_t> bits;
  auto add = [&bits](float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  };
  bits.push_back(uint32_t(p.note));
  add(p.osc1_ampl);
  bits.push_back(uint32_t(p.osc1_type_sel));
  for (const Preset::Lfo& lfo : p.lfo) {
    add(lfo.freq);
    add(lfo.ampl);
    bits.push_back(uint32_t(lfo.type_sel));
  }
  add(p.vca_attack);
  add(p.vca_decay);
  add(p.vca_sustain);
  return bits;
}

inline std::string run(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;

  Preset read;
  read.note = 123456789;  // what the preset held before: a refusal must leave it
  read.vca_decay = -7.0f;
  const std::vector<uint32_t> before = bits_of(read);
  std::vector<std::string> problems;
  if (!parse_preset(text, "input.txt", &read, &problems)) {
    if (bits_of(read) != before) return "a refused file changed the preset";
    if (problems.empty()) return "a refused file names no problem";
    for (const std::string& problem : problems) {
      if (problem.compare(0, 10, "input.txt:") != 0) return "a problem without the file's name";
      const long line = std::strtol(problem.c_str() + 10, nullptr, 10);
      if (line < 1 || line > lines) return "a problem on a line the file does not have";
    }
    return "";
  }
  if (!problems.empty()) return "an accepted file names problems";

  std::unique_ptr<Program> program(create_program());
  apply_preset(*program, read);
  const std::vector<uint32_t> applied = bits_of(preset_of(*program));
  snap_to_zero(program->voice);
  if (bits_of(preset_of(*program)) != applied) return "an accepted value the snap changes";
  for (int32_t sel : {read.osc1_type_sel, read.lfo[0].type_sel, read.lfo[1].type_sel,
                      read.lfo[2].type_sel, read.lfo[3].type_sel}) {
    if (sel < 0 || sel > 5) return "an accepted waveform out of 0..5";
  }

  const std::string written = format_preset(read);
  Preset again;
  std::vector<std::string> again_problems;
  if (!parse_preset(written, "written.txt", &again, &again_problems)) {
    return "a written preset is refused: " + again_problems.front();
  }
  if (bits_of(again) != bits_of(read)) return "a written preset reads back to other bits";
  if (format_preset(again) != written) return "a written preset is written again differently";
  return "";
}

}  // namespace preset_file_check
