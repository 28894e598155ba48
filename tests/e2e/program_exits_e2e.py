"""The other ways out of a running program: Escape in the window, termination signals, and a
start without a display. Each ends with its status and leaves the terminal as it found it."""

import os
import re
import signal
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,
                             run, window_keys, window_of)


def escape_in_the_window(binary, x):
    program = Program(binary, display=x.display)
    try:
        choose_silent_output(program)
        expect_start(program)
        # The press alone ends it: the window is gone before a release could be sent.
        window_keys(x.display, window_of(program, x.display), "keydown Escape")
        status = program.wait()
        if status != 0:
            raise Failure("Escape: exit status %d, expected 0" % status)
        if program.text()[program.seen:]:
            raise Failure("Escape: output after the start: %r" % program.text()[program.seen:])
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


def no_display(binary):
    program = Program(binary, display=None)  # and SDL_VIDEODRIVER unset
    try:
        choose_silent_output(program)
        status = program.wait()
        if status != 1:
            raise Failure("no display: exit status %d, expected 1" % status)
        errors = program.error_text()
        if not re.fullmatch(r"scopesynth: [^\n]+\n", errors):
            raise Failure("no display: expected one line on standard error, got %r" % errors)
        if "modifier les trucs" in program.text():
            raise Failure("no display: the help was printed")
        program.terminal_restored()
    finally:
        program.close()


def exits(binary):
    x = XServer()
    try:
        escape_in_the_window(binary, x)
        termination_signal(binary, x, signal.SIGINT)
        termination_signal(binary, x, signal.SIGTERM)
    finally:
        x.close()
    no_display(binary)


if __name__ == "__main__":
    run(exits)
