// Console output that never holds the main loop: a terminal stopped by its user or slower than
// the program (a serial line, a terminal nobody reads) blocks a plain write to standard output,
// and with it the window's keys and its picture.
//
// The stream returned queues what is written to it in memory, at once, and a thread of its own
// writes the queue to standard output in order, as fast as the console takes it. Where the
// platform offers no such stream, standard output itself is returned.
#pragma once

#include <cstdio>

// The queued stream, created on the first call (main thread). It stays for the process; at
// exit, what is still queued is written for up to a second.
std::FILE* console_output();

// Waits until everything queued so far is written, for at most `timeout_ms` milliseconds.
void console_output_drain(int timeout_ms);
