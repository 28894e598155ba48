// The console session on a POSIX terminal: the terminal mode for single keys, its restoration
// on every way out, and the signals: the termination requests, job control and the crashes.
//
// Everything a signal handler touches is an atomic (lock-free, so async-signal-safe) or is
// written before the handlers are installed, and the handlers call only async-signal-safe
// functions (tcsetattr, tcgetpgrp, getpgrp, sigaction, pthread_sigmask, raise, write, _exit).
// A handler may run on any thread (the sound library's threads do not block signals), so the
// main thread learns of a deferred signal through the wake pipe, not through EINTR.
//
// Which signals end the program, and how:
// - Termination requests: SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT (Ctrl-\), SIGPIPE, and
//   every other signal whose default action ends the process that is not a crash: SIGUSR1,
//   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO (also called SIGPOLL),
//   SIGPWR, SIGSTKFLT and the real-time signals. Before the stream plays, each ends the
//   process at once, terminal restored: nothing else needs putting back. Once it plays, all of
//   them go through the orderly shutdown, as SIGTERM does, and the status is 128 + n: the
//   process is sound, so the stream and the device can be closed in order, and none of them
//   is better served by ending at once (the CPU time limit, SIGXCPU, leaves the process
//   running until the hard limit; the file size limit, SIGXFSZ, only fails the write; a timer
//   or a notice that the program never asked for is a request from outside like SIGTERM). A
//   second request ends the process at once (on_termination_signal).
// - Crash signals: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS. The process
//   cannot be trusted to shut down: the terminal is restored and the process dies of the same
//   signal at once, so a core dump is still made where the system keeps one. Their handler
//   runs on an alternate stack, so a stack overflow of the main thread is caught too.
// A signal ignored when the session begins stays ignored (nohup, a parent's choice), and a
// termination signal that already has a handler (a profiler's SIGPROF) keeps it. A crash
// signal's earlier handler (a sanitizer's) runs after the terminal is restored.
//
// Job control: Ctrl-Z gives the terminal its settings back and stops; `fg` makes keys single
// again. A stopped job may be sent a termination request (the shell's `kill %1` sends SIGTERM,
// then SIGCONT, and the job runs on in the background): it takes effect as soon as the job
// runs, as it would in the foreground. Nothing changes the terminal's settings from the
// background: the shell took the terminal back with its own settings when the job stopped,
// and a change from the background would stop the process (SIGTTOU) instead of letting it
// end.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "console/console.h"
#include "console/console_job_control_posix.h"
#include "console/console_wake_posix.h"

namespace {

// The termination requests of the list above, but for the real-time signals, whose range is
// known only at run time.
constexpr int kTerminationSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ,
#if defined(__linux__)
    // Elsewhere these may not exist, or be ignored by default (SIGIO on the BSDs).
    SIGIO, SIGPWR, SIGSTKFLT,
#endif
};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Ctrl-Z and the shell's `fg`: the terminal goes back to the shell while the program is
// stopped and to single keys when it runs on.
constexpr int kJobControlSignals[] = {SIGTSTP, SIGCONT};

// The program's own writes repeat these (every write to a closed pipe, every write past the
// file size limit), so a repetition is not a user's second request.
bool repeated_by_writes(int signal_number) {
  return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

// The terminal settings found at the start of the session, in the foreground: written before
// `g_mode_applied` is set, and read by the handlers only while it is.
termios g_saved_mode;
// The single-key mode the session applies; kept to apply it again after a suspension.
termios g_session_mode;
// True while our mode may be in force. Cleared by whoever restores first, so the destructor,
// the exit handler and a signal handler restore once between them.
std::atomic<bool> g_mode_applied{false};
std::atomic<bool> g_signals_deferred{false};
std::atomic<int> g_termination_signal{0};
// How many times the process has been continued (SIGCONT) while the session's handlers held.
std::atomic<unsigned> g_continue_count{0};
// The wake pipe; created by the first session and kept for the process, so a handler never
// writes to a descriptor that has been closed and perhaps reused.
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};

// Per signal number: whether the session has put its handler there, and the action found
// before, put back by the destructor (and run by the crash handler when it is a handler).
bool g_taken[NSIG];
struct sigaction g_previous_actions[NSIG];
// The stop handler's own action, which it puts back after stopping by the default action.
struct sigaction g_stop_action;
bool g_job_handlers_installed = false;
bool g_exit_handler_registered = false;

// The alternate stack the crash handlers run on: a stack overflow leaves none on the thread's
// own stack. 64 KiB is ample for the handler and a system's largest signal frame (a few KiB
// with AVX-512 state); a sanitizer's report runs on the sanitizer's own alternate stack, which
// is kept where one is set already.
alignas(16) char g_crash_stack[64 * 1024];
stack_t g_previous_stack;
bool g_crash_stack_installed = false;

// Whether `action` runs a function rather than the default or nothing.
bool is_handler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 ||
         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// Whether another process group has the terminal: the shell's, once this job has stopped, or
// has been started with `&` or continued with `bg`. False where the terminal is not the
// controlling terminal of the process (no job control applies to it then). Async-signal-safe.
bool in_background() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != getpgrp();
}

// Sets the terminal's mode, through interruptions, with SIGTTOU blocked: should the shell take
// the terminal between a check for the background and the change, the change is made rather
// than the process stopped. Async-signal-safe.
void set_mode(const termios& mode) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Puts the settings found at the start back, once; never from the background (see the top of
// the file). Async-signal-safe.
void restore_terminal() {
  if (g_mode_applied.exchange(false) && !in_background()) set_mode(g_saved_mode);
}

void restore_terminal_at_exit() { restore_terminal(); }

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
  // (a shutdown that hangs, a library stuck in its exit): leave at once.
  if (!g_termination_signal.compare_exchange_strong(none, signal_number) &&
      !repeated_by_writes(signal_number)) {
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

// A crash: the terminal restored, then death by the same signal. Async-signal-safe.
void on_crash_signal(int signal_number, siginfo_t* info, void* context) {
  restore_terminal();
  const struct sigaction& previous = g_previous_actions[signal_number];
  if (is_handler(previous)) {
    // A sanitizer's report, or whatever the earlier handler does; should it return, it stays
    // in place, and a fault of the processor comes to it again.
    sigaction(signal_number, &previous, nullptr);
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal_number, info, context);
    } else {
      previous.sa_handler(signal_number);
    }
    return;
  }
  // SA_RESETHAND has put the default action back. The signal is blocked until this handler
  // returns, and then it comes again and ends the process: raised here for one that a process
  // sent (kill, raise, abort), which would not come again by itself; a fault of the
  // processor would come again from the faulting instruction anyway.
  raise(signal_number);
}

// Ctrl-Z: the shell's settings back, then stop by SIGTSTP's default action (so the shell
// reports the job as stopped from the keyboard), and this handler back once running again.
// Only SIGCONT is blocked meanwhile, so its handler runs after this one: a termination signal
// that comes while the process is stopped is handled as soon as it runs. Async-signal-safe.
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (g_mode_applied.load() && !in_background()) set_mode(g_saved_mode);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);                                   // pending: blocked in its own handler
  pthread_sigmask(SIG_UNBLOCK, &stop, &previous);  // stops here until continued
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &g_stop_action, nullptr);
  // In an orphaned process group (a terminal that runs the program as its session leader,
  // with no shell to continue it) the system does not stop the process: single keys again
  // at once. After a real stop the continue handler does the same, or nothing from the
  // background.
  if (g_mode_applied.load() && !in_background()) set_mode(g_session_mode);
  errno = saved_errno;
}

// Running again (`fg`, `bg`, or SIGCONT from anywhere): single keys again, once in the
// foreground. A job continued in the background gets its SIGCONT again when brought forward.
void on_continue_signal(int) {
  const int saved_errno = errno;
  g_continue_count.fetch_add(1);
  if (g_mode_applied.load() && !in_background()) {
    set_mode(g_session_mode);
    // A restore that ran meanwhile on another thread (a termination request just as the job
    // was brought forward) is done again: the restore wins.
    if (!g_mode_applied.load() && !in_background()) set_mode(g_saved_mode);
  }
  errno = saved_errno;
}

// Puts `action` in place for `signal_number` where the action found there allows: never over
// an ignored signal, and over an earlier handler only when `over_handler`.
void take_over(int signal_number, const struct sigaction& action, bool over_handler) {
  struct sigaction& previous = g_previous_actions[signal_number];
  if (sigaction(signal_number, nullptr, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return;
  if (is_handler(previous) && !over_handler) return;
  if (sigaction(signal_number, &action, nullptr) == 0) g_taken[signal_number] = true;
}

// Calls f(n) for every termination request's signal number, real-time ones included.
template <typename F>
void for_each_termination_signal(F f) {
  for (int s : kTerminationSignals) f(s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
#endif
}

// The crash handlers' stack, unless the thread has one already.
void install_crash_stack() {
  if (sigaltstack(nullptr, &g_previous_stack) != 0) return;
  if ((g_previous_stack.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = g_crash_stack;
  stack.ss_size = sizeof g_crash_stack;
  g_crash_stack_installed = sigaltstack(&stack, nullptr) == 0;
}

// `terminal`: the handlers of job control and the crashes too, for a session on a terminal
// (elsewhere there are no settings to put back).
void install_handlers(bool terminal) {
  // No handler of ours interrupts another on the same thread: each sees the terminal's state
  // as the last one left it.
  sigset_t ours;
  sigemptyset(&ours);
  for_each_termination_signal([&](int s) { sigaddset(&ours, s); });
  for (int s : kJobControlSignals) sigaddset(&ours, s);

  struct sigaction termination {};
  termination.sa_handler = on_termination_signal;
  termination.sa_mask = ours;
  // Ordinary blocking calls elsewhere carry on; our own waits are woken by the pipe.
  termination.sa_flags = SA_RESTART;
  for_each_termination_signal([&](int s) { take_over(s, termination, false); });
  if (!terminal) return;

  g_stop_action = {};
  g_stop_action.sa_handler = on_stop_signal;
  sigemptyset(&g_stop_action.sa_mask);
  sigaddset(&g_stop_action.sa_mask, SIGCONT);
  g_stop_action.sa_flags = SA_RESTART;
  struct sigaction resume = termination;
  resume.sa_handler = on_continue_signal;
  // Where the shell has no job control, Ctrl-Z is ignored and stays so.
  take_over(SIGTSTP, g_stop_action, false);
  take_over(SIGCONT, resume, false);
  g_job_handlers_installed = g_taken[SIGCONT];

  install_crash_stack();
  struct sigaction crash {};
  crash.sa_sigaction = on_crash_signal;
  crash.sa_mask = ours;
  crash.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  for (int s : kCrashSignals) take_over(s, crash, true);
}

void uninstall_handlers() {
  for (int s = 1; s < NSIG; ++s) {
    if (g_taken[s]) sigaction(s, &g_previous_actions[s], nullptr);
    g_taken[s] = false;
  }
  g_job_handlers_installed = false;
  if (g_crash_stack_installed) sigaltstack(&g_previous_stack, nullptr);
  g_crash_stack_installed = false;
}

// Stops the process by `signal_number` (SIGTTIN or SIGTTOU), as the system stops a job that
// reads or sets its terminal from the background, and returns once it runs again: true then.
// Stopping outside the read or the change, rather than inside it, matters: the system would
// restart the call when the process runs on, and so stop it again at once, before a
// termination signal that came while it was stopped (the shell's `kill %1` sends SIGTERM,
// then SIGCONT) could take effect (with a sanitizer's runtime, which holds signals back until
// the call returns, it would never take effect at all). False, at once, where the system
// would not stop the process: the signal ignored or blocked, or an orphaned process group
// (its shell has gone), whose stop signals it discards; or where no handler of ours counts
// the SIGCONTs.
bool stop_for_terminal(int signal_number) {
  if (!g_job_handlers_installed) return false;
  struct sigaction action;
  sigset_t blocked;
  if (sigaction(signal_number, nullptr, &action) != 0 || is_handler(action) ||
      action.sa_handler == SIG_IGN || pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 ||
      sigismember(&blocked, signal_number)) {
    return false;
  }
  const unsigned before = g_continue_count.load();
  // Sent to this thread, it stops the process before raise returns; the signals that came
  // while it was stopped are handled by then too.
  raise(signal_number);
  return g_continue_count.load() != before;
}

// Waits until the process has the terminal: started in the background (`&`), it stops until
// brought forward, as any program that sets its terminal does, rather than take the shell's
// settings (readline's, say) for its own or change them. False where it never gets the
// terminal (an orphaned job in the background, whose stop the system discards).
bool wait_for_foreground() {
  while (in_background()) {
    if (stop_for_terminal(SIGTTOU)) continue;
    if (g_job_handlers_installed) return false;
    // No count of SIGCONTs to tell a stop by: let the system stop the process inside an
    // unchanged setting of the terminal's mode, as it stops any program.
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
    return true;
  }
  return true;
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

}  // namespace

int console_wake_fd() { return g_wake_read.load(); }

bool console_in_background() { return in_background(); }

bool console_stop_for_input() { return stop_for_terminal(SIGTTIN); }

ConsoleSession::ConsoleSession() {
  open_missing_standard_streams();
  g_signals_deferred.store(false);
  g_termination_signal.store(0);
  if (make_wake_pipe()) drain_wake_pipe();
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal && !g_exit_handler_registered) {
    // std::exit() from anywhere (Xlib's, when the display goes away) skips the destructor of
    // a session that lives in main; this handler restores the terminal then.
    g_exit_handler_registered = std::atexit(restore_terminal_at_exit) == 0;
  }
  install_handlers(terminal);
  // The settings to put back are those found in the foreground.
  if (terminal && wait_for_foreground() && tcgetattr(STDIN_FILENO, &g_saved_mode) == 0) {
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
