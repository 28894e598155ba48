#!/usr/bin/env python3
"""The Windows program's console under Wine, against the Linux build: the start-up dialog's
exact texts, the help and the first note, console keys whose status blocks equal the Linux
program's for the same keys, '.' ending with status 0; ASIO refused (no ASIO SDK in our
builds) with the type in force kept, and ESC in the dialog ending with status 0.

Usage: program_wine_e2e.py ZIP win32|win64
"""

import re
import sys

sys.dont_write_bytecode = True
from wine_harness import (DIALOG_END, HELP, Failure, Session, choose_driver,  # noqa: E402
                          choose_silent_output, expect_start, run, status_blocks)

MENU = ("---------------------------------------------------------\n"
        "Output Type\n"
        "---------------------------------------------------------\n"
        "1 - Direct Sound\n"
        "2 - Windows Multimedia Waveout\n"
        "3 - ASIO\n"
        "4 - NoSound\n"
        "---------------------------------------------------------\n" + DIALOG_END)
SEPARATOR = "---------------------------------------------------------\n"

# LFO1 a 1 Hz ramp, LFO2 0.1 Hz, LFO3 a shifted ramp at 1 Hz, a note up, OSC1 a ramp and a
# little louder, the VCA's sustain; each key prints a status block.
KEYS = "eet77u999a+z)"


def linux_reference(session):
    program = session.start_linux()
    choose_silent_output(program)
    expect_start(program)
    for key in KEYS:
        program.type(key)
        program.expect(r"VCA \[[^\n]*\] \n")
    blocks = status_blocks(program.text())
    program.type(".")
    if program.wait() != 0:
        raise Failure("the Linux program did not end with status 0 after '.'")
    return blocks


def test(zip_path, arch):
    session = Session(zip_path, arch)
    try:
        want = linux_reference(session)

        program = session.start()
        program.expect(re.escape(MENU))
        if program.text() != MENU:
            raise Failure("the dialog does not start the output: %r" % program.text())
        heading, drivers = choose_driver(program, "4", "1")
        if (heading, drivers) != ("NoSound", "1 - NoSound\n"):
            raise Failure("NoSound's driver list: %r %r" % (heading, drivers))
        program.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n")
        for key in KEYS:
            program.type(key)
            program.expect(r"VCA \[[^\n]*\] \n")
        got = status_blocks(program.text())
        if got != want:
            lines = zip(got.split("\n"), want.split("\n"))
            first = next((i for i, (g, w) in enumerate(lines) if g != w), None)
            raise Failure("the status blocks differ from Linux's at line %s:\n%r\nLinux:\n%r"
                          % (first, got, want))
        program.type(".")
        status = program.wait()
        if status != 0:
            raise Failure("'.' ended the program with status %d" % status)
        program.terminal_restored()
        print("ok: dialog, status blocks as on Linux, '.'")

        # ASIO: refused, so the type in force (the default) stays and its drivers are listed.
        program = session.start()
        program.expect(re.escape(MENU))
        program.type("3")
        match = program.expect(r"([^\n]*) Driver list\n-+\n(.*?)-+\n" + re.escape(DIALOG_END))
        if match.group(1) not in ("Windows Multimedia Waveout", "Direct Sound"):
            raise Failure("after 3 (ASIO) the heading is %r" % match.group(1))
        program.type("\x1b")
        status = program.wait()
        if status != 0:
            raise Failure("ESC in the dialog: status %d" % status)
        if "modifier les trucs" in program.text():
            raise Failure("ESC in the dialog: the help was printed")
        program.terminal_restored()
        print("ok: ASIO refused (%s kept), ESC in the dialog" % match.group(1))
    finally:
        session.close()


if __name__ == "__main__":
    run(test)
