#!/usr/bin/env python3
"""The console key layer, driven for real: tests/console_probe.cpp in a pseudo-terminal (as
the controlling terminal of its own session, so Ctrl-C is a real SIGINT from the terminal),
and with a pipe or a file as standard input.

Usage: console_pty.py PROBE CASE   (CASE as registered in tests/CMakeLists.txt)
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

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
    if line in ("ready", "deferred", "bye", "closed", "end", "hung"):
        return True
    word, _, number = line.partition(" ")
    return word in ("key", "termination", "waits", "waiting", "passes") and number.isdigit()


class PtyProbe:
    """The probe on the slave side of a fresh pseudo-terminal. The test keeps the slave open,
    so it can read the terminal's settings before, during and after the probe's run."""

    def __init__(self, mode, ignore=()):
        self.master, self.slave = os.openpty()
        # Start from settings that no fixed "cooked" mode would reproduce: a restore must put
        # back what it found, field by field.
        attrs = termios.tcgetattr(self.slave)
        attrs[IFLAG] ^= getattr(termios, "IUTF8", 0o40000)  # Linux's value
        attrs[LFLAG] |= termios.ECHOCTL | termios.ECHOKE
        attrs[CC][termios.VERASE] = b"\x08"
        attrs[CC][termios.VMIN] = b"\x03"
        attrs[CC][termios.VTIME] = b"\x02"
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        self.pending = b""
        self.lines = []
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT,
                          signal.SIGPIPE, signal.SIGTSTP, signal.SIGCONT):
                    signal.signal(s, signal.SIG_IGN if s in ignore else signal.SIG_DFL)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.execv(PROBE, [PROBE, mode])
            finally:
                os._exit(127)
        self.expect("ready")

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
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.pending += os.read(self.master, 4096)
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
        exit_code = wait_exit(self.pid, nudge)
        check(exit_code == status, "exit status %r, expected %d" % (exit_code, status))
        after = self.mode()
        for i, name in enumerate(FIELD_NAMES):
            check(after[i] == self.before[i], "terminal not restored: %s is %r, was %r"
                  % (name, after[i], self.before[i]))
        os.close(self.master)
        os.close(self.slave)


def wait_exit(pid, nudge=None):
    """The exit status of a process that must end by itself; a death by signal fails."""
    deadline = time.monotonic() + TIMEOUT
    next_nudge = time.monotonic() + NUDGE_INTERVAL
    while True:
        if nudge is not None and time.monotonic() > next_nudge:
            nudge()
            next_nudge = time.monotonic() + NUDGE_INTERVAL
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            check(os.WIFEXITED(status), "the probe died of signal %d instead of exiting"
                  % os.WTERMSIG(status) if os.WIFSIGNALED(status) else "odd status")
            return os.WEXITSTATUS(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise Failure("the probe did not end within %.0f s" % TIMEOUT)
        time.sleep(0.02)


def session_mode_is_single_keys(probe):
    """During the session: no canonical mode, no echo, signals kept, one byte per read; the
    other settings untouched."""
    mode, before = probe.mode(), probe.before
    check(not mode[LFLAG] & termios.ICANON, "canonical mode still on")
    check(not mode[LFLAG] & termios.ECHO, "echo still on")
    check(mode[LFLAG] & termios.ISIG, "ISIG turned off: Ctrl-C would not be SIGINT")
    check(mode[CC][termios.VMIN] == 1 and mode[CC][termios.VTIME] == 0,
          "VMIN/VTIME %r/%r" % (mode[CC][termios.VMIN], mode[CC][termios.VTIME]))
    for field in (IFLAG, OFLAG, CFLAG, ISPEED, OSPEED):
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
    os.kill(p.pid, signal.SIGPIPE)
    os.kill(p.pid, signal.SIGPIPE)
    time.sleep(0.5)
    check(os.waitpid(p.pid, os.WNOHANG)[0] == 0, "a repeated SIGPIPE ended the probe")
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
    # Ctrl-Z gives the shell back its terminal while the probe is stopped; `fg` (SIGCONT)
    # makes keys single and silent again.
    p = PtyProbe("read")
    p.keys(b"a", 97)
    p.send(b"\x1a")                         # Ctrl-Z, turned into SIGTSTP by the terminal
    wait_stopped(p.pid)
    check(p.mode() == p.before, "stopped, but the terminal keeps the single-key mode")
    os.kill(p.pid, signal.SIGCONT)
    wait_for_mode(p, single_keys=True)
    session_mode_is_single_keys(p)
    p.keys(b"z", 122)                       # no Enter needed, no echo
    p.keys(b"q", 113)
    p.expect("bye")
    p.finish(0)


def stdin_closed():
    # Started with standard input closed: no key can come, and nothing the probe opens later
    # is mistaken for the keyboard.
    run = subprocess.run(["sh", "-c", 'exec "$0" read <&-', PROBE], stdout=subprocess.PIPE,
                         timeout=TIMEOUT)
    check_pipe_output(run.stdout, ["ready", "end"], "waits")
    check(run.returncode == 0, "exit status %d" % run.returncode)


def ignored_sighup_stays_ignored():
    p = PtyProbe("read", ignore=(signal.SIGHUP,))
    os.kill(p.pid, signal.SIGHUP)
    p.keys(b"z", 122)                       # still running, still reading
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
    "stdin_closed": stdin_closed,
    "ignored_sighup_stays_ignored": ignored_sighup_stays_ignored,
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
