// Keeping library chatter off standard error on POSIX systems: file descriptor 2 points to
// /dev/null for the object's lifetime.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "console/quiet_stderr.h"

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
