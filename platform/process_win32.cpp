// The process-level services on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

bool stdout_is_terminal() {
  // A console, not a pipe, a file or the NUL device (which _isatty also calls a terminal).
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void clear_console() {
  if (!stdout_is_terminal()) return;
  std::fflush(stdout);
  if (std::system("cls") != 0) {
    // Not cleared: nothing to tell.
  }
}

void set_environment_default(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  // The C runtime keeps its own copy of the environment, which is what libraries read through
  // getenv(); _putenv copies the string.
  const std::string assignment = std::string(name) + "=" + value;
  _putenv(assignment.c_str());
}

QuietStandardError::QuietStandardError() {
  std::fflush(stderr);
  const int null_fd = _open("NUL", _O_WRONLY);
  if (null_fd < 0) return;  // keep the console rather than lose standard error
  saved_ = _dup(2);
  if (saved_ >= 0) _dup2(null_fd, 2);
  _close(null_fd);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  _dup2(saved_, 2);
  _close(saved_);
}
