// Keeping library chatter off the console. One body per platform (quiet_stderr_posix.cpp,
// quiet_stderr_win32.cpp), chosen by the build.
#pragma once

#include "console/no_copy.h"

// For its lifetime, standard error goes nowhere; the destructor puts it back. For the calls of
// libraries that write their own complaints (a video driver that fails its probe, a sound back
// end that probes its devices): the console carries only the program's texts, and a failure
// is told in the program's own line instead. Main thread; what other threads write to
// standard error meanwhile is lost too.
class QuietStandardError : NoCopy {
 public:
  QuietStandardError();
  ~QuietStandardError();

 private:
  int saved_ = -1;  // a copy of the real standard error, or -1 when it was not redirected
};
