// The console as a keyboard: single keys without echo, and a test for a waiting key.
//
// When standard input is a terminal it is put in non-canonical mode without echo for the
// session, and restored exactly on every way out (normal return, exit(), a termination
// signal); Ctrl-Z gives the terminal back to the shell until the program runs on. Arrow and
// function keys arrive as two codes (a prefix 0 or 224, then the key's code); a lone Esc is
// 27; the decoding is described in app/console_keys.h. When standard input is a pipe or a
// file, its bytes are the keys, unchanged.
//
// The key functions are for the main thread only. They work without a session as well (the
// terminal then keeps its own mode).
#pragma once

// Owns the terminal mode and the termination signals for its lifetime; one at a time.
//
// When standard input is a terminal: keys one at a time, without echo and without Enter;
// ISIG stays on, so Ctrl-C still raises SIGINT. The settings found at the start are put back
// exactly, once, by whichever comes first: the destructor, std::exit() from anywhere (an exit
// handler), or a termination signal. Installs handlers for the termination signals SIGINT,
// SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, and for SIGTSTP and SIGCONT, which put the shell's
// settings back while the program is stopped and the single keys again once it runs in the
// foreground (a signal that was ignored when the session began stays ignored); the
// destructor puts the previous handlers back. Standard input, output or error closed at the
// start are opened on /dev/null, so no file the program opens later takes their place.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// Returns at once: whether a key can be read without waiting. Consumes no key: bytes that
// have arrived are decoded and kept for console_read_key. False after end of input, once the
// keys read before it are taken.
bool console_key_waiting();

// Blocks until a key arrives: its code, 0 to 255; -1 at end of input (and, once signals are
// deferred, when a termination signal has arrived).
int console_read_key();

// Waits at most `timeout_ms` for a key to become readable; returns early on one, on a
// deferred termination signal, or when `other_fd` (if not -1) has something to read, which it
// leaves unread. After end of input it simply sleeps the timeout, so a loop around it never
// spins. Once a deferred signal has been recorded it returns at once: the caller is expected
// to shut down.
void console_wait_for_key(int timeout_ms, int other_fd = -1);

// Until this is called, a termination signal restores the terminal and ends the process at
// once with status 128 + the signal's number: nothing else needs closing yet. Once the stream
// runs, the program calls this; a termination signal is then only recorded (it wakes a
// waiting console_read_key or console_wait_for_key), and the main loop shuts down in order
// and exits with 128 + console_termination_signal(). A second termination signal (SIGPIPE
// aside, which every further write repeats) ends the process at once, terminal restored: the
// way out when the orderly end does not come.
void console_defer_signals();

// 0, or the number of the first deferred termination signal that has arrived.
int console_termination_signal();
