// Standard input replaced, for a test's lifetime, by a pipe that holds some bytes and then
// ends: keys typed ahead, then the end of input. On Windows the C runtime's descriptor 0 and
// the process's standard input handle both change (its _dup2 sets the handle for 0 to 2).
#pragma once

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

class StandardInput {
 public:
  StandardInput() : saved_(dup_fd(0)) {}
  ~StandardInput() {
    if (saved_ >= 0) {
      dup2_fd(saved_, 0);
      close_fd(saved_);
    }
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // Standard input becomes a pipe holding `bytes`, then its end. False when it could not be
  // made (the test then fails).
  bool feed(const std::string& bytes) {
    int fds[2];
#ifdef _WIN32
    if (_pipe(fds, 4096, _O_BINARY) != 0) return false;
#else
    if (pipe(fds) != 0) return false;
#endif
    const bool written = write_fd(fds[1], bytes) == static_cast<long>(bytes.size());
    close_fd(fds[1]);
    const bool moved = dup2_fd(fds[0], 0) == 0;
    close_fd(fds[0]);
    return written && moved;
  }

 private:
#ifdef _WIN32
  static int dup_fd(int fd) { return _dup(fd); }
  static int dup2_fd(int from, int to) { return _dup2(from, to); }
  static int close_fd(int fd) { return _close(fd); }
  static long write_fd(int fd, const std::string& s) {
    return _write(fd, s.data(), static_cast<unsigned>(s.size()));
  }
#else
  static int dup_fd(int fd) { return dup(fd); }
  static int dup2_fd(int from, int to) { return dup2(from, to) == to ? 0 : -1; }
  static int close_fd(int fd) { return close(fd); }
  static long write_fd(int fd, const std::string& s) { return write(fd, s.data(), s.size()); }
#endif

  int saved_;
};
