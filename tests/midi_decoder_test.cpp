// The MIDI byte decoder: byte streams as cables, keyboards and libraries deliver them, and the
// events each must give. Each row is a stream and the events, written as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_decoder.h"
#include "midi/midi_event_queue.h"

namespace {

// The bytes are ints so that rows can mix hex status bytes with decimal data; decode narrows each
// one to 8 bits.
struct StreamCase {
  const char* name;
  std::vector<int> bytes;
  std::string events;  // "on c n v", "off c n v", "cc c n v", "bend c v", space-joined by ';'
  int channel = -1;    // the filter: 0 to 15, or -1 for every channel
};

// Channels are 0 to 15 in the event but written as 1 to 16, so a row with filter 2 expects events
// that read "on 3".
std::string text(const MidiEvent& e) {
  const int c = e.channel + 1;
  switch (e.kind) {
    case MidiEventKind::note_on: return "on " + std::to_string(c) + " " + std::to_string(e.number) + " " + std::to_string(e.value);
    case MidiEventKind::note_off: return "off " + std::to_string(c) + " " + std::to_string(e.number) + " " + std::to_string(e.value);
    case MidiEventKind::control: return "cc " + std::to_string(c) + " " + std::to_string(e.number) + " " + std::to_string(e.value);
    case MidiEventKind::bend: return "bend " + std::to_string(c) + " " + std::to_string(e.value);
  }
  return "?";
}

// One decoder takes the whole stream a byte at a time, so partial messages and running status
// carry over between bytes. feed returns true on the byte that completes an event, and only then
// is the event read.
std::string decode(const std::vector<int>& bytes, int channel) {
  MidiDecoder decoder(channel);
  std::string out;
  for (int b : bytes) {
    MidiEvent e;
    if (decoder.feed(uint8_t(b), &e)) out += (out.empty() ? "" : ";") + text(e);
  }
  return out;
}

// Running status lets data bytes reuse the last status: in 0x90, 60, 100, 62, 90 the last two are
// a second note-on. Real-time bytes disturb neither it nor a half-read message, but SysEx ends it.
// Bend data comes low seven bits first: 0x00, 0x40 is 0x40 * 128 = 8192, less 8192 is 0, and 0x7F,
// 0x7F is 16383 - 8192 = 8191. A filtered channel's running status still claims its data bytes, so
// in the last row 61, 1 is dropped with its channel.
const std::vector<StreamCase> kCases = {
    {"note on and off", {0x90, 60, 100, 0x80, 60, 64}, "on 1 60 100;off 1 60 64"},
    {"velocity 0 is a note-off", {0x93, 69, 0}, "off 4 69 0"},
    {"running status: notes", {0x90, 60, 100, 62, 90, 60, 0}, "on 1 60 100;on 1 62 90;off 1 60 0"},
    {"running status: controllers", {0xB1, 7, 10, 7, 11}, "cc 2 7 10;cc 2 7 11"},
    {"a clock byte inside a message", {0x90, 0xF8, 60, 0xF8, 100}, "on 1 60 100"},
    {"every real-time byte inside a message", {0x90, 60, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 100}, "on 1 60 100"},
    {"a real-time byte keeps the running status", {0x90, 60, 100, 0xFE, 61, 100}, "on 1 60 100;on 1 61 100"},
    {"pitch bend: centre, lowest, highest", {0xE0, 0x00, 0x40, 0xE0, 0, 0, 0xE0, 0x7F, 0x7F}, "bend 1 0;bend 1 -8192;bend 1 8191"},
    {"SysEx is skipped", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 60, 100}, "on 1 60 100"},
    {"SysEx ends the running status", {0x90, 60, 100, 0xF0, 1, 2, 0xF7, 61, 100}, "on 1 60 100"},
    {"a SysEx cut short by a status byte", {0xF0, 1, 2, 3, 0x90, 60, 100}, "on 1 60 100"},
    {"a clock byte inside SysEx", {0xF0, 1, 0xF8, 2, 0xF7, 0xB0, 1, 64}, "cc 1 1 64"},
    {"a message cut short by the next status", {0x90, 60, 0x80, 60, 0}, "off 1 60 0"},
    {"a message cut short at the end", {0x90, 60}, ""},
    {"data bytes with no status before them", {60, 100, 0x90, 60, 100}, "on 1 60 100"},
    {"a lone end of SysEx", {0xF7, 60, 100}, ""},
    {"program change and channel pressure take one data byte", {0xC0, 5, 0xD0, 9, 0x90, 60, 1}, "on 1 60 1"},
    {"running status through program changes", {0xC0, 5, 6, 7}, ""},
    {"poly aftertouch gives nothing", {0xA0, 60, 30, 0x90, 60, 1}, "on 1 60 1"},
    {"system common messages and their data", {0xF1, 5, 0xF2, 1, 2, 0xF3, 4, 0xF6, 60, 100}, ""},
    {"undefined system bytes", {0xF4, 60, 0xF5, 60, 100, 0xF9, 0xFD}, ""},
    {"every channel", {0x9F, 60, 1, 0xB5, 74, 2}, "on 16 60 1;cc 6 74 2"},
    {"channel filter: only channel 3", {0x90, 60, 1, 0x92, 61, 1, 0xB2, 7, 9, 0xE0, 0, 0x40}, "on 3 61 1;cc 3 7 9", 2},
    {"channel filter keeps running status of others apart", {0x90, 60, 1, 61, 1, 0x92, 62, 1}, "on 3 62 1", 2},
};

TEST(MidiDecoder, Streams) {
  for (const StreamCase& c : kCases) {
    EXPECT_EQ(decode(c.bytes, c.channel), c.events) << c.name;
  }
}

TEST(MidiDecoder, SysExOfAnyLengthTakesNoMemoryAndEndsCleanly) {
  MidiDecoder decoder;
  MidiEvent e;
  EXPECT_FALSE(decoder.feed(0xF0, &e));
  // The mask keeps each byte below 0x80, so all are data and none can end the SysEx early. ASSERT
  // stops at the first failure instead of reporting up to five million.
  for (int i = 0; i < 5000000; ++i) ASSERT_FALSE(decoder.feed(uint8_t(i & 0x7F), &e));
  EXPECT_FALSE(decoder.feed(0xF7, &e));
  // The note after the SysEx must come out on its third byte, which shows that nothing of the
  // skipped data is left in the decoder.
  ASSERT_FALSE(decoder.feed(0x90, &e));
  ASSERT_FALSE(decoder.feed(60, &e));
  ASSERT_TRUE(decoder.feed(100, &e));
  EXPECT_EQ(text(e), "on 1 60 100");
}

// A full queue refuses the new event and keeps the old ones: of kCapacity + 10 pushes the last 10
// fail and are counted, and the pops return 0 up to kCapacity - 1 in order.
TEST(MidiEventQueue, KeepsOrderAndCountsWhatDoesNotFit) {
  MidiEventQueue queue;
  const int total = int(MidiEventQueue::kCapacity) + 10;
  for (int i = 0; i < total; ++i) {
    MidiEvent e;
    // The value carries the push's index, which compares equal when popped only while the capacity
    // stays within what int16_t can hold.
    e.value = int16_t(i);
    EXPECT_EQ(queue.push(e), i < int(MidiEventQueue::kCapacity));
  }
  EXPECT_EQ(queue.dropped(), 10u);
  MidiEvent e;
  for (int i = 0; i < int(MidiEventQueue::kCapacity); ++i) {
    ASSERT_TRUE(queue.pop(&e));
    ASSERT_EQ(e.value, i);
  }
  // Once drained, pop must report failure rather than hand out an old event again.
  EXPECT_FALSE(queue.pop(&e));
  // Room again once taken.
  EXPECT_TRUE(queue.push(e));
  EXPECT_TRUE(queue.pop(&e));
}

}  // namespace
