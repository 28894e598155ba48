// Windows console key decoding: one key record from the console's input, turned into the key
// codes the program reads, as _getch gives them.
//
// A key press gives its character; a key without one gives two codes, a prefix and the key's
// code:
//   F1..F10, and the keypad's cursor keys           0, then 59..68, or the codes below
//   F11, F12                                       224, then 133, 134
//   the grey Up, Left, Right, Down                 224, then 72, 75, 77, 80
//   the grey Home, End, Page Up, Page Down,        224, then 71, 79, 73, 81,
//   Insert, Delete                                           82, 83
// A key is grey when the console marks it ENHANCED_KEY (Wine's console on a terminal never
// does, so there these keys come with the prefix 0). Esc, Enter, Tab and Backspace reported
// without their character (Wine's console gives Esc so) are 27, 13, 9 and 8. Releases,
// modifier keys and keys _getch does not report give nothing. The record's repeat count is
// the caller's.
#pragma once

#include <windows.h>

#include "console/console_keys.h"

DecodedKeys decode_key_event(const KEY_EVENT_RECORD& key);
