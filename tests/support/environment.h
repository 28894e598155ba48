// Setting an environment variable in a test, on POSIX and on Windows (which has no setenv;
// _putenv_s changes the C runtime's environment, which SDL reads too).
#pragma once

#include <cstdlib>

inline void set_environment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}
