#!/usr/bin/env python3
"""The Windows program's window under Wine: pixel for pixel the Linux program's window on the
same Xvfb, at the start settings and after console keys; then Escape in the window ends
the Windows program with status 0, and Ctrl-C in its console ends it in order with the console
left as it was.

Usage: window_wine_e2e.py ZIP win32|win64
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from scope_window_e2e import steady_capture, wait_for_picture  # noqa: E402
from wine_harness import (HELP, TIMEOUT, Failure, choose_output,  # noqa: E402
                          choose_silent_output, expect_start, run_checks, wine_window,
                          wine_window_key, window_of)
import re  # noqa: E402

STAGES = [("start settings", ""), ("after e e t 7 7 u 9 9 9", "eet77u999"),
          ("after 7 7 7 7 e e e e 9 9 9 j t t t t o o 4 4 4 4 a", "7777eeee999jttttoo4444a")]
STATUS_END = r"VCA \[[^\n]*\] \n"


def linux_pictures(session):
    """The Linux program's window at each stage (alone on the display: windows that overlap
    hide each other's pixels from a capture)."""
    linux = session.start_linux()
    choose_silent_output(linux)
    expect_start(linux)
    window = window_of(linux, session.x.display)
    pictures = []
    for _, keys in STAGES:
        for key in keys:
            linux.type(key)
            linux.expect(STATUS_END)
        pictures.append(steady_capture(session.x.display, window, TIMEOUT))
    linux.type(".")
    if linux.wait() != 0:
        raise Failure("the Linux program did not end with status 0 after '.'")
    return pictures


def pictures(session):
    display = session.x.display
    wanted = linux_pictures(session)
    wine = session.start()
    choose_output(wine, "4", "1")
    wine.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n")
    window = wine_window(wine, display)
    for (what, keys), want in zip(STAGES, wanted):
        for key in keys:
            wine.type(key)
            wine.expect(STATUS_END)
        wait_for_picture(display, window, want, "%s, the Windows window against the Linux one"
                         % what, timeout=TIMEOUT)
        print("ok: %s, pixel for pixel" % what)

    # Escape, pressed again as a user would where the window did not get the key: Wine on a
    # busy X server now and then loses a key sent as the window takes the focus.
    status = None
    for _ in range(5):
        wine_window_key(display, window, "Escape")
        try:
            status = wine.process.wait(10)
            break
        except subprocess.TimeoutExpired:
            pass
    if status is None:
        status = wine.wait()
    if status != 0:
        raise Failure("Escape in the window: status %d" % status)
    wine.terminal_restored()
    print("ok: Escape in the window, status 0")


def ctrl_c(session):
    wine = session.start()
    choose_output(wine, "4", "1")
    wine.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n")
    wine_window(wine, session.x.display)
    wine.type("\x03")
    status = wine.wait()
    # Windows' own status for a console program ended by Ctrl-C, STATUS_CONTROL_C_EXIT
    # (0xC000013A), of which a Linux parent sees the low byte.
    if status != 0xC000013A & 0xFF:
        raise Failure("Ctrl-C: status %d; output %r" % (status, wine.text()[wine.seen:]))
    wine.terminal_restored()
    print("ok: Ctrl-C ends the program (status 0x%02X), console restored" % status)


if __name__ == "__main__":
    run_checks(pictures, ctrl_c)
