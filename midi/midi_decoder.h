// MIDI bytes into the events the synth plays: notes, controllers and pitch bend.
//
// The decoder takes a byte stream as a MIDI cable or a MIDI library delivers it, one byte at a
// time, and keeps what a stream can leave half done: running status (data bytes that repeat the
// last channel message's status), real-time bytes (clock, start, stop, active sensing, ...) in
// the middle of a message, which are taken out without disturbing it, System Exclusive messages
// of any length, skipped without being stored, and messages cut short by the next status byte,
// which are dropped. Data bytes that follow no channel status are dropped. A note-on of velocity
// 0 is a note-off. Program change, aftertouch and the system messages play nothing and give no
// event. Pure: no I/O, no allocation.
#pragma once

#include <cstdint>

enum class MidiEventKind : uint8_t { note_on, note_off, control, bend };

struct MidiEvent {
  MidiEventKind kind = MidiEventKind::note_on;
  uint8_t channel = 0;  // 0 to 15 (channels 1 to 16)
  uint8_t number = 0;   // the note (note_on, note_off) or the controller (control)
  int16_t value = 0;    // velocity, controller value (0 to 127); bend -8192 to 8191, 0 at centre
};

class MidiDecoder {
 public:
  // `channel` 0 to 15 keeps only that channel's events; -1 keeps every channel's.
  explicit MidiDecoder(int channel = -1) : channel_(channel) {}

  // Takes one byte; true with the event in `*event` when the byte completes one.
  bool feed(uint8_t byte, MidiEvent* event);

 private:
  int channel_;
  uint8_t status_ = 0;    // the running status: a channel message's status byte, or 0
  uint8_t needed_ = 0;    // data bytes the current message takes (1 or 2)
  uint8_t have_ = 0;      // data bytes it has so far
  uint8_t data_[2] = {};  // those bytes
  bool skipping_ = false; // inside a System Exclusive or system common message: data bytes skipped
};
