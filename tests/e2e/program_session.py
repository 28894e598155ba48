"""The real program as a user runs it: in a pseudo-terminal, on an X server of its own.

Used by the end-to-end scripts that start an installed program and by scripts/soak. Not a
test itself (its name does not end in _e2e.py).
"""

import os
import pty
import re
import select
import signal
import termios
import time

from program_harness import XServer  # noqa: F401 (the session's X server, shared)

# The two prompts of the start-up dialog and the three help lines, as the program prints them.
PROMPT = b"Press a corresponding number or ESC to quit\n"
HELP_LINES = (
    b"[aqzs edrftg yhujik olpm our] modifier les trucs \n"
    b"[+-] change type OSC1 [7894] le type des LFO1234\n"
    b"[wxcvbn,;] pour les notes (foireuxmaismarche)\n"
)

# The seven lines of one status block.
NUMBER = rb"-?(?:\d+\.\d+|inf|nan)"
_OSC = (rb"Freq \[ *" + NUMBER + rb"\] Ampl \[ *" + NUMBER + rb"\] Phase \[ *" + NUMBER +
        rb"\] - AFreq \[ *" + NUMBER + rb"\] AAmpl \[ *" + NUMBER + rb"\] APhase \[ *" + NUMBER +
        rb"\]  \n")
STATUS_BLOCK = re.compile(
    rb"Note \[-?\d+\] -> \[" + NUMBER + rb"\]\n" + _OSC * 5 +
    rb"VCA \[" + NUMBER + rb"\]\[" + NUMBER + rb"\]\[" + NUMBER + rb"\] \n")


class ProgramSession:
    """The program in a pseudo-terminal; everything it prints is kept in `output`."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        # The terminal's settings as the program finds them; compared after it ends.
        self.settings_before = termios.tcgetattr(self.fd)
        self.output = bytearray()  # grows by appending: a soak prints megabytes
        self.status = None
        self.rusage = None  # the program's resource use, once it has ended
        self.started = time.monotonic()
        self.ended = None
        self._held_cr = b""

    def _take(self, chunk):
        # The terminal turns each line end into CR LF (as a user's does); keep plain LF, and
        # hold a CR that ends a chunk until the next chunk shows whether an LF follows.
        data = self._held_cr + chunk
        self._held_cr = b""
        if data.endswith(b"\r"):
            data, self._held_cr = data[:-1], b"\r"
        self.output += data.replace(b"\r\n", b"\n")

    def send(self, data):
        os.write(self.fd, data)

    def read_for(self, seconds):
        """Collects output for `seconds`; returns False once the program has closed the terminal."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                self._take(chunk)

    def expect(self, pattern, timeout, start=0):
        """Waits until `pattern` (bytes or compiled regex) appears in output[start:]; its match end."""
        deadline = time.monotonic() + timeout
        while True:
            end = self._find(pattern, start)
            if end is not None:
                return end
            if time.monotonic() >= deadline or not self.read_for(0.05):
                end = self._find(pattern, start)
                if end is not None:
                    return end
                raise AssertionError(f"waited for {pattern!r}; the program printed:\n"
                                     + self.output[-3000:].decode(errors="replace"))

    def _find(self, pattern, start):
        if isinstance(pattern, bytes):
            at = self.output.find(pattern, start)
            return None if at < 0 else at + len(pattern)
        match = pattern.search(self.output, start)
        return match.end() if match else None

    def wait_exit(self, timeout):
        """The exit status (or -signal); reads output until the program is gone."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                self.rusage = rusage
                self.ended = time.monotonic()
                break
            if time.monotonic() >= deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise AssertionError("the program did not end; it printed:\n"
                                     + self.output[-3000:].decode(errors="replace"))
            if not self.read_for(0.05):
                time.sleep(0.01)
        self.read_for(0.1)
        return self.status

    def terminal_restored(self):
        return termios.tcgetattr(self.fd) == self.settings_before

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


def start_through_dialog(session, timeout=30):
    """Chooses the silent output ('4', then its driver '1') and waits for the help lines."""
    at = session.expect(PROMPT, timeout)
    session.send(b"4")
    at = session.expect(PROMPT, timeout, at)
    session.send(b"1")
    return session.expect(HELP_LINES, timeout, at)
