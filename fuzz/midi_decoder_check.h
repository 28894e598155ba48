// The checks of the MIDI fuzz target, shared with the test that replays its seeds: any byte
// stream, the first byte choosing the channel filter (its value modulo 17: 0 every channel,
// 1 to 16 that channel), decoded and applied to the program as the main loop applies MIDI.
//
// Checked on every input, besides the sanitizers' own findings:
// - every event is of a channel the filter lets through, its note or controller number is 0 to
//   127, its velocity or value 0 to 127 (a note-on's 1 to 127), its bend -8192 to 8191;
// - after every event the held notes are distinct, at most 128, and `note` is the newest one
//   minus 11 while any is held; every amplitude and frequency knob is 0.0 or above 0.0001;
// - a block rendered at the end, bent as the input left it, is written in full.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/midi_control.h"
#include "app/program.h"
#include "midi/midi_decoder.h"
#include "synth/voice.h"

namespace midi_decoder_check {

inline std::string check_event(const MidiEvent& e, int channel) {
  if (e.channel > 15 || (channel >= 0 && e.channel != channel)) return "event of a filtered channel";
  if (e.number > 127) return "number above 127";
  switch (e.kind) {
    case MidiEventKind::note_on:
      if (e.value < 1 || e.value > 127) return "note-on velocity out of 1..127";
      break;
    case MidiEventKind::note_off:
    case MidiEventKind::control:
      if (e.value < 0 || e.value > 127) return "value out of 0..127";
      break;
    case MidiEventKind::bend:
      if (e.value < -8192 || e.value > 8191) return "bend out of range";
      break;
  }
  return "";
}

inline bool snapped(float x) { return x == 0.0f || double(x) > 0.0001; }

inline std::string check_program(const Program& p, const MidiPlay& play) {
  if (play.held_count < 0 || play.held_count > 128) return "held-note count out of range";
  bool seen[128] = {};
  for (int i = 0; i < play.held_count; ++i) {
    if (play.held[i] > 127 || seen[play.held[i]]) return "a held note twice or out of range";
    seen[play.held[i]] = true;
  }
  if (play.held_count > 0 && int32_t(p.voice.note) != int32_t(play.held[play.held_count - 1]) - 11) {
    return "the note is not the newest held note";
  }
  const Voice& v = p.voice;
  for (const Oscillator* o : {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4}) {
    if (!snapped(o->ampl) || !snapped(o->freq)) return "a knob not snapped to zero";
    if (int32_t(o->type) < 1 || int32_t(o->type) > 5) return "a waveform out of 1..5";
  }
  return "";
}

// Runs one input; an empty string when every check holds, otherwise what failed.
inline std::string run(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const int channel = int(data[0] % 17) - 1;
  MidiDecoder decoder(channel);
  Program program;
  MidiPlay play;
  std::FILE* out = std::fopen(
#ifdef _WIN32
      "NUL",
#else
      "/dev/null",
#endif
      "w");
  std::string failure;
  for (size_t i = 1; i < size && failure.empty(); ++i) {
    MidiEvent e;
    if (!decoder.feed(data[i], &e)) continue;
    failure = check_event(e, channel);
    if (failure.empty()) {
      apply_midi_event(program, play, e, out);
      failure = check_program(program, play);
    }
  }
  if (out != nullptr) std::fclose(out);
  if (!failure.empty()) return failure;
  unsigned char block[256 + 1];
  block[256] = 0x5A;
  render_frames(program.voice, block, 256);
  if (block[256] != 0x5A) return "the render wrote past its block";
  return "";
}

}  // namespace midi_decoder_check
