// Keeping library chatter off standard error on Windows: descriptor 2 of the C runtime points
// to the NUL device for the object's lifetime.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "console/quiet_stderr.h"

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
