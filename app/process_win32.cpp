// The process-level services on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/process.h"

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
