// The console as a keyboard: single keys without echo, a test for a waiting key, waits for a
// key (or a window event) with a bound, and the user's requests to end the program.
//
// One interface over one body per platform, chosen by the build: console_session_posix.cpp
// and console_input_posix.cpp on POSIX systems, console_win32.cpp on Windows. The key reads
// and waits are the same everywhere (console_input.cpp), over the platform's wait for input.
//
// While a session lives, a console keyboard gives keys one at a time, without echo and
// without Enter, and the console's own settings are put back exactly on every way out
// (normal return, exit(), a termination request). Arrow and function keys arrive as two
// codes (a prefix 0 or 224, then the key's code); a lone Esc is 27 (console/console_keys.h).
// When standard input is a pipe or a file, its bytes are the keys, unchanged.
//
// The key functions are for the main thread only. They work without a session as well (the
// console then keeps its own mode).
#pragma once

#include "console/no_copy.h"

// Owns the console's mode and the termination requests for its lifetime; one at a time.
//
// A termination request is the user's or the system's demand that the program end: on POSIX
// SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and every other signal whose default
// action ends the process, but for the crash signals; on Windows Ctrl-C, Ctrl-Break and the
// closing of the console window. Until console_defer_termination(), a request restores the
// console and ends the process at once; afterwards it is recorded for the main loop. On POSIX,
// Ctrl-Z gives the terminal back to the shell until the program runs on in the foreground, a
// request ends a stopped job too, a crash signal (SIGSEGV, SIGABRT, ...) restores the terminal
// and then ends the process by that signal, and a signal ignored when the session began stays
// ignored. Standard input, output or error closed at the start are opened on the null device,
// so no file the program opens later takes their place. The destructor puts the previous
// handlers back.
class ConsoleSession : NoCopy {
 public:
  ConsoleSession();
  ~ConsoleSession();
};

// Returns at once: whether a key can be read without waiting. Consumes no key: what has
// arrived is decoded and kept for console_read_key. False after end of input, once the keys
// read before it are taken.
bool console_key_waiting();

// Blocks until a key arrives: its code, 0 to 255; -1 at end of input (and, once termination
// is deferred, when a termination request has arrived).
int console_read_key();

// Waits at most `timeout_ms` for a key to become readable; returns early on one or on a
// deferred termination request. After end of input it simply sleeps the timeout, so a loop
// around it never spins. Once a request has been recorded it returns at once: the caller is
// expected to shut down.
void console_wait_for_key(int timeout_ms);

// Whether console_wait_for_key_or_window sees the events of the program's SDL window arrive;
// false before the window is open or where the window system keeps its connection from us.
bool console_watches_window();

// As console_wait_for_key, and returns early as well when an event for the program's SDL
// window comes in (it stays queued for SDL). Where console_watches_window() is false, only a
// key or a termination request ends the wait early.
void console_wait_for_key_or_window(int timeout_ms);

// Ends the main thread's current wait (console_wait_for_key, console_wait_for_key_or_window)
// at once, or its next one if none is under way: for input that arrives on a thread of its
// own, such as MIDI, which the main loop then takes. Any thread may call it; it never blocks.
void console_wake_main_thread();

// The stream plays from here on: a termination request is then only recorded (it wakes a
// waiting console_read_key or wait), and the main loop shuts down in order and exits with
// console_termination_status(). A second request ends the process at once, console
// restored: the way out when the orderly end does not come (on POSIX, SIGPIPE aside, which
// every further write repeats).
void console_defer_termination();

// 0 while no deferred termination request has arrived; then the status the program exits
// with for the first one (on POSIX 128 + the signal's number).
int console_termination_status();
