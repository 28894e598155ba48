// Windows console key records turned into the program's key codes, against the codes that
// _getch documents for each key. Built for Windows only.
#if defined(_WIN32)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "console/console_key_event_win32.h"

namespace {

// Builds one console record, by default a key press without modifiers. The fields not set here
// stay zero, including the scan code, so the expected codes must follow from the virtual key, the
// character and the control state alone.
KEY_EVENT_RECORD key(WORD virtual_key, char character, DWORD state = 0, BOOL down = TRUE) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = down;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = virtual_key;
  // `uChar` is a union; only its one-byte member is filled, as in the ANSI form of the record.
  k.uChar.AsciiChar = character;
  k.dwControlKeyState = state;
  return k;
}

// Copies just the first `count` codes, so a record that gives no key becomes an empty vector.
std::vector<int> codes_of(const DecodedKeys& keys) {
  return std::vector<int>(keys.codes, keys.codes + keys.count);
}

}  // namespace

// A character key gives one code, a function or cursor key a prefix and a code, and a release or
// lone modifier nothing. ENHANCED_KEY alone separates the grey keys from the keypad: VK_UP gives
// 224, 72 with it and 0, 72 without. Character 233 must come out as 233, although a signed char
// holds it as -23.
TEST(WindowsConsoleKeys, EachRecordGivesTheCodesGetchGivesForItsKey) {
  const struct {
    const char* name;
    KEY_EVENT_RECORD record;
    // Empty when the record must be swallowed.
    std::vector<int> codes;
  } rows[] = {
      {"a", key('A', 'a'), {'a'}},
      {"shifted A", key('A', 'A', SHIFT_PRESSED), {'A'}},
      {"Ctrl-A", key('A', 1, LEFT_CTRL_PRESSED), {1}},
      {"code page character 233", key(0xDE, static_cast<char>(233)), {233}},
      {"Esc with its character", key(VK_ESCAPE, 27), {27}},
      {"Esc without its character (Wine)", key(VK_ESCAPE, 0), {27}},
      {"Enter without its character", key(VK_RETURN, 0), {13}},
      {"F1", key(VK_F1, 0), {0, 59}},
      {"F10", key(VK_F10, 0), {0, 68}},
      {"F11", key(VK_F11, 0), {224, 133}},
      {"F12", key(VK_F12, 0), {224, 134}},
      {"grey Up", key(VK_UP, 0, ENHANCED_KEY), {224, 72}},
      {"grey Left", key(VK_LEFT, 0, ENHANCED_KEY), {224, 75}},
      {"grey Right", key(VK_RIGHT, 0, ENHANCED_KEY), {224, 77}},
      {"grey Down", key(VK_DOWN, 0, ENHANCED_KEY), {224, 80}},
      {"grey Home", key(VK_HOME, 0, ENHANCED_KEY), {224, 71}},
      {"grey End", key(VK_END, 0, ENHANCED_KEY), {224, 79}},
      {"grey Page Up", key(VK_PRIOR, 0, ENHANCED_KEY), {224, 73}},
      {"grey Page Down", key(VK_NEXT, 0, ENHANCED_KEY), {224, 81}},
      {"grey Insert", key(VK_INSERT, 0, ENHANCED_KEY), {224, 82}},
      {"grey Delete", key(VK_DELETE, 0, ENHANCED_KEY), {224, 83}},
      {"keypad Up, Num Lock off", key(VK_UP, 0), {0, 72}},
      {"keypad 5, Num Lock off", key(VK_CLEAR, 0), {0, 76}},
      {"Up with Ctrl: the plain key", key(VK_UP, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED), {224, 72}},
      {"Shift alone", key(VK_SHIFT, 0, SHIFT_PRESSED), {}},
      {"Ctrl alone", key(VK_CONTROL, 0, LEFT_CTRL_PRESSED), {}},
      {"Caps Lock", key(VK_CAPITAL, 0), {}},
      {"Windows key", key(VK_LWIN, 0, ENHANCED_KEY), {}},
      {"release of a", key('A', 'a', 0, FALSE), {}},
      {"release of Up", key(VK_UP, 0, ENHANCED_KEY, FALSE), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing whole vectors checks the number of codes too, so a missing prefix or an extra code
    // fails the row.
    EXPECT_EQ(codes_of(decode_key_event(row.record)), row.codes);
  }
}
#endif
