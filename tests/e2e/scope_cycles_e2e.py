#!/usr/bin/env python3
"""The cycles view end to end: the real program started with --scope cycles under Xvfb, driven
through a pseudo-terminal, its window captured. With LFO2 swinging the pitch, every capture
shows OSC1's cycles from a cycle's start, following the ideal sine column by column, while the
pictures themselves go on changing (the LFO traces move); '*' shows more cycles, '2' holds the
picture and '3' writes it to a PNG file with the very pixels shown; '1' gives back the block
view, whose picture is the described one pixel for pixel.

Usage: scope_cycles_e2e.py PATH_TO_SCOPESYNTH
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start, run,
                             window_of)
from scope_window_e2e import FIRST_NOTE, HEIGHT, WIDTH, Settings, capture, picture, wait_for_picture

WHITE = b"\xff\xff\xff"


def trace_fault(rgb, cycles):
    """None when the second white trace (row 450 + 10000 x out / 300) of the capture follows
    sin(2 pi phase) with `cycles` cycles across the width from column 0: in every column a
    pixel, each within a row of the ideal trace anywhere from the column before to the one
    after, and column 0 on row 449 or 450, where the cycle starts. Otherwise what is wrong."""
    if len(rgb) != WIDTH * HEIGHT * 3:
        return f"the capture has {len(rgb)} bytes"
    for x in range(WIDTH):
        ideal = [450.0 + 10000.0 * math.sin(2.0 * math.pi * (x - 1 + 3.0 * k / 96) * cycles / WIDTH)
                 / 300.0 for k in range(97)]
        low, high = math.floor(min(ideal)) - 1, math.floor(max(ideal)) + 1
        rows = [y for y in range(300, HEIGHT) if rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] == WHITE]
        if not rows:
            return f"column {x} has no pixel of the trace"
        stray = [y for y in rows if y < low or y > high]
        if stray:
            return f"column {x}: pixels on rows {stray[:4]}, the sine lies on rows {low + 1} to {high - 1}"
    if not any(rgb[(y * WIDTH) * 3:(y * WIDTH) * 3 + 3] == WHITE for y in (449, 450)):
        return "column 0 is not on row 449 or 450, where a cycle starts"
    return None


def wait_for_locked(display, window, cycles, what, timeout=20):
    """Captures until one shows `cycles` cycles locked (the view or the cycles may change a
    block after the key); returns it."""
    deadline = time.monotonic() + timeout
    fault = "no capture"
    while time.monotonic() < deadline:
        shot = capture(display, window)
        fault = trace_fault(shot, cycles)
        if fault is None:
            return shot
        time.sleep(0.2)
    raise Failure(f"{what}: the window never showed {cycles} locked cycles; last capture: {fault}")


def locked_captures(display, window, cycles, what):
    """Once the window shows `cycles` locked cycles, five more captures 0.3 s apart must each
    show them, with no second try; and they are not all one picture: the view is live."""
    shots = [wait_for_locked(display, window, cycles, what)]
    for i in range(5):
        time.sleep(0.3)
        shots.append(capture(display, window))
        fault = trace_fault(shots[-1], cycles)
        if fault is not None:
            raise Failure(f"{what}, capture {i + 2}: {fault}")
    if len(set(shots)) < 2:
        raise Failure(f"{what}: the cycles view showed one picture all along, not a live one")


def png_rgb(path):
    """A PNG file's pixels as RGB bytes, through ImageMagick."""
    shot = subprocess.run(["convert", "png:" + path, "-depth", "8", "rgb:-"], capture_output=True)
    return shot.stdout if shot.returncode == 0 else b""


def press(program, key, line):
    program.type(key)
    program.expect(line)


def test(binary):
    folder = tempfile.mkdtemp(prefix="scope_cycles_e2e_")
    server = XServer()
    program = Program(os.path.abspath(binary), server.display, args=["--scope", "cycles"],
                      cwd=folder)
    try:
        choose_silent_output(program)
        expect_start(program)
        window = window_of(program, server.display)

        # Note 70 (880 Hz), LFO2 a 1 Hz sine of amplitude 0.3 on its pitch: 616 to 1144 Hz.
        settings = Settings(FIRST_NOTE)
        settings.note = 70
        for k in "n" + "t" * 10 + "h" * 70:
            settings.key(k)
            program.type(k)
            program.expect(r"VCA \[[^\n]*\] \n")

        locked_captures(server.display, window, 4, "LFO2 swinging the pitch")
        print("ok: 4 cycles locked in six captures while LFO2 swings the pitch")

        for n in (5, 6, 7, 8):
            press(program, "*", rf"Scope \[cycles\] Cycles \[{n}\] \[live\]\n")
        locked_captures(server.display, window, 8, "after * * * *")
        print("ok: 8 cycles locked in six captures")

        press(program, "2", r"Scope \[cycles\] Cycles \[8\] \[frozen\]\n")
        time.sleep(0.5)  # a picture already on its way to the window lands before the hold
        held = capture(server.display, window)
        time.sleep(1.0)
        if capture(server.display, window) != held or trace_fault(held, 8) is not None:
            raise Failure("the frozen window did not keep its locked picture")
        press(program, "3", r"Picture \[scopesynth-1\.png\]\n")
        written = png_rgb(os.path.join(folder, "scopesynth-1.png"))
        if written != held:
            raise Failure("scopesynth-1.png is not the picture the window shows")
        press(program, "2", r"Scope \[cycles\] Cycles \[8\] \[live\]\n")
        deadline = time.monotonic() + 10
        while capture(server.display, window) == held:
            if time.monotonic() > deadline:
                raise Failure("the window kept its picture after '2' let it go")
            time.sleep(0.2)
        print("ok: held, written to scopesynth-1.png, let go")

        press(program, "1", r"Scope \[block\] Cycles \[8\] \[live\]\n")
        wait_for_picture(server.display, window, picture(settings), "the block view again")
        print("ok: the block view's picture, pixel for pixel")

        program.type(".")
        status = program.wait()
        if status != 0:
            raise Failure(f"the program ended with status {status} after '.'")
    finally:
        program.close()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(test)
