// The few process-level services whose body differs between platforms: whether standard
// output is a terminal, clearing the console and the environment defaults that libraries
// read. One body per platform (process_posix.cpp, process_win32.cpp), chosen by the build.
#pragma once

// Whether standard output is a terminal (a console window), not a pipe or a file.
bool stdout_is_terminal();

// Clears the console with the shell's own command ("clear"; "cls" on Windows), only when
// standard output is a terminal: escape codes never go into a pipe or a file. Nothing but the
// clearing reaches the user: where the command cannot clear (no terminal type, no such
// command), its complaint is dropped and the console is simply not cleared. Main thread.
void clear_console();

// Sets the environment variable `name` to `value` unless it is already set: the user's own
// setting wins. Call before any thread starts.
void set_environment_default(const char* name, const char* value);
