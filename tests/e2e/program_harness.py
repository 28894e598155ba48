"""Runs the real scopesynth as a user does: in a pseudo-terminal, with its window on an X
server of its own (Xvfb), keys typed into the terminal and pressed in the window (xdotool).

The one program driver of the end-to-end tests (each *_e2e.py script is given the program's
path as argv[1]), of the Wine tests' harness and of scripts/soak, idle-cpu, sound-figures and
window-key-flood. Not a test itself (its name does not end in _e2e.py).
"""

import fcntl
import os
import re
import select
import subprocess
import sys
import termios
import threading
import time

TIMEOUT = 20.0  # seconds for any one expected output; generous for sanitizer builds


class Failure(Exception):
    pass


class XServer:
    """An Xvfb display of our own, on the first free display number."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x900x24",
             "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_fd, 64) if ready else b""
            if not chunk:
                self.close()
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def become_terminal_owner(terminal):
    """In the child, before exec: a session of its own whose controlling terminal is
    `terminal`, so that the terminal's Ctrl-C and Ctrl-Z reach it as they reach a program a
    user starts."""
    os.setsid()
    fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)


def start_in_terminal(argv, terminal, **popen_args):
    """`argv` started in `terminal` (a pseudo-terminal's slave side) as a user's program is:
    the controlling terminal of a session of its own, and its standard input, output and
    error unless `popen_args` send those elsewhere."""
    popen_args.setdefault("stdout", terminal)
    popen_args.setdefault("stderr", terminal)
    return subprocess.Popen(argv, stdin=terminal,
                            preexec_fn=lambda: become_terminal_owner(terminal), **popen_args)


class PtyProgram:
    """A process started in a pseudo-terminal of its own that is its controlling terminal:
    standard input the terminal; standard output the terminal, a pipe (`stdout` "pipe") or an
    open file; standard error a pipe. A thread reads the output (or, when it goes to a file,
    reads the terminal so that it never fills) and one the errors. expect() waits for the
    output, type() types into the terminal, wait() reaps the process, close() ends it."""

    timeout = TIMEOUT  # seconds for any one expected output
    end_grace = 0.2  # seconds the last output may take to arrive once the process has ended

    def __init__(self, argv, env, stdout="pty", cwd=None):
        self.started = time.monotonic()
        self.ended = None   # when wait() saw it end
        self.rusage = None  # its resource use, once wait() has seen it end
        self.master, self.slave = os.openpty()
        self.termios_before = termios.tcgetattr(self.slave)
        out = {"pty": self.slave, "pipe": subprocess.PIPE}.get(stdout, stdout)
        self.process = start_in_terminal(argv, self.slave, stdout=out, stderr=subprocess.PIPE,
                                         env=env, cwd=cwd)
        self.out_fd = self.process.stdout.fileno() if stdout == "pipe" else self.master
        self.output = bytearray()  # grows in place: a soak prints megabytes
        self.errors = b""
        self.lock = threading.Lock()
        self.error_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.readers = [threading.Thread(target=self._read_output, daemon=True),
                        self.error_reader]
        for reader in self.readers:
            reader.start()
        self.seen = 0  # how far expect() has consumed the output

    def _read_output(self):
        while True:
            try:
                chunk = os.read(self.out_fd, 4096)
            except OSError:  # the pty's slave side closed
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def _read_errors(self):
        for chunk in iter(lambda: self.process.stderr.read1(4096), b""):
            with self.lock:
                self.errors += chunk

    def text(self):
        """The output so far; a terminal's line ends (CR LF) read as plain LF."""
        with self.lock:
            return self.output.decode("latin-1").replace("\r\n", "\n")

    def error_text(self):
        with self.lock:
            return self.errors.decode("latin-1")

    def type(self, keys):
        """Console keys, as bytes typed into the terminal."""
        os.write(self.master, keys.encode("latin-1") if isinstance(keys, str) else keys)

    def expect(self, pattern, timeout=None, next=False):
        """Waits for a regular expression in the output after what earlier expects consumed
        (with `next`, right at its start); returns the match and consumes up to its end."""
        regex = re.compile(pattern, re.S)
        find = regex.match if next else regex.search
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            text = self.text()
            match = find(text, self.seen)
            if match:
                self.seen = match.end()
                return match
            if time.monotonic() > deadline or self.process.poll() is not None:
                if self.process.poll() is not None:
                    time.sleep(self.end_grace)  # the last output may still be on its way
                    match = find(self.text(), self.seen)
                    if match:
                        self.seen = match.end()
                        return match
                raise Failure("expected %r; output after the last match:\n%r\nstderr:\n%r"
                              % (pattern, self.text()[self.seen:], self.error_text()))
            time.sleep(0.02)

    def expect_next(self, literal, timeout=None):
        """The exact text that follows what earlier expects consumed."""
        self.expect(re.escape(literal), timeout, next=True)

    def expect_quiet(self, seconds):
        """Nothing more is printed for `seconds`."""
        time.sleep(seconds)
        rest = self.text()[self.seen:]
        if rest:
            raise Failure("unexpected output: %r" % rest)

    def quit(self, what="the program"):
        """Types '.', the quit key, and waits: a Failure unless `what` ends with status 0."""
        self.type(".")
        status = self.wait()
        if status != 0:
            raise Failure("'.' ended %s with status %d" % (what, status))

    def wait(self, timeout=None):
        """The exit status (or -signal); its resource use in `rusage` when this reaps it."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while self.process.returncode is None:
            pid, status, rusage = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                self.process.returncode = os.waitstatus_to_exitcode(status)
                self.rusage = rusage
                break
            if time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise Failure("the program did not end; output:\n%r" % self.text()[-2000:])
            time.sleep(0.01)
        self.ended = self.ended or time.monotonic()
        self.join_readers()
        return self.process.returncode

    def join_readers(self):
        """Once the process has ended: lets the readers take the last of its output."""
        for reader in self.readers:
            reader.join(2.0)

    def terminal_kept(self):
        """Whether the terminal's settings are those it had before the program ran."""
        return termios.tcgetattr(self.slave) == self.termios_before

    def terminal_restored(self):
        check_terminal_restored(self.slave, self.termios_before)

    def close(self):
        end_in_pty(self.process, self.master, self.slave)


class Program(PtyProgram):
    """scopesynth running in a pseudo-terminal (standard input and output), standard error
    on a pipe of its own. `env_changes` sets environment variables, or unsets those given
    as None; `args` are the program's command-line words; `cwd` its current folder."""

    def __init__(self, binary, display=None, stdout_pipe=False, env_changes=None, args=(),
                 cwd=None):
        env = dict(os.environ)
        env["TERM"] = "xterm"
        env.pop("SDL_VIDEODRIVER", None)
        if display is None:
            env.pop("DISPLAY", None)
        else:
            env["DISPLAY"] = display
        for name, value in (env_changes or {}).items():  # None: unset
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        super().__init__([binary] + list(args), env, stdout="pipe" if stdout_pipe else "pty",
                         cwd=cwd)
        self.new_from = None  # the raw offset read_new() reads from

    def read_new(self):
        """The output that has come since the last read_new() (the first time: since what
        expect() consumed), line ends as plain LF; a CR at the very end waits for its LF."""
        with self.lock:
            if self.new_from is None:
                self.new_from = self._raw_offset(self.seen)
            end = len(self.output)
            if end > self.new_from and self.output[end - 1] == ord("\r"):
                end -= 1
            chunk = bytes(self.output[self.new_from:end])
            self.new_from = end
        return chunk.decode("latin-1").replace("\r\n", "\n")

    def _raw_offset(self, text_offset):
        """The offset in the raw output of an offset in text(): each CR LF is one character
        there."""
        raw, at = self.output, 0
        for _ in range(text_offset):
            at += 2 if raw[at:at + 2] == b"\r\n" else 1
        return at


def check_terminal_restored(slave, before):
    """The pseudo-terminal's settings are those it had before the program ran."""
    after = termios.tcgetattr(slave)
    if after != before:
        raise Failure("terminal settings changed: before %r, after %r" % (before, after))


def end_in_pty(process, master, slave):
    """Kills the process if it still runs and closes both sides of its pseudo-terminal."""
    if process.poll() is None:
        process.kill()
        process.wait()
    for fd in (master, slave):
        try:
            os.close(fd)
        except OSError:
            pass


def choose_silent_output(program):
    """The start-up dialog: 4 (NoSound), then its one driver."""
    program.expect(r"Output Type\n.*4 - NoSound\n.*Press a corresponding number or ESC to quit\n")
    program.type("4")
    program.expect(r"NoSound Driver list\n-+\n1 - [^\n]*\n-+\n"
                   r"Press a corresponding number or ESC to quit\n")
    program.type("1")


# The seven lines of one status block.
NUMBER = r"-?(?:\d+\.\d+|inf|nan)"
OSC_LINE = (r"Freq \[ *" + NUMBER + r"\] Ampl \[ *" + NUMBER + r"\] Phase \[ *" + NUMBER +
            r"\] - AFreq \[ *" + NUMBER + r"\] AAmpl \[ *" + NUMBER + r"\] APhase \[ *" + NUMBER +
            r"\]  ")
NOTE_LINE = r"Note \[-?\d+\] -> \[" + NUMBER + r"\]"
VCA_LINE = r"VCA \[" + NUMBER + r"\]\[" + NUMBER + r"\]\[" + NUMBER + r"\] "
STATUS_BLOCK = NOTE_LINE + r"\n" + (OSC_LINE + r"\n") * 5 + VCA_LINE + r"\n"

HELP = ("[aqzs edrftg yhujik olpm our] modifier les trucs \n"
        "[+-] change type OSC1 [7894] le type des LFO1234\n"
        "[wxcvbn,;] pour les notes (foireuxmaismarche)\n")


def expect_start(program):
    """The help lines, then "MIAM" and "UNTRIG" once each."""
    program.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n")


def window_of(program, display):
    """The id of the program's window: visible, 640 x 800 (SDL may make and drop helper
    windows while it starts)."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(program.process.pid)],
                               env=env, capture_output=True, text=True)
        for window in found.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window],
                                      env=env, capture_output=True, text=True)
            if "Geometry: 640x800" in geometry.stdout:
                return window
        time.sleep(0.1)
    raise Failure("no 640 x 800 window of the program on %s" % display)


def window_keys(display, window, *actions):
    """xdotool actions ("keydown z", "keyup z", "key Escape") into the window."""
    env = dict(os.environ, DISPLAY=display)
    for action in actions:
        verb, key = action.split()
        subprocess.run(["xdotool", verb, "--window", window, key], env=env, check=True)


def status_blocks(text):
    """The text from the help on, up to the last complete status block, with what the audio
    thread writes masked: OSC1's frequency (the note step sets it) and every applied field.
    Those depend on how far the sound has played when a key arrives; the rest is what the keys
    did. For comparing the status blocks of two builds given the same keys."""
    start = text.index(HELP)
    end = text.rindex("VCA [")
    text = text[start:end + text[end:].index("\n") + 1]
    text = re.sub(r"(Note \[[^]]*\] -> )\[[^]]*\]\nFreq \[[^]]*\]", r"\1[*]\nFreq [*]", text)
    return re.sub(r"AFreq \[[^]]*\] AAmpl \[[^]]*\] APhase \[[^]]*\]", "A[*]", text)


def linux_build():
    """The Linux build that the builds for other systems are compared with:
    $SCOPESYNTH_LINUX_BUILD, or build/ of this tree."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.environ.get("SCOPESYNTH_LINUX_BUILD", os.path.join(root, "build"))


def linux_program():
    path = os.path.join(linux_build(), "scopesynth")
    if not os.access(path, os.X_OK):
        raise Failure("no Linux build at %s (SCOPESYNTH_LINUX_BUILD)" % path)
    return path


def file_device_alsa_config(folder, recording):
    """An ALSA configuration in `folder` whose default device writes every frame played into
    `recording` (a `file` plugin over `null`); its path, for ALSA_CONFIG_PATH."""
    path = os.path.join(folder, "asound.conf")
    with open(path, "w") as f:
        f.write('pcm.null { type null }\n'
                'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\n'
                % recording)
    return path


def check_render(recording, what):
    """A recording of the program's sound (raw 16-bit stereo) against the Linux build's
    render: note 58, then the start-up random note 54 from some frame on; silence where the
    device or server ran ahead or dry is left out (render_match --allow-gaps)."""
    matcher = os.path.join(linux_build(), "tests", "render_match")
    result = subprocess.run([matcher, "--allow-gaps", recording, "58", "54"],
                            capture_output=True, text=True)
    print(result.stdout.strip())
    if result.returncode != 0:
        raise Failure("%s: the recording is not the Linux render: %s%s"
                      % (what, result.stdout, result.stderr))


def run(test):
    """Runs test(binary) and reports as CTest expects: status 0 on success."""
    try:
        test(sys.argv[1])
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("passed")
