"""Runs the Windows build of scopesynth as a user of the zip does, under Wine: the zip unpacked
into an empty folder, scopesynth.exe started in a pseudo-terminal (Wine makes it the console),
its window on an Xvfb of its own, its sound on a PulseAudio server of its own whose sink
writes into a pipe read here at real time (sound_servers.PipeSink). Beside it, the Linux build
of the same tree gives the expected texts, pictures and sound.

Each *_wine_e2e.py script is given the zip and the architecture (win32 or win64). The Wine
prefixes and the emulator for 32-bit programs are set up by scripts/wine-setup; the Linux
build is $SCOPESYNTH_LINUX_BUILD (default: build/ of this tree).

The program's standard output goes to a file, not to the pseudo-terminal: Wine's console
wraps every character it shows in escape sequences, while a file holds the plain text (with
Windows line ends, read here as "\\n").
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from program_harness import (HELP, Failure, Program, PtyProgram, XServer,  # noqa: E402
                             check_render, choose_silent_output, expect_start, linux_build,
                             linux_program, status_blocks, window_keys, window_of)
from sound_servers import PulseAudioServer  # noqa: E402

WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
TIMEOUT = 90.0  # seconds for one expected output: 32-bit Wine runs under emulation here
DIALOG_END = "Press a corresponding number or ESC to quit\n"


class WineProgram(PtyProgram):
    """scopesynth.exe from the unpacked zip, under Wine in a pseudo-terminal, with `args` and
    the variables of `extra_env` added to its environment. Its standard output goes to a file;
    the terminal shows Wine's console, read only so that it never fills."""

    timeout = TIMEOUT
    end_grace = 0.3

    def __init__(self, folder, arch, display, pulse, args=(), extra_env=None):
        self.folder = folder
        self.output_path = os.path.join(folder, "..", "stdout-%d.txt" % id(self))
        self.output_file = open(self.output_path, "wb")
        env = dict(os.environ, DISPLAY=display, TERM="xterm", **pulse.server_address_env())
        env.update(extra_env or {})
        env.pop("SDL_VIDEODRIVER", None)
        super().__init__([WINE_RUN, arch, os.path.join(folder, "scopesynth.exe")] + list(args),
                         env, stdout=self.output_file, cwd=folder)

    def text(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    def error_text(self):
        """Standard error so far, with Windows line ends read as "\n"."""
        return super().error_text().replace("\r\n", "\n")

    def join_readers(self):
        """Nothing to wait for: the output is in its file once the program has ended, and
        Wine's server, which outlives the program, may hold its console and standard error
        open."""

    def close(self):
        super().close()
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
            self.pulse = PulseAudioServer(pipe_speed=1.0)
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
