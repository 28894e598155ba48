// The terminal key decoder: byte sequences as terminals send them, and the codes the program
// must read for them. Each row gives the input as chunks with a pause (the escape wait running
// out) after each chunk, as the reader reports it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_keys.h"

namespace {

struct KeyCase {
  const char* name;
  std::vector<std::string> chunks;  // a pause follows each chunk
  std::vector<int> codes;
};

std::vector<int> decode(const std::vector<std::string>& chunks) {
  KeyDecoder decoder;
  std::vector<int> codes;
  auto take = [&codes](const DecodedKeys& keys) {
    for (int i = 0; i < keys.count; ++i) codes.push_back(keys.codes[i]);
  };
  for (const std::string& chunk : chunks) {
    for (char c : chunk) take(decoder.feed(static_cast<unsigned char>(c)));
    take(decoder.pause());
  }
  return codes;
}

// The codes of the keys, written out from the key table: a prefix, then the key's code.
const std::vector<int> kUp{224, 72}, kDown{224, 80}, kRight{224, 77}, kLeft{224, 75},
    kHome{224, 71}, kEnd{224, 79}, kPageUp{224, 73}, kPageDown{224, 81}, kInsert{224, 82},
    kDelete{224, 83};
std::vector<int> f(int n) { return {0, 58 + n}; }  // F1 is 0, 59

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<KeyCase> kCases = {
    // Plain bytes, Esc alone, Esc before a later key.
    {"plain letters", {"az"}, {97, 122}},
    {"lone Esc", {"\x1b"}, {27}},
    {"Esc, then a key after a pause", {"\x1b", "a"}, {27, 97}},
    {"Esc, then an arrow after a pause", {"\x1b", "\x1b[A"}, join({27}, kUp)},
    {"bytes above 127 pass unchanged", {"\xe9\xc3\xa9\xe0"}, {233, 195, 169, 224}},
    {"a NUL byte passes unchanged", {std::string(1, '\0')}, {0}},
    // Arrows, both forms.
    {"CSI Up", {"\x1b[A"}, kUp},
    {"CSI Down", {"\x1b[B"}, kDown},
    {"CSI Right", {"\x1b[C"}, kRight},
    {"CSI Left", {"\x1b[D"}, kLeft},
    {"SS3 Up", {"\x1bOA"}, kUp},
    {"SS3 Down", {"\x1bOB"}, kDown},
    {"SS3 Right", {"\x1bOC"}, kRight},
    {"SS3 Left", {"\x1bOD"}, kLeft},
    // Home and End in their four spellings.
    {"CSI H is Home", {"\x1b[H"}, kHome},
    {"SS3 H is Home", {"\x1bOH"}, kHome},
    {"CSI 1~ is Home", {"\x1b[1~"}, kHome},
    {"CSI 7~ is Home", {"\x1b[7~"}, kHome},
    {"CSI F is End", {"\x1b[F"}, kEnd},
    {"SS3 F is End", {"\x1bOF"}, kEnd},
    {"CSI 4~ is End", {"\x1b[4~"}, kEnd},
    {"CSI 8~ is End", {"\x1b[8~"}, kEnd},
    // The editing keys.
    {"Insert", {"\x1b[2~"}, kInsert},
    {"Delete", {"\x1b[3~"}, kDelete},
    {"Page Up", {"\x1b[5~"}, kPageUp},
    {"Page Down", {"\x1b[6~"}, kPageDown},
    // Function keys.
    {"SS3 F1", {"\x1bOP"}, f(1)},
    {"SS3 F2", {"\x1bOQ"}, f(2)},
    {"SS3 F3", {"\x1bOR"}, f(3)},
    {"SS3 F4", {"\x1bOS"}, f(4)},
    {"CSI 11~ F1", {"\x1b[11~"}, f(1)},
    {"CSI 14~ F4", {"\x1b[14~"}, f(4)},
    {"CSI 15~ F5", {"\x1b[15~"}, f(5)},
    {"CSI 17~ F6", {"\x1b[17~"}, f(6)},
    {"CSI 18~ F7", {"\x1b[18~"}, f(7)},
    {"CSI 19~ F8", {"\x1b[19~"}, f(8)},
    {"CSI 20~ F9", {"\x1b[20~"}, f(9)},
    {"CSI 21~ F10", {"\x1b[21~"}, f(10)},
    {"Linux console F1", {"\x1b[[A"}, f(1)},
    {"Linux console F5", {"\x1b[[E"}, f(5)},
    // Modified keys read as the plain key.
    {"Ctrl-Up", {"\x1b[1;5A"}, kUp},
    {"Shift-F1", {"\x1b[1;2P"}, f(1)},
    {"Shift-F5", {"\x1b[15;2~"}, f(5)},
    {"Ctrl-Delete", {"\x1b[3;5~"}, kDelete},
    {"rxvt Ctrl-Insert", {"\x1b[2^"}, kInsert},
    {"rxvt Shift-Page Up", {"\x1b[5$"}, kPageUp},
    {"SS3 with a modifier", {"\x1bO5P"}, f(1)},
    {"Alt-x is x", {"\x1bx"}, {120}},
    {"rxvt Alt-Up is Up", {"\x1b\x1b[A"}, kUp},
    // The application keypad gives the character on the key.
    {"keypad 0", {"\x1bOp"}, {'0'}},
    {"keypad 9", {"\x1bOy"}, {'9'}},
    {"keypad point", {"\x1bOn"}, {'.'}},
    {"keypad plus", {"\x1bOk"}, {'+'}},
    {"keypad Enter", {"\x1bOM"}, {10}},
    // Several keys in one read.
    {"a sequence, then a key", {"\x1b[Ax"}, join(kUp, {120})},
    {"two sequences back to back", {"\x1b[B\x1bOQ"}, join(kDown, f(2))},
    {"a key, then a sequence", {"q\x1b[6~"}, join({113}, kPageDown)},
    // Sequences without a code are dropped whole, never read as Esc.
    {"F11 is dropped", {"\x1b[23~"}, {}},
    {"Shift-Tab is dropped", {"\x1b[Z"}, {}},
    {"a focus report is dropped", {"\x1b[I"}, {}},
    {"a private reply is dropped", {"\x1b[?1;2c"}, {}},
    {"a cursor movement count is no key", {"\x1b[2A"}, {}},
    {"pasted text keeps its keys, not its marks", {"\x1b[200~x\x1b[201~"}, {120}},
    {"an unknown SS3 key is dropped", {"\x1bOZ"}, {}},
    {"a long parameter is dropped", {"\x1b[123456789012~"}, {}},
    // Sequences cut short.
    {"ESC [ cut by a pause, then a key", {"\x1b[", "A"}, {65}},
    {"ESC O cut by a pause, then a key", {"\x1bO", "P"}, {80}},
    {"a control byte ends a sequence and stays a key", {"\x1b[1\n"}, {10}},
    {"an ESC inside a sequence starts a new one", {"\x1b[\x1b[B"}, kDown},
};

TEST(KeyDecoder, TurnsTerminalSequencesIntoTheCodesOfTheKeys) {
  for (const KeyCase& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::vector<int> got = decode(row.chunks);
    size_t i = 0;
    while (i < got.size() && i < row.codes.size() && got[i] == row.codes[i]) ++i;
    if (i < got.size() || i < row.codes.size()) {
      ADD_FAILURE() << "first difference at code " << i << ": got "
                    << (i < got.size() ? std::to_string(got[i]) : "nothing") << ", expected "
                    << (i < row.codes.size() ? std::to_string(row.codes[i]) : "nothing");
    }
  }
}

TEST(KeyDecoder, HoldsBytesOnlyWhileASequenceIsOpen) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.pending());
  decoder.feed('a');
  EXPECT_FALSE(decoder.pending());
  decoder.feed(27);
  EXPECT_TRUE(decoder.pending());
  decoder.feed('[');
  EXPECT_TRUE(decoder.pending());
  decoder.feed('A');
  EXPECT_FALSE(decoder.pending());
  decoder.feed(27);
  const DecodedKeys esc = decoder.pause();
  EXPECT_FALSE(decoder.pending());
  ASSERT_EQ(esc.count, 1);
  EXPECT_EQ(esc.codes[0], 27);
}

}  // namespace
