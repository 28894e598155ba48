// Between the console's key core (console_input.cpp: the key test, the key read and the waits,
// the same on every platform) and the platform's key input under it (console_input_posix.cpp,
// console_win32.cpp): the codes read and not yet taken, and one wait for more.
#pragma once

#include "console/console_key_queue.h"

// Room for the codes of one read of the platform's, and more.
constexpr int kKeyQueueSize = 512;

// The key codes read and not yet taken, oldest first, and whether input has ended: no more
// keys will come (those already read may still wait in the queue).
struct KeyCodes {
  bool ended = false;
  KeyCodeQueue<kKeyQueueSize> queue;
};

// The platform's key codes; its input is opened on first use.
KeyCodes& console_key_codes();

// Waits at most `timeout_ms` (-1: without limit; 0: not at all) for input, a deferred
// termination request or, with `window`, an event for the program's window (left queued for
// SDL); then decodes what has come into console_key_codes(). Called only when no code waits.
// True when a window event came in.
bool console_wait_for_input(int timeout_ms, bool window);
