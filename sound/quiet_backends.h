// Keeps the chatter of the sound back ends off the console, which belongs to the program's
// own texts. ALSA reports through a handler that we replace with a silent one; JACK and other
// probing print straight to standard error, so while the back end probes or opens devices,
// file descriptor 2 points to /dev/null.
#pragma once

// Installs the silent ALSA error handler (for the whole process; idempotent).
void silence_alsa_messages();

// For its lifetime, standard error (fd 2) goes to /dev/null; the destructor restores it.
// Main thread, around back-end calls only: other threads' errors in that window are lost too.
class StderrMuted {
 public:
  StderrMuted();
  ~StderrMuted();
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

 private:
  int saved_fd_ = -1;
};
