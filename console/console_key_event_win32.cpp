#include "console/console_key_event_win32.h"

namespace {

constexpr unsigned char kFunctionPrefix = 0;
constexpr unsigned char kCursorPrefix = 224;
constexpr unsigned char kF11 = 133, kF12 = 134;

// The code after the prefix for a key without a character; 0 for a key that gives none.
unsigned char extended_code(WORD virtual_key) {
  if (virtual_key >= VK_F1 && virtual_key <= VK_F10) {
    return static_cast<unsigned char>(59 + (virtual_key - VK_F1));
  }
  switch (virtual_key) {
    case VK_F11: return kF11;
    case VK_F12: return kF12;
    case VK_HOME: return 71;
    case VK_UP: return 72;
    case VK_PRIOR: return 73;
    case VK_LEFT: return 75;
    case VK_CLEAR: return 76;  // the keypad's 5 with Num Lock off
    case VK_RIGHT: return 77;
    case VK_END: return 79;
    case VK_DOWN: return 80;
    case VK_NEXT: return 81;
    case VK_INSERT: return 82;
    case VK_DELETE: return 83;
    default: return 0;
  }
}

// The character of a key that has one whatever the layout; 0 for other keys.
unsigned char control_character(WORD virtual_key) {
  switch (virtual_key) {
    case VK_ESCAPE: return 27;
    case VK_RETURN: return 13;
    case VK_TAB: return 9;
    case VK_BACK: return 8;
    default: return 0;
  }
}

}  // namespace

DecodedKeys decode_key_event(const KEY_EVENT_RECORD& key) {
  DecodedKeys keys;
  if (!key.bKeyDown) return keys;
  unsigned char character = static_cast<unsigned char>(key.uChar.AsciiChar);
  if (character == 0) character = control_character(key.wVirtualKeyCode);
  if (character != 0) {
    keys.count = 1;
    keys.codes[0] = character;
    return keys;
  }
  const unsigned char code = extended_code(key.wVirtualKeyCode);
  if (code == 0) return keys;
  const bool grey = (key.dwControlKeyState & ENHANCED_KEY) != 0 || code == kF11 || code == kF12;
  keys.count = 2;
  keys.codes[0] = grey ? kCursorPrefix : kFunctionPrefix;
  keys.codes[1] = code;
  return keys;
}
