/*
 * Silences ALSA's error handler for the whole process, and file descriptor 2 for the lifetime of
 * an object.
 */
#include "sound/quiet_backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#if defined(__linux__)
#include <alsa/asoundlib.h>

namespace {
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void silence_alsa_messages() { snd_lib_error_set_handler(&ignore_alsa_message); }
#else
void silence_alsa_messages() {}
#endif

StderrMuted::StderrMuted() {
  std::fflush(stderr);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;  // keep the console rather than lose standard error
  // The copy is numbered 3 or higher, so it never occupies a standard descriptor.
  saved_fd_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_fd_ >= 0) dup2(null_fd, 2);
  close(null_fd);
}

StderrMuted::~StderrMuted() {
  if (saved_fd_ < 0) return;
  // Text still buffered must go to /dev/null before the console returns.
  std::fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
}
