"""Runs the Windows build of scopesynth as a user of the zip does, under Wine: the zip unpacked
into an empty folder, scopesynth.exe started in a pseudo-terminal (Wine makes it the console),
its window on an Xvfb of its own, its sound on a PulseAudio server of its own whose null sink
is recorded. Beside it, the Linux build of the same tree gives the expected texts, pictures and
sound.

Each *_wine_e2e.py script is given the zip and the architecture (win32 or win64). The Wine
prefixes and the emulator for 32-bit programs are set up by scripts/wine-setup; the Linux
build is $SCOPESYNTH_LINUX_BUILD (default: build/ of this tree).

The program's standard output goes to a file, not to the pseudo-terminal: Wine's console
wraps every character it shows in escape sequences, while a file holds the plain text (with
Windows line ends, read here as "\\n").
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from program_harness import (HELP, Failure, Program, XServer, check_terminal_restored,  # noqa: E402
                             check_render, choose_silent_output, end_in_pty, expect_start,
                             linux_build, linux_program, status_blocks, window_keys, window_of)

WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
TIMEOUT = 90.0  # seconds for one expected output: 32-bit Wine runs under emulation here
DIALOG_END = "Press a corresponding number or ESC to quit\n"


class PulseServer:
    """A PulseAudio server of our own whose one sink writes what it plays, 44100 Hz 16-bit
    stereo, into a pipe that is read here at `speed` times real time: the pace of the reads is
    the pace of the whole chain, sink, Wine and the program's stream. Slower than real time,
    the program has more time for each block than a loaded machine (or the emulation of
    32-bit x86) might give it in real time; what it plays is the same.

    (Wine's ALSA driver into ALSA's null device is no recorder of real time: that device takes
    any amount at once, so Wine's mixer runs ahead of real time, and pads any of its periods
    that finds too little ready with silence; waveout_file_wine_e2e.py tests the program on
    it. A null sink's monitor is no better: the server rewrites what a sink has mixed ahead
    when a stream starts, which a monitor has already passed on.)"""

    BYTES_PER_SECOND = 44100 * 4

    def __init__(self, speed=1.0):
        self.speed = speed
        self.dir = tempfile.mkdtemp(prefix="scopesynth-pulse-")
        self.socket = os.path.join(self.dir, "native")
        fifo = os.path.join(self.dir, "sink.raw")
        os.mkfifo(fifo)
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.env = {"PULSE_SERVER": "unix:" + self.socket, "PULSE_CLIENTCONFIG": client_conf}
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir, **self.env)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=error",
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
             "-L", "module-pipe-sink sink_name=capture file=%s format=s16le rate=44100 "
                   "channels=2 use_system_clock_for_timing=no" % fifo],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.recording = None  # the open file that takes the sink's output, while recording
        self.fifo = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.closed = False
        self.reader = threading.Thread(target=self._read_sink, daemon=True)
        self.reader.start()
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=dict(os.environ, **self.env),
                             capture_output=True).returncode != 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise Failure("the PulseAudio server did not start")
            time.sleep(0.1)

    def _read_sink(self):
        start = time.monotonic()
        taken = 0
        while not self.closed:
            due = int((time.monotonic() - start) * self.BYTES_PER_SECOND * self.speed) - taken
            if due < 4096:
                time.sleep(0.005)
                continue
            ready, _, _ = select.select([self.fifo], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.fifo, min(due, 65536))
            except OSError:
                continue
            taken += len(chunk)
            with self.lock:
                if self.recording is not None:
                    self.recording.write(chunk)

    def record(self, path):
        """Writes what the sink plays into `path`, raw 16-bit stereo, until stop()."""
        with self.lock:
            self.recording = open(path, "wb")

    def stop(self):
        time.sleep(0.5)  # what was played last leaves the sink
        with self.lock:
            if self.recording is not None:
                self.recording.close()
                self.recording = None

    def close(self):
        self.stop()
        self.closed = True
        self.reader.join(2)
        os.close(self.fifo)
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


class WineProgram:
    """scopesynth.exe from the unpacked zip, under Wine in a pseudo-terminal, with `args` and
    the variables of `extra_env` added to its environment."""

    def __init__(self, folder, arch, display, pulse, args=(), extra_env=None):
        self.folder = folder
        self.output_path = os.path.join(folder, "..", "stdout-%d.txt" % id(self))
        self.output_file = open(self.output_path, "wb")
        self.master, self.slave = os.openpty()
        self.termios_before = termios.tcgetattr(self.slave)
        env = dict(os.environ, DISPLAY=display, TERM="xterm", **pulse.env)
        env.update(extra_env or {})
        env.pop("SDL_VIDEODRIVER", None)
        slave = self.slave

        def become_terminal_owner():
            os.setsid()
            import fcntl
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [WINE_RUN, arch, os.path.join(folder, "scopesynth.exe")] + list(args), cwd=folder,
            stdin=self.slave, stdout=self.output_file, stderr=subprocess.PIPE, env=env,
            preexec_fn=become_terminal_owner)
        self.errors = b""
        self.reader = threading.Thread(target=self._read_errors, daemon=True)
        self.reader.start()
        # The pseudo-terminal shows Wine's console: read it so that it never fills.
        self.screen = threading.Thread(target=self._drain_screen, daemon=True)
        self.screen.start()
        self.seen = 0

    def _read_errors(self):
        for chunk in iter(lambda: self.process.stderr.read1(4096), b""):
            self.errors += chunk

    def error_text(self):
        """Standard error so far, with Windows line ends read as "\n"."""
        return self.errors.decode("latin-1").replace("\r\n", "\n")

    def _drain_screen(self):
        while True:
            try:
                if not os.read(self.master, 4096):
                    return
            except OSError:
                return

    def text(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    def type(self, keys):
        os.write(self.master, keys.encode("latin-1"))

    def expect(self, pattern, timeout=TIMEOUT):
        """Waits for a regular expression after what earlier expects consumed; returns the
        match and consumes up to its end."""
        regex = re.compile(pattern, re.S)
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.text(), self.seen)
            if match:
                self.seen = match.end()
                return match
            if time.monotonic() > deadline or self.process.poll() is not None:
                time.sleep(0.3)
                match = regex.search(self.text(), self.seen)
                if match:
                    self.seen = match.end()
                    return match
                raise Failure("expected %r; output after the last match:\n%r\nstderr:\n%r"
                              % (pattern, self.text()[self.seen:], self.errors.decode("latin-1")))
            time.sleep(0.05)

    def wait(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end; output:\n%r" % self.text()[-2000:])

    def terminal_restored(self):
        check_terminal_restored(self.slave, self.termios_before)

    def close(self):
        end_in_pty(self.process, self.master, self.slave)
        self.output_file.close()


class Session:
    """An empty folder with the zip unpacked, an Xvfb and a PulseAudio server, for one test."""

    def __init__(self, zip_path, arch):
        self.arch = arch
        self.dir = tempfile.mkdtemp(prefix="scopesynth-wine-")
        self.folder = os.path.join(self.dir, "unpacked")
        os.mkdir(self.folder)
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(self.folder)
        self.x = XServer()
        try:
            self.pulse = PulseServer()
        except Failure:
            self.x.close()
            raise
        self.programs = []

    def start(self, args=(), extra_env=None):
        program = WineProgram(self.folder, self.arch, self.x.display, self.pulse, args, extra_env)
        self.programs.append(program)
        return program

    def start_linux(self):
        """The Linux build under the same display, sound through the same server (ALSA's
        default device goes to PulseAudio through Debian's plugin, when installed)."""
        program = Program(linux_program(), display=self.x.display)
        self.programs.append(program)
        return program

    def close(self):
        for program in self.programs:
            program.close()
        self.pulse.close()
        self.x.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def windows_of_size(display, width, height):
    """The ids of the visible windows of a size on `display` (Xvfb of our own: only the
    program's)."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                           capture_output=True, text=True)
    ids = []
    for window in found.stdout.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env,
                                  capture_output=True, text=True)
        if "Geometry: %dx%d" % (width, height) in geometry.stdout:
            ids.append(window)
    return ids


def wine_window(program, display, exclude=(), timeout=TIMEOUT):
    """The id of the program's 640 x 800 window (any such window but those in `exclude`)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [w for w in windows_of_size(display, 640, 800) if w not in exclude]
        if found:
            return found[0]
        if program.process.poll() is not None:
            break
        time.sleep(0.2)
    raise Failure("no 640 x 800 window of the Windows program on %s" % display)


def wine_window_key(display, window, key):
    """A key press into a Wine window: the window takes the input focus, then the key comes
    through the XTEST extension as a real key would (Wine ignores the synthetic events that
    `xdotool key --window` sends to a window)."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True,
                   capture_output=True)
    subprocess.run(["xdotool", "keydown", key], env=env, check=True, capture_output=True)


def choose_output(program, type_key, driver_key):
    """The start-up dialog: the output type, then the driver; the driver list's heading and
    its lines."""
    program.expect(r"Output Type\n.*?" + re.escape(DIALOG_END))
    return choose_driver(program, type_key, driver_key)


def choose_driver(program, type_key, driver_key):
    """The dialog once its menu is out: the output type, then the driver."""
    program.type(type_key)
    match = program.expect(r"([^\n]*) Driver list\n-+\n(.*?)-+\n" + re.escape(DIALOG_END))
    program.type(driver_key)
    return match.group(1), match.group(2)


def run(test):
    """Runs test(zip, arch) and reports as CTest expects: status 0 on success."""
    zip_path, arch = sys.argv[1], sys.argv[2]
    try:
        test(zip_path, arch)
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("passed")


def run_checks(*checks):
    """run() of a test made of checks, each called in turn with one Session of the zip."""
    def test(zip_path, arch):
        session = Session(zip_path, arch)
        try:
            for check in checks:
                check(session)
        finally:
            session.close()
    run(test)
