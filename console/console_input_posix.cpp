// Reading keys from standard input on POSIX, under the key core (console/console_input.h): the
// wait for input, which watches the window system's connection too where SDL tells it (X11).
//
// Bytes are read as they arrive and, when standard input is a terminal, decoded into key codes
// (console/console_keys.h); the codes wait in a queue until the program reads them, so the key
// test can look ahead without losing anything. A pipe or a file gives its bytes unchanged.
// Main thread only.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>

#include "console/console.h"
#include "console/console_input.h"
#include "console/console_job_control_posix.h"
#include "console/console_keys.h"
#include "console/console_wake_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a held ESC waits for the rest of a sequence. A terminal writes a key's whole
// sequence at once, and even across a network the bytes come within a few milliseconds of
// each other, while no one presses a second key within 40 ms of Esc: so a byte within the
// wait continues the sequence, and silence makes the ESC the Esc key.
constexpr auto kEscapeWait = std::chrono::milliseconds(40);

// The bytes of one read. Each gives at most two codes, and a pause two more: the queue, empty
// when a read is made, holds them all.
constexpr int kReadBytes = 64;
static_assert(2 * kReadBytes + 2 <= kKeyQueueSize, "the codes of one read fit the queue");

struct KeyInput {
  bool started = false;
  bool terminal = false;  // decode escape sequences
  KeyDecoder decoder;
  Clock::time_point last_byte;
  KeyCodes codes;
};

KeyInput g_input;

KeyInput& input() {
  if (!g_input.started) {
    g_input.started = true;
    g_input.terminal = isatty(STDIN_FILENO);
  }
  return g_input;
}

void push(KeyInput& in, const DecodedKeys& keys) {
  for (int i = 0; i < keys.count; ++i) in.codes.queue.push(keys.codes[i]);
}

// The descriptor of the SDL window's connection to the window system, readable when a window
// event comes in; -1 before the window opens or where SDL does not tell it (a window system
// other than X11). Asked each time: SDL may be closed and opened again (tests do).
int window_connection_fd() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display != nullptr) {
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  return -1;
}

void end_input(KeyInput& in) {
  in.codes.ended = true;
  if (in.terminal) push(in, in.decoder.pause());  // an Esc pressed last is still the Esc key
}

// Whole milliseconds from now until `t`, rounded up so a wait never ends just before it.
int ms_until(Clock::time_point t) {
  const auto left = t - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads from standard input with SIGTTIN blocked. From the background the system would stop
// the process inside the read and restart the read when it runs again, so a termination
// signal that came meanwhile (the shell's `kill %1`: SIGTERM, then SIGCONT) would find it
// stopped again before the main loop could see the request. With SIGTTIN blocked the read
// fails instead (EIO), and the caller stops the process itself, outside the read.
ssize_t read_with_ttin_blocked(unsigned char* bytes, size_t size) {
  sigset_t ttin, previous;
  sigemptyset(&ttin);
  sigaddset(&ttin, SIGTTIN);
  pthread_sigmask(SIG_BLOCK, &ttin, &previous);
  const ssize_t n = read(STDIN_FILENO, bytes, size);
  const int read_errno = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = read_errno;
  return n;
}

void read_available(KeyInput& in) {
  unsigned char bytes[kReadBytes];
  const ssize_t n = in.terminal ? read_with_ttin_blocked(bytes, sizeof bytes)
                                : read(STDIN_FILENO, bytes, sizeof bytes);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (in.terminal) {
        push(in, in.decoder.feed(bytes[i]));
      } else {
        push(in, DecodedKeys{1, {bytes[i], 0}});
      }
    }
    in.last_byte = Clock::now();
  } else if (n < 0 && errno == EIO && in.terminal && console_in_background() &&
             console_stop_for_input()) {
    // Stopped as the system would have stopped the read, and running again: the caller
    // looks for a termination request, then waits for keys anew.
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    // 0 is the end of a pipe or file; an error (EIO once a terminal has hung up, or for an
    // orphaned job in the background) means no more keys can come either.
    end_input(in);
  }
}

// Waits at most `timeout_ms` (-1: without limit) for input, a deferred termination signal or
// input on `other_fd` (-1: none), and decodes what has come. Called only when the queue is
// empty. True when `other_fd` has something to read (it is not read here).
bool pump(KeyInput& in, int timeout_ms, int other_fd = -1) {
  if (in.decoder.pending()) {
    const int left = ms_until(in.last_byte + kEscapeWait);
    if (left == 0) {
      push(in, in.decoder.pause());
      return false;
    }
    if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
  }
  // After the end of input only the wake pipe (and `other_fd`) is watched (a negative fd is
  // skipped), so the wait sleeps its full time.
  pollfd fds[3] = {{in.codes.ended ? -1 : STDIN_FILENO, POLLIN, 0},
                   {console_wake_fd(), POLLIN, 0},
                   {other_fd, POLLIN, 0}};
  const int ready = poll(fds, 3, timeout_ms);
  if (ready > 0 && fds[0].revents != 0) {
    if (fds[0].revents & POLLNVAL) {
      end_input(in);  // standard input is closed
    } else {
      read_available(in);
    }
  }
  if (in.decoder.pending() && ms_until(in.last_byte + kEscapeWait) == 0) {
    push(in, in.decoder.pause());
  }
  return ready > 0 && fds[2].revents != 0;
}

}  // namespace

KeyCodes& console_key_codes() { return input().codes; }

bool console_wait_for_input(int timeout_ms, bool window) {
  return pump(input(), timeout_ms, window ? window_connection_fd() : -1);
}

bool console_watches_window() { return window_connection_fd() >= 0; }
