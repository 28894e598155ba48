// The console session on a POSIX terminal: the terminal mode for single keys, its restoration
// on every way out, and the termination signals, which are the termination requests here.
//
// Everything a signal handler touches is an atomic (lock-free, so async-signal-safe) or is
// written before the handlers are installed, and the handlers call only tcsetattr, write and
// _exit. A handler may run on any thread (the sound library's threads do not block signals),
// so the main thread learns of a deferred signal through the wake pipe, not through EINTR.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "app/console.h"
#include "app/console_wake_posix.h"

namespace {

// SIGQUIT (Ctrl-\) and SIGPIPE (standard output read by a program that has gone away) end
// the program like the other three, in order rather than with the terminal left raw.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int kSignalCount = sizeof kTerminationSignals / sizeof kTerminationSignals[0];

// The terminal settings found at the start of the session: written before the handlers are
// installed and before `g_mode_applied` is set, read by the restore.
termios g_saved_mode;
// The single-key mode the session applies; kept to apply it again after a suspension.
termios g_session_mode;
// True while our mode may be in force. Cleared by whoever restores first, so the destructor,
// the exit handler and a signal handler restore once between them.
std::atomic<bool> g_mode_applied{false};
std::atomic<bool> g_signals_deferred{false};
std::atomic<int> g_termination_signal{0};
// The wake pipe; created by the first session and kept for the process, so a handler never
// writes to a descriptor that has been closed and perhaps reused.
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

struct sigaction g_previous_actions[kSignalCount];
// Ctrl-Z and the shell's `fg`: the terminal goes back to the shell while the program is
// stopped and to single keys when it runs on.
constexpr int kJobControlSignals[] = {SIGTSTP, SIGCONT};
constexpr int kJobControlCount = sizeof kJobControlSignals / sizeof kJobControlSignals[0];
struct sigaction g_previous_job_actions[kJobControlCount];
bool g_handlers_installed = false;
bool g_job_handlers_installed = false;
bool g_exit_handler_registered = false;

// Sets the terminal's mode, through interruptions. Async-signal-safe.
void set_mode(const termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// Async-signal-safe.
void restore_terminal() {
  if (g_mode_applied.exchange(false)) set_mode(g_saved_mode);
}

void restore_terminal_at_exit() { restore_terminal(); }

// Whether this process is the terminal's foreground job: a background job that sets the
// terminal's mode would be stopped for it. Async-signal-safe.
bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Ends the process at once for a termination signal, terminal restored. Async-signal-safe.
[[noreturn]] void end_now(int signal_number) {
  restore_terminal();
  _exit(128 + signal_number);
}

void on_termination_signal(int signal_number) {
  // Nothing but the terminal needs putting back before the stream runs.
  if (!g_signals_deferred.load()) end_now(signal_number);
  const int saved_errno = errno;
  int none = 0;
  // The first one counts. A second one from outside means the orderly end is not coming
  // (a shutdown that hangs, a library stuck in its exit): leave at once. SIGPIPE repeats on
  // every write of the last status block and is not a user's second request.
  if (!g_termination_signal.compare_exchange_strong(none, signal_number) &&
      signal_number != SIGPIPE) {
    end_now(signal_number);
  }
  const int fd = g_wake_write.load();
  if (fd >= 0) {
    const char byte = 1;
    const ssize_t written = write(fd, &byte, 1);  // a full pipe is already readable
    (void)written;
  }
  errno = saved_errno;
}

// Ctrl-Z: the shell's terminal settings back, then stop (by SIGSTOP, which no one can
// catch, so the stop happens inside this handler). Async-signal-safe.
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (g_mode_applied.load() && in_foreground()) set_mode(g_saved_mode);
  raise(SIGSTOP);
  errno = saved_errno;
}

// Running again (`fg`, or SIGCONT from anywhere): single keys again, once in the foreground.
// A job continued in the background gets its SIGCONT again when it is brought forward.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (g_mode_applied.load() && in_foreground()) set_mode(g_session_mode);
  errno = saved_errno;
}

// A process started with standard input, output or error closed would otherwise see the
// next file it opens (the wake pipe, the display's socket) take that number and be read as
// the keyboard or written to as the console. /dev/null takes the place instead: no keys, and
// nothing shown.
void open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so the lowest free number is fd itself.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
  }
}

bool make_wake_pipe() {
  if (g_wake_read.load() >= 0) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  for (int fd : fds) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // the shell command run at start-up must not inherit it
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  g_wake_read.store(fds[0]);
  g_wake_write.store(fds[1]);
  return true;
}

void drain_wake_pipe() {
  char buffer[64];
  while (read(g_wake_read.load(), buffer, sizeof buffer) > 0) {
  }
}

// `job_control`: the handlers of SIGTSTP and SIGCONT too, for a session on a terminal.
void install_handlers(bool job_control) {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  // One termination at a time: a second signal waits until the first handler is done.
  sigemptyset(&action.sa_mask);
  for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
  for (int s : kJobControlSignals) sigaddset(&action.sa_mask, s);
  // Ordinary blocking calls elsewhere carry on; our own waits are woken by the pipe.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kTerminationSignals[i], nullptr, &g_previous_actions[i]);
    // A signal ignored when the program started stays ignored (nohup, background jobs).
    if (g_previous_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kTerminationSignals[i], &action, nullptr);
  }
  for (int i = 0; job_control && i < kJobControlCount; ++i) {
    sigaction(kJobControlSignals[i], nullptr, &g_previous_job_actions[i]);
    // Where the shell has no job control, Ctrl-Z is ignored and stays so.
    if (g_previous_job_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction job = action;
    job.sa_handler = kJobControlSignals[i] == SIGTSTP ? on_stop_signal : on_continue_signal;
    sigaction(kJobControlSignals[i], &job, nullptr);
  }
  g_handlers_installed = true;
  g_job_handlers_installed = job_control;
}

void uninstall_handlers() {
  if (!g_handlers_installed) return;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kTerminationSignals[i], &g_previous_actions[i], nullptr);
  }
  for (int i = 0; g_job_handlers_installed && i < kJobControlCount; ++i) {
    sigaction(kJobControlSignals[i], &g_previous_job_actions[i], nullptr);
  }
  g_handlers_installed = false;
  g_job_handlers_installed = false;
}

}  // namespace

int console_wake_fd() { return g_wake_read.load(); }

ConsoleSession::ConsoleSession() {
  open_missing_standard_streams();
  g_signals_deferred.store(false);
  g_termination_signal.store(0);
  if (make_wake_pipe()) drain_wake_pipe();
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_mode) == 0;
  if (terminal && !g_exit_handler_registered) {
    // std::exit() from anywhere (an error exit, ESC in the dialog or the window) skips the
    // destructor of a session that lives in main; this handler restores the terminal then.
    g_exit_handler_registered = std::atexit(restore_terminal_at_exit) == 0;
  }
  install_handlers(terminal);
  if (terminal) {
    termios mode = g_saved_mode;
    // Keys one at a time, as typed, without echo. ISIG stays on, so Ctrl-C is still SIGINT.
    // IEXTEN goes too: some systems give Ctrl-V and Ctrl-O meanings of their own with it.
    mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_cc[VMIN] = 1;  // a read returns as soon as one byte is there
    mode.c_cc[VTIME] = 0;
    g_session_mode = mode;
    // Set before the change: a signal between the two then restores settings that are still
    // in force, which does no harm; set after, it could leave our mode behind.
    g_mode_applied.store(true);
    set_mode(mode);
  }
}

ConsoleSession::~ConsoleSession() {
  // The terminal first: a signal after this finds nothing left to restore.
  restore_terminal();
  uninstall_handlers();
}

void console_defer_termination() { g_signals_deferred.store(true); }

int console_termination_status() {
  const int signal_number = g_termination_signal.load();
  return signal_number != 0 ? 128 + signal_number : 0;
}
