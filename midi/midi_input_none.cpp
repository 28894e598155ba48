// MIDI input in a build without a MIDI library: there is none, and the program says so.
#include "midi/midi_input.h"

namespace {
constexpr const char* kNone = "no MIDI input: this build of scopesynth has no MIDI support";
}

struct MidiInput::Impl {};

MidiInput::MidiInput(void (*wake)()) : wake_(wake) {}

MidiInput::~MidiInput() { close(); }

bool MidiInput::open(const MidiSettings&, std::string* error) {
  *error = kNone;
  return false;
}

void MidiInput::close() {}

const char* MidiInput::api_name() const { return ""; }

bool list_midi_sources(MidiSystem, std::vector<std::string>*, std::string* error) {
  *error = kNone;
  return false;
}
