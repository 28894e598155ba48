// Between the POSIX console session, which owns job control, and the POSIX key reader: what
// the reader does when the terminal is not its own.
#pragma once

// Whether another process group (the shell's) has the terminal: a read from it then would
// stop the process.
bool console_in_background();

// Stops the process as the system stops a job that reads its terminal from the background
// (SIGTTIN), and returns once it runs again: true then. Called after a read made with SIGTTIN
// blocked has failed, so that a termination signal that comes while the process is stopped
// takes effect when it runs again (a read stopped by the system would be restarted, and stop
// it again first). False, at once, where the system would not stop it: SIGTTIN ignored or
// blocked, or an orphaned process group (its shell has gone); or where no session watches
// SIGCONT. The keyboard is then out of reach for good.
bool console_stop_for_input();
