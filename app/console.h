// The console as a keyboard: single keys without echo, and a test for a waiting key.
//
// When standard input is a terminal it is put in non-canonical mode without echo for the
// session, and restored exactly on every way out (normal return, exit(), SIGINT, SIGTERM,
// SIGHUP). Arrow and function keys arrive as two codes (a prefix 0 or 224, then the key's
// code); a lone Esc is 27. When standard input is a pipe or a file, its bytes are the keys.
#pragma once

// Owns the terminal mode and the termination signals for its lifetime.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// Returns at once: whether a key can be read without waiting. False after end of input.
bool console_key_waiting();

// Blocks until a key arrives: its code, 0 to 255; -1 at end of input (and, once signals are
// deferred, when a termination signal interrupts the wait).
int console_read_key();

// Waits at most `timeout_ms` for a key to become readable (returns early on one). After end
// of input it simply sleeps the timeout, so a loop around it never spins.
void console_wait_for_key(int timeout_ms);

// Until this is called, a termination signal (SIGINT, SIGTERM, SIGHUP) restores the terminal
// and ends the process at once with status 128 + the signal's number: nothing else needs
// closing yet. Once the stream runs, the program calls this; a termination signal is then only
// recorded, and the main loop shuts down in order.
void console_defer_signals();

// 0, or the number of the deferred termination signal that has arrived.
int console_termination_signal();
