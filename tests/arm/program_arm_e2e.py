#!/usr/bin/env python3
"""The ARM program under qemu against the x86-64 build on the same Xvfb: the start-up dialog
and the help as the x86-64 program prints them; on the silent output, console keys whose
status blocks equal the x86-64 program's for the same keys; the window pixel for pixel the
x86-64 program's at the start settings and after keys; '.' ends with status 0 and the
terminal as it was. Then Escape in the window ends it with status 0, and Ctrl-C in the
terminal in order with status 130.

Usage: program_arm_e2e.py ARM_PROGRAM
"""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arm_harness import TIMEOUT, Failure, type_keys  # noqa: E402
from program_harness import (HELP, Program, XServer, choose_silent_output,  # noqa: E402
                             linux_program, run, status_blocks, window_keys, window_of)
from scope_window_e2e import STAGES, steady_capture, wait_for_picture  # noqa: E402

START = re.escape(HELP) + r"MIAM\nUNTRIG\n"


def started(program):
    """Through the dialog onto the silent output, up to the first note; the text so far."""
    choose_silent_output(program)
    program.expect(START, timeout=TIMEOUT)
    return program.text()


def ends_with(program, wanted, what):
    """The program ends with status `wanted`, the terminal as it was."""
    status = program.wait(TIMEOUT)
    if status != wanted:
        raise Failure("%s: status %d" % (what, status))
    program.terminal_restored()
    print("ok: %s, status %d, terminal restored" % (what, status))


def x86_reference(display):
    """The x86-64 program's dialog text, window at each stage and status blocks."""
    program = Program(linux_program(), display=display)
    try:
        dialog = started(program)
        window = window_of(program, display)
        pictures = []
        for _, keys in STAGES:
            type_keys(program, keys)
            pictures.append(steady_capture(display, window, TIMEOUT))
        blocks = status_blocks(program.text())
        program.type(".")
        if program.wait() != 0:
            raise Failure("the x86-64 program did not end with status 0 after '.'")
        return dialog, pictures, blocks
    finally:
        program.close()


def same_as_x86(binary, display):
    dialog, pictures, blocks = x86_reference(display)
    program = Program(binary, display=display)
    try:
        got = started(program)
        if got != dialog:
            raise Failure("the dialog and help differ from x86-64's:\n%r\nx86-64:\n%r"
                          % (got, dialog))
        print("ok: the dialog and the help as on x86-64")
        window = window_of(program, display)
        for (what, keys), want in zip(STAGES, pictures):
            type_keys(program, keys)
            wait_for_picture(display, window, want, "%s, the ARM window against the x86-64 one"
                             % what, timeout=TIMEOUT)
            print("ok: %s, pixel for pixel" % what)
        got = status_blocks(program.text())
        if got != blocks:
            lines = list(zip(got.split("\n"), blocks.split("\n")))
            first = next((i for i, (g, w) in enumerate(lines) if g != w), len(lines))
            raise Failure("the status blocks differ from x86-64's at line %d:\n%r\nx86-64:\n%r"
                          % (first, got, blocks))
        print("ok: the status blocks as on x86-64")
        program.type(".")
        ends_with(program, 0, "'.'")
    finally:
        program.close()


def endings(binary, display):
    escape = ("Escape in the window", 0,
              lambda program: window_keys(display, window_of(program, display), "key Escape"))
    ctrl_c = ("Ctrl-C", 130, lambda program: program.type("\x03"))
    for what, wanted, action in (escape, ctrl_c):
        program = Program(binary, display=display)
        try:
            started(program)
            action(program)
            ends_with(program, wanted, what)
        finally:
            program.close()


def test(binary):
    x = XServer()
    try:
        same_as_x86(binary, x.display)
        endings(binary, x.display)
    finally:
        x.close()


if __name__ == "__main__":
    run(test)
