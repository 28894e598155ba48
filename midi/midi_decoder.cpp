#include "midi/midi_decoder.h"

namespace {

// Data bytes a channel message takes, by its status's upper half: program change (0xC) and
// channel pressure (0xD) one, the others two.
uint8_t data_bytes(uint8_t status) {
  const uint8_t kind = status >> 4;
  return (kind == 0xC || kind == 0xD) ? 1 : 2;
}

}  // namespace

bool MidiDecoder::feed(uint8_t byte, MidiEvent* event) {
  if (byte >= 0xF8) return false;  // real time: taken out, the message around it goes on

  if (byte >= 0x80) {
    // A status byte ends whatever came before it, finished or not.
    have_ = 0;
    if (byte < 0xF0) {
      status_ = byte;
      needed_ = data_bytes(byte);
      skipping_ = false;
    } else {
      // System Exclusive (0xF0 to its 0xF7) and system common messages: their data bytes are
      // skipped, and they end the running status.
      status_ = 0;
      skipping_ = byte != 0xF7;
    }
    return false;
  }

  if (skipping_ || status_ == 0) return false;  // no channel message to belong to
  data_[have_++] = byte;
  if (have_ < needed_) return false;
  have_ = 0;  // running status: the next data bytes start the same message again

  const uint8_t channel = status_ & 0x0F;
  if (channel_ >= 0 && channel != channel_) return false;
  MidiEvent e;
  e.channel = channel;
  e.number = data_[0];
  e.value = data_[1];
  switch (status_ >> 4) {
    case 0x8: e.kind = MidiEventKind::note_off; break;
    case 0x9: e.kind = data_[1] == 0 ? MidiEventKind::note_off : MidiEventKind::note_on; break;
    case 0xB: e.kind = MidiEventKind::control; break;
    case 0xE:
      e.kind = MidiEventKind::bend;
      e.number = 0;
      e.value = int16_t((data_[1] << 7 | data_[0]) - 8192);
      break;
    default: return false;  // aftertouch, program change, channel pressure: nothing to play
  }
  *event = e;
  return true;
}
