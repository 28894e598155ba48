"""The other ways out of a running program: the command line's --help and an unknown option, Escape in the window or in the start-up dialog (an unusable ALSA configuration included),
termination signals, no keyboard, the display going away, and a start without a display. Each
ends with its status and leaves the terminal as it found it."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,
                             run, window_keys, window_of)


def escape_in_the_window(binary, x):
    program = Program(binary, display=x.display)
    try:
        choose_silent_output(program)
        expect_start(program)
        window = window_of(program, x.display)
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                               text=True, env=dict(os.environ, DISPLAY=x.display)).stdout
        if title != "scopesynth\n":
            raise Failure("the window's title is %r, not 'scopesynth'" % title)
        # The press alone ends it: the window is gone before a release could be sent.
        window_keys(x.display, window, "keydown Escape")
        status = program.wait()
        if status != 0:
            raise Failure("Escape: exit status %d, expected 0" % status)
        if program.text()[program.seen:]:
            raise Failure("Escape: output after the start: %r" % program.text()[program.seen:])
        program.terminal_restored()
    finally:
        program.close()


def escape_in_the_dialog(binary, x):
    # ESC at either prompt ends the program with status 0, silently, before any window.
    for choices in ("", "4"):
        program = Program(binary, display=x.display)
        try:
            program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n")
            if choices:
                program.type(choices)
                program.expect(r"Driver list\n.*Press a corresponding number or ESC to quit\n")
            program.type("\x1b")
            status = program.wait()
            if status != 0:
                raise Failure("ESC in the dialog after %r: exit status %d, expected 0"
                              % (choices, status))
            if program.error_text():
                raise Failure("ESC in the dialog: standard error %r" % program.error_text())
            if "modifier les trucs" in program.text():
                raise Failure("ESC in the dialog: the help was printed")
            program.terminal_restored()
        finally:
            program.close()


def termination_signal(binary, x, number):
    program = Program(binary, display=x.display)
    try:
        choose_silent_output(program)
        expect_start(program)
        program.type("a")
        program.expect(r"Note \[55\]")
        program.process.send_signal(number)
        status = program.wait()
        if status != 128 + number:
            raise Failure("signal %d: exit status %d, expected %d" % (number, status, 128 + number))
        program.terminal_restored()
    finally:
        program.close()


def display_goes_away(binary):
    # The X server ends under the running program (a crash, a logout): the program ends with
    # the failure status, sound closed and terminal restored, instead of hanging in its exit.
    x = XServer()
    program = Program(binary, display=x.display)
    try:
        choose_silent_output(program)
        expect_start(program)
        x.close()
        status = program.wait()
        if status != 1:
            raise Failure("display gone: exit status %d, expected 1" % status)
        program.terminal_restored()
    finally:
        program.close()
        x.close()


def standard_input_closed(binary, x):
    # No keyboard at all: the dialog can get no choice, says so and ends, rather than taking
    # some later file of the program for its keys.
    env = dict(os.environ, DISPLAY=x.display)
    run_ = subprocess.run(["sh", "-c", 'exec "$0" <&-', binary], env=env, capture_output=True,
                          timeout=60)
    if run_.returncode != 1:
        raise Failure("standard input closed: exit status %d, expected 1" % run_.returncode)
    if run_.stderr != b"scopesynth: end of input before a sound output was chosen\n":
        raise Failure("standard input closed: standard error %r" % run_.stderr)
    if b"Output Type\n" not in run_.stdout:
        raise Failure("standard input closed: no menu in %r" % run_.stdout)


def no_display(binary):
    # DISPLAY unset, or set to a display where no X server runs; SDL_VIDEODRIVER unset. The
    # one line names the display that could not be opened.
    for display, said in ((None, "(DISPLAY is not set)"),
                          (":99", ": cannot open display :99")):
        program = Program(binary, display=display)
        try:
            choose_silent_output(program)
            status = program.wait()
            if status != 1:
                raise Failure("no display %s: exit status %d, expected 1" % (display, status))
            errors = program.error_text()
            if not re.fullmatch(r"scopesynth: no display for the window ?%s\n" % re.escape(said),
                                errors):
                raise Failure("no display %s: expected one line on standard error, got %r"
                              % (display, errors))
            if "modifier les trucs" in program.text():
                raise Failure("no display: the help was printed")
            program.terminal_restored()
        finally:
            program.close()


def unusable_alsa_configuration(binary, x):
    # An ALSA configuration that cannot be read, or that defines no default device: one line
    # says so before the dialog, which offers what is left (the silent output); no abort.
    with tempfile.TemporaryDirectory() as folder:
        cases = {
            "empty": "",
            "no default device": "pcm.null { type null }\n",
            "malformed": "pcm.default {{{\n",
        }
        paths = {"missing": os.path.join(folder, "missing.conf")}
        for name, text in cases.items():
            paths[name] = os.path.join(folder, name.replace(" ", "_") + ".conf")
            with open(paths[name], "w") as f:
                f.write(text)
        for name, path in paths.items():
            program = Program(binary, display=x.display,
                              env_changes={"ALSA_CONFIG_PATH": path, "JACK_NO_START_SERVER": "1"})
            try:
                program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n")
                program.type("\x1b")
                status = program.wait()
                errors = program.error_text()
                if status != 0 or not re.fullmatch(
                        r"scopesynth: ALSA's configuration could not be read: [^\n]+\n", errors):
                    raise Failure("ALSA configuration %s: status %d, standard error %r"
                                  % (name, status, errors))
                program.terminal_restored()
            finally:
                program.close()


def command_line(binary):
    # --help prints the usage and ends at once; an unknown word is refused with one line and
    # status 2, before the terminal or the sound is touched.
    done = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=10)
    if done.returncode != 0 or not done.stdout.startswith("Usage: scopesynth") or done.stderr:
        raise Failure("--help: status %d, output %r, errors %r"
                      % (done.returncode, done.stdout, done.stderr))
    done = subprocess.run([binary, "--no-such-option"], capture_output=True, text=True,
                          timeout=10)
    if done.returncode != 2 or done.stdout or not re.fullmatch(
            r"scopesynth: unknown option '--no-such-option' [^\n]*\n", done.stderr):
        raise Failure("unknown option: status %d, output %r, errors %r"
                      % (done.returncode, done.stdout, done.stderr))
    # --jack with no JACK server to join (one of a name no server has): one line, status 1,
    # before the dialog. ALSA, which the sound library starts too, has a configuration of one
    # null device (no plugin of the machine's to load and unload: some leave allocations
    # behind, which a LeakSanitizer build reports).
    with tempfile.NamedTemporaryFile("w", suffix=".conf") as alsa_config:
        alsa_config.write("pcm.!default { type null }\n")
        alsa_config.flush()
        env = dict(os.environ, JACK_NO_START_SERVER="1", ALSA_CONFIG_PATH=alsa_config.name,
                   JACK_DEFAULT_SERVER="scopesynth-no-server-%d" % os.getpid())
        done = subprocess.run([binary, "--jack"], capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL, env=env)
    if done.returncode != 1 or done.stdout or not re.fullmatch(
            r"scopesynth: --jack: no JACK server is running [^\n]*\n", done.stderr):
        raise Failure("--jack without a server: status %d, output %r, errors %r"
                      % (done.returncode, done.stdout, done.stderr))


def exits(binary):
    command_line(binary)
    x = XServer()
    try:
        escape_in_the_window(binary, x)
        escape_in_the_dialog(binary, x)
        unusable_alsa_configuration(binary, x)
        # SIGUSR1 stands for the signals that end a process by default without being the
        # usual requests (timers, limits, notices, the real-time signals).
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGUSR1):
            termination_signal(binary, x, number)
        standard_input_closed(binary, x)
    finally:
        x.close()
    display_goes_away(binary)
    no_display(binary)


if __name__ == "__main__":
    run(exits)
