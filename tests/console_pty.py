#!/usr/bin/env python3
"""The console key layer, driven for real: tests/console_probe.cpp in a pseudo-terminal (as
the controlling terminal of its own session, so Ctrl-C is a real SIGINT from the terminal),
and with a pipe or a file as standard input.

Usage: console_pty.py PROBE CASE   (CASE as registered in tests/CMakeLists.txt)
"""
import fcntl
import os
import re
import resource
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from program_harness import become_terminal_owner, start_in_terminal  # noqa: E402

TIMEOUT = 30.0  # seconds for anything to arrive: generous, sanitizer builds are slow
NUDGE_INTERVAL = 3.0  # seconds between repeats of a signal the probe has not ended on

PROBE = sys.argv[1]
IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)
FIELD_NAMES = ["c_iflag", "c_oflag", "c_cflag", "c_lflag", "ispeed", "ospeed", "c_cc"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def known_line(line):
    """Every line the probe prints. An echo of a typed key would make a line unknown."""
    if line in ("ready", "deferred", "bye", "closed", "end", "hung", "crash"):
        return True
    word, _, number = line.partition(" ")
    return (word in ("key", "termination", "waits", "waiting", "passes", "raise")
            and number.isdigit())


class PtyProbe:
    """The probe on the slave side of a fresh pseudo-terminal. The test keeps the slave open,
    so it can read the terminal's settings before, during and after the probe's run."""

    def __init__(self, mode, ignore=()):
        master, slave = os.openpty()
        before = set_distinctive_settings(slave)
        # Forked rather than started with start_in_terminal(): the cases alone reap the probe,
        # by its pid, stops included, and a Popen dropped before its child is reaped would
        # reap it again on its own (subprocess's clean-up of the children it lost).
        pid = os.fork()
        if pid == 0:
            try:
                become_terminal_owner(slave)
                start_probe_process(slave, mode, ignore)
            finally:
                os._exit(127)
        self._attach(master, slave, pid, before)
        self.expect("ready")

    @classmethod
    def attached(cls, master, slave, pid, before):
        """The test's side of a probe started elsewhere (see ShellJob)."""
        probe = cls.__new__(cls)
        probe._attach(master, slave, pid, before)
        return probe

    def _attach(self, master, slave, pid, before):
        self.master, self.slave, self.pid, self.before = master, slave, pid, before
        self.pending = b""
        self.lines = []

    def send(self, data):
        os.write(self.master, data)

    def expect(self, *wanted):
        """Reads lines until the next ones are `wanted`, in order; every line must be one the
        probe prints (no echo)."""
        for want in wanted:
            line = self._next_line()
            check(line == want, "expected the line %r, got %r (lines so far: %r)"
                  % (want, line, self.lines))

    def _next_line(self):
        deadline = time.monotonic() + TIMEOUT
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            check(left > 0, "no complete line within %.0f s; partial output %r, lines %r"
                  % (TIMEOUT, self.pending, self.lines))
            ready, _, _ = select.select([self.master], [], [], min(left, 0.1))
            if ready:
                self.pending += os.read(self.master, 4096)
            elif os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                raise Failure("the probe ended (%s) before a complete line; partial output "
                              "%r, lines %r" % (describe(os.waitpid(self.pid, 0)[1]),
                                                self.pending, self.lines))
        raw, self.pending = self.pending.split(b"\n", 1)
        line = raw.rstrip(b"\r").decode("latin-1")
        check(known_line(line), "unexpected output %r: an echo of typed keys?" % line)
        self.lines.append(line)
        return line

    def keys(self, data, *codes):
        """Types `data` (no Enter) and expects exactly these codes back."""
        self.send(data)
        self.expect(*["key %d" % c for c in codes])

    def mode(self):
        return termios.tcgetattr(self.slave)

    def finish(self, status, nudge=None):
        """Waits for the probe to end with exit status `status`; then the terminal must be
        exactly as it was before. `nudge`, when given, is repeated every few seconds while
        the probe runs."""
        self.finish_with(lambda ended: check_exit_status(ended, status), nudge)

    def finish_with(self, check_end, nudge=None):
        """Waits for the probe to end, checks its wait status with `check_end`, then that the
        terminal is exactly as it was before."""
        check_end(wait_end(self.pid, nudge, self.drain))
        check_same_mode(self.mode(), self.before, "terminal not restored")
        os.close(self.master)
        os.close(self.slave)

    def drain(self):
        """Keeps what the probe writes while it ends (a sanitizer's report): a full terminal
        would stop it."""
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # nothing left open on the other side
                return
            if not chunk:
                return
            self.pending += chunk


def set_distinctive_settings(terminal):
    """Settings that no fixed "cooked" mode would reproduce, so a restore must put back what it
    found, field by field; returns them as the terminal reports them."""
    attrs = termios.tcgetattr(terminal)
    attrs[IFLAG] ^= getattr(termios, "IUTF8", 0o40000)  # Linux's value
    attrs[LFLAG] |= termios.ECHOCTL | termios.ECHOKE
    attrs[CC][termios.VERASE] = b"\x08"
    attrs[CC][termios.VMIN] = b"\x03"
    attrs[CC][termios.VTIME] = b"\x02"
    termios.tcsetattr(terminal, termios.TCSANOW, attrs)
    return termios.tcgetattr(terminal)


def start_probe_process(terminal, mode, ignore=()):
    """In a forked child: the probe with `terminal` as standard input, output and error, every
    signal at its default action but those in `ignore` (Python ignores SIGPIPE and SIGXFSZ,
    and exec keeps that), and no core file."""
    for s in signal.valid_signals():
        try:
            signal.signal(s, signal.SIG_IGN if s in ignore else signal.SIG_DFL)
        except (OSError, ValueError):  # SIGKILL, SIGSTOP and the C library's own
            pass
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for fd in (0, 1, 2):
        os.dup2(terminal, fd)
    os.execv(PROBE, [PROBE, mode])


def check_same_mode(after, before, what):
    # Python gives VMIN and VTIME as numbers, not bytes, when ICANON is off: compare numbers.
    after, before = ([[ord(c) if isinstance(c, bytes) else c for c in f] if isinstance(f, list)
                      else f for f in mode] for mode in (after, before))
    for i, name in enumerate(FIELD_NAMES):
        check(after[i] == before[i], "%s: %s is %r, was %r" % (what, name, after[i], before[i]))


def describe(status):
    if os.WIFEXITED(status):
        return "exit status %d" % os.WEXITSTATUS(status)
    if os.WIFSIGNALED(status):
        return "death by signal %d" % os.WTERMSIG(status)
    if os.WIFSTOPPED(status):
        return "stopped by signal %d" % os.WSTOPSIG(status)
    return "wait status %#x" % status


def check_exit_status(ended, status):
    check(os.WIFEXITED(ended) and os.WEXITSTATUS(ended) == status,
          "%s, expected exit status %d" % (describe(ended), status))


def wait_end(pid, nudge=None, while_waiting=None):
    """The wait status of a process that must end by itself; a stop fails."""
    deadline = time.monotonic() + TIMEOUT
    next_nudge = time.monotonic() + NUDGE_INTERVAL
    while True:
        if nudge is not None and time.monotonic() > next_nudge:
            nudge()
            next_nudge = time.monotonic() + NUDGE_INTERVAL
        if while_waiting is not None:
            while_waiting()
        done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done:
            if os.WIFSTOPPED(status):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise Failure("the probe stopped (signal %d) instead of ending"
                              % os.WSTOPSIG(status))
            return status
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise Failure("the probe did not end within %.0f s" % TIMEOUT)
        time.sleep(0.02)


def session_mode_is_single_keys(probe):
    """During the session: no canonical mode, no echo, signals kept, one byte per read, no
    output flow control; the other settings untouched."""
    mode, before = probe.mode(), probe.before
    check(not mode[LFLAG] & termios.ICANON, "canonical mode still on")
    check(not mode[LFLAG] & termios.ECHO, "echo still on")
    check(mode[LFLAG] & termios.ISIG, "ISIG turned off: Ctrl-C would not be SIGINT")
    check(mode[CC][termios.VMIN] == 1 and mode[CC][termios.VTIME] == 0,
          "VMIN/VTIME %r/%r" % (mode[CC][termios.VMIN], mode[CC][termios.VTIME]))
    # No output flow control: Ctrl-S is a key and never stops the console's output.
    check(not mode[IFLAG] & termios.IXON, "output flow control still on: Ctrl-S stops output")
    check(mode[IFLAG] | termios.IXON == before[IFLAG] | termios.IXON, "c_iflag changed")
    for field in (OFLAG, CFLAG, ISPEED, OSPEED):
        check(mode[field] == before[field], "%s changed" % FIELD_NAMES[field])


# The cases.

def keys(mode):
    p = PtyProbe(mode)
    session_mode_is_single_keys(p)
    p.keys(b"z", 122)                       # one key, no Enter, no echo
    p.keys(b"j5", 106, 53)
    p.keys(b"\x1b[A", 224, 72)              # Up
    p.keys(b"\x1bOD", 224, 75)              # Left
    p.keys(b"\x1b[1;5C", 224, 77)           # Ctrl-Right reads as Right
    p.keys(b"\x1bOP", 0, 59)                # F1
    p.keys(b"\x1b[21~", 0, 68)              # F10
    p.keys(b"\x1b[3~", 224, 83)             # Delete
    p.keys(b"\x1b[23~j", 106)               # F11 has no code: dropped, not read as Esc
    p.keys(b"\x1b", 27)                     # a lone Esc, decided by the pause after it
    p.keys(b"j", 106)                       # and a later key is itself
    p.keys(b"\x1b", 27)
    p.keys(b"\x1b[B", 224, 80)              # an arrow after a lone Esc
    p.keys(b"q", 113)
    p.expect("bye")
    p.finish(0)


def exit_from_elsewhere():
    p = PtyProbe("read")
    p.keys(b"x", 120)
    p.finish(3)


def signal_before_deferral(sig):
    p = PtyProbe("read")
    session_mode_is_single_keys(p)
    if sig == signal.SIGINT:
        send = lambda: p.send(b"\x03")     # Ctrl-C, turned into SIGINT by the terminal
    else:
        send = lambda: os.kill(p.pid, sig)
    send()
    # ThreadSanitizer's runtime holds back a signal that arrives just as the probe enters its
    # blocking read, until the read returns; a second signal, as a user would send, gets
    # through. Any build ends on the first one.
    p.finish(128 + sig, nudge=send)


def signal_deferred(sig, mode):
    p = PtyProbe(mode)
    p.keys(b"d", 100)
    p.expect("deferred")
    wait_in_poll(p.pid)
    if sig == signal.SIGINT:
        p.send(b"\x03")
    else:
        os.kill(p.pid, sig)
    p.expect("termination %d" % (128 + sig), "closed")   # woken at once, shut down by the probe itself
    p.finish(128 + sig)


def second_signal_ends_a_hung_shutdown():
    # The first deferred signal is only recorded; when the orderly end does not come, the
    # user's second signal ends the probe at once, terminal restored. SIGPIPE, which every
    # write to a closed pipe repeats, is not taken as a second request.
    p = PtyProbe("read")
    p.keys(b"d", 100)
    p.expect("deferred")
    p.keys(b"h", 104)
    p.expect("hung")
    # SIGXFSZ (a write past the file size limit) repeats the same way.
    for sig in (signal.SIGPIPE, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGXFSZ):
        os.kill(p.pid, sig)
    time.sleep(0.5)
    check(os.waitpid(p.pid, os.WNOHANG)[0] == 0, "a repeated SIGPIPE or SIGXFSZ ended the probe")
    os.kill(p.pid, signal.SIGTERM)
    p.finish(128 + signal.SIGTERM)


def wait_stopped(pid):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done:
            check(os.WIFSTOPPED(status), "the probe ended instead of stopping")
            return
        time.sleep(0.02)
    raise Failure("the probe did not stop within %.0f s" % TIMEOUT)


def wait_for_mode(p, single_keys):
    """The terminal's mode, polled until it is the session's (or the one found at start)."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        echo_off = not p.mode()[LFLAG] & termios.ECHO
        if echo_off == single_keys:
            return
        time.sleep(0.02)
    raise Failure("the terminal's mode did not become %s"
                  % ("single keys" if single_keys else "the shell's"))


def stop_and_continue():
    # Ctrl-Z gives the shell back its terminal as it was while the probe is stopped; `fg`
    # makes keys single and silent again, and the settings put back at the end are those the
    # probe found in the foreground, also when it was started in the background (and so saw
    # the shell's own settings first).
    def case(row):
        name, stop, foreground = row
        job = ShellJob("read", foreground=foreground)
        stop(job, False)
        job.foreground()
        p = job.probe
        if not foreground:
            p.expect("ready")
        wait_for_mode(p, single_keys=True)
        session_mode_is_single_keys(p)
        p.keys(b"z", 122)                   # no Enter needed, no echo
        p.keys(b"q", 113)
        p.expect("bye")
        job.finish(0, job.before)
    for_each([("Ctrl-Z, then fg", stopped_by_ctrl_z, True),
              ("started in the background, then fg", started_in_the_background, False)],
             lambda row: in_own_session(lambda: case(row)))


def ctrl_z_without_a_shell():
    # The probe leads its terminal's session, as in a terminal window started on it: no shell
    # could continue it, so Ctrl-Z does not stop it (the system discards the stop), and keys
    # stay single and silent. The key typed with Ctrl-Z comes after it, unechoed (the
    # terminal empties its input at Ctrl-Z).
    p = PtyProbe("read")
    p.keys(b"\x1az", 122)
    session_mode_is_single_keys(p)
    p.keys(b"q", 113)
    p.expect("bye")
    p.finish(0)


# The signals, other than the five termination requests with cases of their own above, whose
# default action ends the process: each is a termination request too, so the probe ends with
# 128 + its number, terminal restored, whether it comes before the stream plays or after.
OTHER_TERMINATING_SIGNALS = [
    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
    signal.SIGXCPU, signal.SIGXFSZ, signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT,
    signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX,
]


def for_each(rows, case):
    """Runs case(row) for every row and reports every row that failed, not only the first."""
    failures = []
    for row in rows:
        try:
            case(row)
        except Failure as failure:
            failures.append("%s: %s" % (row[0] if isinstance(row, tuple) else row, failure))
    check(not failures, "\n".join(failures))


def other_terminating_signals(deferred):
    def case(sig):
        p = PtyProbe("read")
        if deferred:
            p.keys(b"d", 100)
            p.expect("deferred")
        wait_in_poll(p.pid)
        os.kill(p.pid, sig)
        if deferred:
            p.expect("termination %d" % (128 + sig), "closed")
        p.finish(128 + sig, nudge=None if deferred else lambda: os.kill(p.pid, sig))
    for_each(OTHER_TERMINATING_SIGNALS, case)


# What a sanitizer build does on a crash signal it watches: its runtime reports, then ends
# the process its own way (.ci/run asks AddressSanitizer to abort).
SANITIZED = os.environ.get("SCOPESYNTH_SANITIZE", "")

# The crash signals: the keys that make the probe crash, and the signal it must die of.
CRASHES = [
    ("SIGABRT raised, as abort() does", b"k%d." % signal.SIGABRT, signal.SIGABRT),
    ("SIGSEGV raised", b"k%d." % signal.SIGSEGV, signal.SIGSEGV),
    ("SIGBUS raised", b"k%d." % signal.SIGBUS, signal.SIGBUS),
    ("SIGFPE raised", b"k%d." % signal.SIGFPE, signal.SIGFPE),
    ("SIGILL raised", b"k%d." % signal.SIGILL, signal.SIGILL),
    ("SIGTRAP raised", b"k%d." % signal.SIGTRAP, signal.SIGTRAP),
    ("SIGSYS raised", b"k%d." % signal.SIGSYS, signal.SIGSYS),
    ("a write to a protected page", b"!", signal.SIGSEGV),
    ("a write to a protected page on another thread", b"&", signal.SIGSEGV),
    ("a stack overflow", b"^", signal.SIGSEGV),
]


def crash_signals():
    # A crash, with or without the stream playing: the terminal is restored, then the probe
    # dies of the same signal (so a core dump is still possible).
    def case(row):
        name, keys, sig = row
        for deferred in (False, True):
            p = PtyProbe("read")
            if deferred:
                p.keys(b"d", 100)
                p.expect("deferred")
            p.send(keys)
            p.expect("key %d" % keys[0])
            p.expect("raise %d" % sig if keys.startswith(b"k") else "crash")

            def died_of_the_signal(ended):
                if os.WIFSIGNALED(ended) and os.WTERMSIG(ended) == sig:
                    return
                check(SANITIZED and b"Sanitizer" in p.pending,
                      "%s, expected death by signal %d" % (describe(ended), sig))
            p.finish_with(died_of_the_signal)
    for_each(CRASHES, case)


class ShellJob:
    """The probe as a job of a shell with job control, the shell played by this process: it
    leads the terminal's session and starts the probe in a process group of its own, in the
    foreground (the terminal given to the probe's group) or in the background (`&`). One per
    session: it runs in a process of its own (see in_own_session)."""

    def __init__(self, mode, foreground=True):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
        # A shell leaves the job control signals to its jobs.
        for s in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
            signal.signal(s, signal.SIG_IGN)
        self.before = set_distinctive_settings(self.slave)
        # The shell's own settings while it has the terminal (readline's, say), unlike both
        # the settings a job finds and the probe's single keys: a probe that changed the
        # terminal while it was not its own would show here.
        self.shell_mode = termios.tcgetattr(self.slave)
        self.shell_mode[LFLAG] &= ~(termios.ICANON | termios.ECHO)
        self.shell_mode[CC][termios.VKILL] = b"\x0b"
        if not foreground:
            self.take_terminal()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setpgid(0, 0)
                if foreground:
                    os.tcsetpgrp(self.slave, os.getpid())
                start_probe_process(self.slave, mode)
            finally:
                os._exit(127)
        # Either side may come first, as in a shell; once the child has started the probe the
        # call is refused (EACCES), and the child's own call has then done it.
        try:
            os.setpgid(self.pid, self.pid)
        except PermissionError:
            if os.getpgid(self.pid) != self.pid:
                raise
        if foreground:
            os.tcsetpgrp(self.slave, self.pid)
        self.probe = PtyProbe.attached(self.master, self.slave, self.pid, self.before)

    def take_terminal(self):
        os.tcsetpgrp(self.slave, os.getpgrp())
        termios.tcsetattr(self.slave, termios.TCSANOW, self.shell_mode)

    def wait_stopped_by(self, sig):
        done, status = 0, 0
        deadline = time.monotonic() + TIMEOUT
        while not done and time.monotonic() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED)
            time.sleep(0.02)
        check(done and os.WIFSTOPPED(status) and os.WSTOPSIG(status) == sig,
              "expected a stop by signal %d, got %s" % (sig, describe(status) if done else
                                                        "nothing within %.0f s" % TIMEOUT))

    def foreground(self):
        """The shell's `fg`: the settings the job found, the terminal to its group, SIGCONT."""
        termios.tcsetattr(self.slave, termios.TCSANOW, self.before)
        os.tcsetpgrp(self.slave, self.pid)
        os.killpg(self.pid, signal.SIGCONT)

    def kill(self):
        """The shell's `kill %1` for a stopped job: SIGTERM, then SIGCONT, to its group."""
        os.killpg(self.pid, signal.SIGTERM)
        os.killpg(self.pid, signal.SIGCONT)

    def finish(self, status, mode=None):
        """The probe ends with `status`, and the terminal has `mode`: by default the shell's
        settings, as the shell left them."""
        check_exit_status(wait_end(self.pid, while_waiting=self.probe.drain), status)
        check_same_mode(termios.tcgetattr(self.slave), mode or self.shell_mode,
                        "after the probe, the terminal's settings")


def in_own_session(case):
    """Runs case() in a child that leads a session of its own, as a shell does; its failure
    is raised here."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        message = ""
        try:
            os.setsid()
            case()
        except Failure as failure:
            message = str(failure)
        except BaseException:
            message = traceback.format_exc()
        finally:
            os.write(write_end, message.encode())
            os._exit(0)
    os.close(write_end)
    message = b""
    for chunk in iter(lambda: os.read(read_end, 4096), b""):
        message += chunk
    os.close(read_end)
    os.waitpid(pid, 0)
    check(not message, message.decode())


def wait_in_poll(pid):
    """Waits until the probe sleeps in its wait for a key (poll). ThreadSanitizer's runtime
    holds back a signal that comes just as the probe enters that wait, until the wait returns,
    which in read mode is never; one that comes while it sleeps there is handled at once.
    Where the system does not show what a process waits in, it returns at once."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/wchan" % pid) as f:
                if "poll" in f.read():
                    return
            with open("/proc/%d/syscall" % pid) as f:
                # poll and ppoll on x86-64, ppoll on arm64 (which has no poll)
                if f.read().split()[0] in (("7", "271") if os.uname().machine == "x86_64"
                                           else ("73",)):
                    return
        except (OSError, IndexError):
            return
        time.sleep(0.01)
    raise Failure("the probe did not wait for a key within %.0f s" % TIMEOUT)


def stopped_by_ctrl_z(job, deferred):
    p = job.probe
    p.expect("ready")
    if deferred:
        p.keys(b"d", 100)
        p.expect("deferred")
    wait_in_poll(job.pid)
    p.send(b"\x1a")
    job.wait_stopped_by(signal.SIGTSTP)
    check_same_mode(termios.tcgetattr(job.slave), job.before, "stopped, the terminal")
    job.take_terminal()


def stopped_on_input_in_the_background(job, deferred):
    stopped_by_ctrl_z(job, deferred)
    os.killpg(job.pid, signal.SIGCONT)      # `bg`
    job.probe.send(b"z")                    # typed into the shell: the job reads it too
    job.wait_stopped_by(signal.SIGTTIN)


def started_in_the_background(job, deferred):
    # It waits for the terminal before it changes any setting, stopped by SIGTTOU.
    job.wait_stopped_by(signal.SIGTTOU)


# The ways a job comes to be stopped, and whether the probe is started in the foreground
# and whether it has deferred termination (the stream playing) by then.
STOPPED_JOBS = [
    ("Ctrl-Z", stopped_by_ctrl_z, True, False),
    ("Ctrl-Z while playing", stopped_by_ctrl_z, True, True),
    ("reading in the background", stopped_on_input_in_the_background, True, False),
    ("reading in the background while playing", stopped_on_input_in_the_background, True,
     True),
    ("started in the background", started_in_the_background, False, False),
]


def kill_while_stopped():
    # The shell's `kill %1` ends a stopped job at once with status 143, and the shell's
    # terminal settings, which it has taken back, stay as they are.
    def case(row):
        name, stop, foreground, deferred = row
        job = ShellJob("poll" if deferred else "read", foreground=foreground)
        stop(job, deferred)
        job.kill()
        if deferred:
            job.probe.expect("termination %d" % (128 + signal.SIGTERM), "closed")
        job.finish(128 + signal.SIGTERM)
    for_each(STOPPED_JOBS, lambda row: in_own_session(lambda: case(row)))


def kill_while_stopped_in_bash():
    # The same through a real interactive bash: Ctrl-Z then `kill %1`, and a job started
    # with `&` (stopped before it touches the terminal) then `kill %1`.
    master, slave = os.openpty()
    env = dict(os.environ, PS1="$ ", TERM="dumb", HISTFILE="/dev/null")
    bash = start_in_terminal(["bash", "--norc", "--noprofile", "-i"], slave, env=env)
    output = [b""]

    def expect(pattern):
        deadline = time.monotonic() + TIMEOUT
        while True:
            match = re.search(pattern, output[0], re.S)
            if match:
                output[0] = output[0][match.end():]
                return match
            left = deadline - time.monotonic()
            check(left > 0, "bash: no %r within %.0f s in %r" % (pattern, TIMEOUT,
                                                                 output[0][-300:]))
            if select.select([master], [], [], left)[0]:
                output[0] += os.read(master, 4096)

    def status_after_kill():
        # bash reports the job's end as "Exit N" ("Terminated" for a death by SIGTERM) before
        # a prompt or in `jobs`. Its `wait` is no help here: for a job still marked stopped,
        # it returns the stop at once.
        os.write(master, b"kill %1\n")
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        while True:
            seen += expect(rb".*?\$ ").group(0)
            ended = re.search(rb"(Exit \d+|Done|Terminated)", seen)
            if ended:
                return ended.group(1).decode()
            check(time.monotonic() < deadline,
                  "bash: the job did not end within %.0f s; last: %r" % (TIMEOUT, seen[-300:]))
            time.sleep(0.1)
            # Now and then bash misses the job's end: the probe has exited (a zombie, its
            # status 143) while `jobs` still lists it as stopped, the SIGCHLD of its end
            # merged with the one of its continuing. Another SIGCHLD makes bash look again.
            os.kill(bash.pid, signal.SIGCHLD)
            os.write(master, b"jobs -l\n")

    try:
        expect(rb"\$ $")
        os.write(master, shlex.quote(PROBE).encode() + b" poll\n")
        expect(rb"ready\r\n")
        os.write(master, b"d")
        expect(rb"deferred\r\n")
        os.write(master, b"\x1a")
        expect(rb"Stopped")
        status = status_after_kill()
        check(status == "Exit 143", "Ctrl-Z, then kill %%1: %s, expected Exit 143" % status)

        os.write(master, shlex.quote(PROBE).encode() + b" read &\n")
        deadline = time.monotonic() + TIMEOUT
        while True:
            os.write(master, b"jobs -l\n")
            if b"Stopped (tty output)" in expect(rb"jobs -l\r\n(.*?)\$ ").group(1):
                break
            check(time.monotonic() < deadline, "bash: the job did not stop for the terminal")
            time.sleep(0.1)
        status = status_after_kill()
        check(status == "Exit 143", "started with &, then kill %%1: %s, expected Exit 143"
              % status)
    finally:
        bash.kill()
        bash.wait()
        os.close(master)
        os.close(slave)


def stdin_closed():
    # Started with standard input closed: no key can come, and nothing the probe opens later
    # is mistaken for the keyboard.
    run = subprocess.run(["sh", "-c", 'exec "$0" read <&-', PROBE], stdout=subprocess.PIPE,
                         timeout=TIMEOUT)
    check_pipe_output(run.stdout, ["ready", "end"], "waits")
    check(run.returncode == 0, "exit status %d" % run.returncode)


def ignored_signals_stay_ignored():
    # Ignored when the probe started (nohup, a parent's choice), so ignored throughout: a
    # termination request, a signal that would end it otherwise, a crash signal from outside.
    ignored = (signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN, signal.SIGTRAP)
    p = PtyProbe("read", ignore=ignored)
    for deferred in (False, True):
        for sig in ignored:
            os.kill(p.pid, sig)
        p.keys(b"z", 122)                   # still running, still reading
        if not deferred:
            p.keys(b"d", 100)
            p.expect("deferred")
    p.keys(b"q", 113)
    p.expect("bye")
    p.finish(0)


def check_pipe_output(out, expected_head, count_word):
    lines = out.decode("latin-1").splitlines()
    check(lines[:len(expected_head)] == expected_head,
          "output %r, expected it to begin %r" % (lines, expected_head))
    rest = lines[len(expected_head):]
    check(len(rest) >= 2 and rest[0].startswith(count_word + " ") and rest[1] == "waiting 0",
          "after the keys: %r" % rest)
    count = int(rest[0].split()[1])
    # About 50 waits of 20 ms fit in a second; a wait that did not sleep would give millions.
    check(1 <= count <= 200, "%s %d in one second after the end of input" % (count_word, count))
    return rest[2:]


def pipe_read():
    data = b"\x1b[Az\x1b"
    run = subprocess.run([PROBE, "read"], input=data, stdout=subprocess.PIPE, timeout=TIMEOUT)
    # A pipe gives its bytes as they are: no decoding, the last ESC is 27 at once.
    head = ["ready", "key 27", "key 91", "key 65", "key 122", "key 27", "end"]
    check_pipe_output(run.stdout, head, "waits")
    check(run.returncode == 0, "exit status %d" % run.returncode)


def file_read():
    with tempfile.TemporaryFile() as f:
        f.write(b"ab\x00\xff")
        f.seek(0)
        run = subprocess.run([PROBE, "read"], stdin=f, stdout=subprocess.PIPE, timeout=TIMEOUT)
    head = ["ready", "key 97", "key 98", "key 0", "key 255", "end"]
    check_pipe_output(run.stdout, head, "waits")
    check(run.returncode == 0, "exit status %d" % run.returncode)


def pipe_poll():
    # The main loop at the end of input: no key waiting, and a pass that waits rather than
    # spins. Then SIGTERM (deferred by 'd') ends it in order.
    probe = subprocess.Popen([PROBE, "poll"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    probe.stdin.write(b"d\x1b[Azw")
    probe.stdin.close()
    probe.stdin = None  # so communicate() below does not flush it
    out = b""
    deadline = time.monotonic() + TIMEOUT
    while b"waiting" not in out and time.monotonic() < deadline:
        ready, _, _ = select.select([probe.stdout], [], [], deadline - time.monotonic())
        if ready:
            chunk = os.read(probe.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
    while not out.endswith(b"\n") and b"waiting" in out:
        out += os.read(probe.stdout.fileno(), 4096)
    head = ["ready", "key 100", "deferred", "key 27", "key 91", "key 65", "key 122",
            "key 119"]
    check_pipe_output(out, head, "passes")
    probe.send_signal(signal.SIGTERM)
    rest, _ = probe.communicate(timeout=TIMEOUT)
    check(rest.decode().splitlines() == ["termination 143", "closed"], "after SIGTERM: %r" % rest)
    check(probe.returncode == 128 + signal.SIGTERM, "exit status %d" % probe.returncode)


CASES = {
    "keys_read": lambda: keys("read"),
    "keys_poll": lambda: keys("poll"),
    "exit_from_elsewhere": exit_from_elsewhere,
    "sigint_before_deferral": lambda: signal_before_deferral(signal.SIGINT),
    "sigterm_before_deferral": lambda: signal_before_deferral(signal.SIGTERM),
    "sighup_before_deferral": lambda: signal_before_deferral(signal.SIGHUP),
    "sigint_deferred_read": lambda: signal_deferred(signal.SIGINT, "read"),
    "sigterm_deferred_read": lambda: signal_deferred(signal.SIGTERM, "read"),
    "sighup_deferred_read": lambda: signal_deferred(signal.SIGHUP, "read"),
    "sigint_deferred_poll": lambda: signal_deferred(signal.SIGINT, "poll"),
    "sigterm_deferred_poll": lambda: signal_deferred(signal.SIGTERM, "poll"),
    "sighup_deferred_poll": lambda: signal_deferred(signal.SIGHUP, "poll"),
    "sigquit_before_deferral": lambda: signal_before_deferral(signal.SIGQUIT),
    "sigquit_deferred_read": lambda: signal_deferred(signal.SIGQUIT, "read"),
    "sigpipe_before_deferral": lambda: signal_before_deferral(signal.SIGPIPE),
    "sigpipe_deferred_read": lambda: signal_deferred(signal.SIGPIPE, "read"),
    "second_signal_ends_a_hung_shutdown": second_signal_ends_a_hung_shutdown,
    "stop_and_continue": stop_and_continue,
    "ctrl_z_without_a_shell": ctrl_z_without_a_shell,
    "stdin_closed": stdin_closed,
    "ignored_signals_stay_ignored": ignored_signals_stay_ignored,
    "other_terminating_signals_before_deferral": lambda: other_terminating_signals(False),
    "other_terminating_signals_deferred": lambda: other_terminating_signals(True),
    "crash_signals": crash_signals,
    "kill_while_stopped": kill_while_stopped,
    "kill_while_stopped_in_bash": kill_while_stopped_in_bash,
    "pipe_read": pipe_read,
    "pipe_poll": pipe_poll,
    "file_read": file_read,
}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        sys.exit("usage: console_pty.py PROBE CASE; cases: " + " ".join(CASES))
    try:
        CASES[sys.argv[2]]()
    except Failure as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
