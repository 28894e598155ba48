// Between the POSIX console session and the POSIX key reader: how a deferred termination
// signal wakes a reader that is waiting for a key.
#pragma once

// The read end of a pipe that becomes readable, and stays readable, once a deferred
// termination signal has been recorded; a waiting reader polls it beside standard input.
// -1 before the first ConsoleSession.
int console_wake_fd();
