// The process-level services on POSIX systems.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/process.h"

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void clear_console() {
  if (!stdout_is_terminal()) return;
  // Without a terminal type `clear` says "TERM environment variable not set.", and where
  // there is no `clear` the shell says it is not found: both on standard error, silenced
  // here. The help then simply follows the dialog.
  // -x: the screen only; the terminal's scrollback, the user's history, stays.
  if (std::system("clear -x 2>/dev/null") != 0) {
    // Not cleared: nothing to tell.
  }
}

void set_environment_default(const char* name, const char* value) { setenv(name, value, 0); }
