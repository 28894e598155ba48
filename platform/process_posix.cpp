// The process-level services on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void clear_console() {
  if (!stdout_is_terminal()) return;
  // Without a terminal type `clear` says "TERM environment variable not set.", and where
  // there is no `clear` the shell says it is not found: both on standard error, silenced
  // here. The help then simply follows the dialog.
  if (std::system("clear 2>/dev/null") != 0) {
    // Not cleared: nothing to tell.
  }
}

void set_environment_default(const char* name, const char* value) { setenv(name, value, 0); }

QuietStandardError::QuietStandardError() {
  std::fflush(stderr);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;  // keep the console rather than lose standard error
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) dup2(null_fd, STDERR_FILENO);
  close(null_fd);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}
