#!/usr/bin/env python3
"""The oscilloscope window end to end: the real program under Xvfb, driven through a
pseudo-terminal, its window captured and compared pixel for pixel with the picture that a plain
reference written here computes from the settings the console keys leave.

Usage: scope_window_e2e.py PATH_TO_SCOPESYNTH
Set SCOPESYNTH_SCREENSHOT=path.png to also save the capture after the console keys (that is how
docs/screenshot.png is made).
"""

import math
import os
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start, run,
                             window_of)

WIDTH, HEIGHT = 640, 800

# --- The reference: floats are Python floats rounded through a 32-bit float on every store;
# all arithmetic is in double, as in the program. -----------------------------------------

_F32 = struct.Struct("<f")


def f32(x):
    """x rounded to the nearest 32-bit float (an infinity beyond the range)."""
    try:
        return _F32.unpack(_F32.pack(x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


class Osc:
    def __init__(self, ampl, freq, type_=1):
        self.time = 0.0
        self.phase = 1.0
        self.ampl = f32(ampl)
        self.freq = f32(freq)
        self.aphase, self.aampl, self.afreq = self.phase, self.ampl, self.freq
        self.out = 0.0
        self.type = type_

    def copy_knobs(self):
        self.afreq, self.aphase, self.aampl = self.freq, self.phase, self.ampl

    def step(self):
        inc = self.afreq / 44100.0
        t = f32(inc + self.time)
        if t > 10.0:
            t = f32(t - 10.0)
        if not abs(t) <= 10.0:  # out of -10..10 still: brought back modulo 10
            if -20.0 <= t < -10.0:
                t = f32(t + 10.0)
            elif math.isfinite(inc):
                before = math.fmod(self.time, 10.0) if math.isfinite(self.time) else 0.0
                r = before + math.fmod(inc, 10.0)
                r = r - 10.0 if r > 10.0 else r + 10.0 if r < -10.0 else r
                t = f32(r)
        self.time = t
        a = self.aampl
        if self.type == 1:
            self.out = f32(math.sin((t + self.aphase) * 6.2831853) * a)
        elif self.type == 2:
            self.out = f32(t * a)
        elif self.type == 3:
            self.out = f32(t * a - 0.5)
        elif self.type == 4:
            s = f32(math.sin((t + self.aphase) * 6.2831853))
            if s > 0.5:
                s = a
            if 0.0 <= s <= 0.5:
                s = 0.0
            if -0.5 <= s < 0.0:
                s = 0.0
            if s < -0.5:
                s = f32(-a)
            self.out = s
        else:
            raise ValueError("the reference has no random impulses (type 5)")


def note_frequency(note):
    return f32(8.1757989 * 2.0 ** ((note + 11) / 12.0))


class Settings:
    """What the console keys change, from the start values; keys applied as the key table says."""

    def __init__(self, note):
        self.note = note
        self.osc1 = Osc(1.0, 440.0)
        self.lfo = [Osc(1.0, 0.0) for _ in range(4)]  # LFO1..LFO4
        self.sel = {"osc1": 0, "lfo1": 0, "lfo2": 0, "lfo3": 0, "lfo4": 0}

    def key(self, k):
        o, l1, l2, l3, l4 = self.osc1, *self.lfo
        if k == "a":
            self.note += 1
        elif k == "q":
            self.note -= 1
        for key, name in (("+", "osc1"), ("7", "lfo1"), ("8", "lfo2"), ("9", "lfo3"), ("4", "lfo4")):
            if k == key:
                self.sel[name] += 1
        for name, osc in (("osc1", o), ("lfo1", l1), ("lfo2", l2), ("lfo3", l3), ("lfo4", l4)):
            if self.sel[name] > 5:
                self.sel[name] = 1
            if 1 <= self.sel[name] <= 5:
                osc.type = self.sel[name]
        steps = {"z": (o, "ampl", 0.01), "s": (o, "ampl", -0.01),
                 "e": (l1, "freq", 0.5), "d": (l1, "freq", -0.5),
                 "r": (l1, "ampl", 0.01), "f": (l1, "ampl", -0.01),
                 "t": (l2, "freq", 0.1), "g": (l2, "freq", -0.1),
                 "y": (l2, "ampl", 0.01), "h": (l2, "ampl", -0.01),
                 "u": (l3, "freq", 1.0), "j": (l3, "freq", -1.0),
                 "i": (l3, "ampl", 0.01), "k": (l3, "ampl", -0.01),
                 "o": (l4, "freq", 1.0), "l": (l4, "freq", -1.0),
                 "p": (l4, "ampl", 0.01), "m": (l4, "ampl", -0.01)}
        if k in steps:
            osc, field, step = steps[k]
            setattr(osc, field, f32(getattr(osc, field) + step))
        for osc in (o, *self.lfo):
            for field in ("ampl", "freq"):
                if not getattr(osc, field) > 0.0001:
                    setattr(osc, field, 0.0)


def modulates(lfo):
    return lfo.aampl != 0.0 and lfo.afreq != 0.0


def picture(settings):
    """The window's RGB bytes for one scope pass over black."""
    pixels = bytearray(WIDTH * HEIGHT * 3)
    osc1 = Osc(settings.osc1.ampl, note_frequency(settings.note), settings.osc1.type)
    lfos = [Osc(l.ampl, l.freq, l.type) for l in settings.lfo]

    def plot(column, row_value, rgb):
        if 1.0 <= row_value < 800.0:  # truncates to a row in 1..799
            i = (int(row_value) * WIDTH + column) * 3
            pixels[i:i + 3] = rgb

    red, green, blue = b"\xff\x00\x00", b"\x00\xff\x00", b"\x00\x00\xff"
    white, grey, magenta = b"\xff\xff\xff", b"\xf0\xf0\xf0", b"\xff\x00\xff"
    x = 0.0
    while x < 640.0:
        o = [0.0] * 4
        for i in (3, 2, 1, 0):
            lfos[i].copy_knobs()
            lfos[i].step()
            o[i] = lfos[i].out
        osc1.copy_knobs()
        if modulates(lfos[0]):
            osc1.aampl = f32(o[0] * osc1.aampl + osc1.aampl)
        if modulates(lfos[1]):
            osc1.afreq = f32(o[1] * osc1.afreq + osc1.afreq)
        if modulates(lfos[2]):
            osc1.aphase = f32(o[2] * osc1.aphase + osc1.aphase)
        if modulates(lfos[3]):
            osc1.afreq = f32(o[3] * osc1.afreq + osc1.afreq)
        osc1.step()
        v = f32(osc1.out * 10000.0)
        column = int(x)
        plot(column, 120.0 + 100.0 * o[3], red)
        plot(column, 120.0 + 100.0 * o[2], red)
        plot(column, 120.0 + 100.0 * o[1], green)
        plot(column, 120.0 + 100.0 * o[0], blue)
        plot(column, 120.0 + v / 200.0, white)
        plot(column, 240.0 + osc1.aampl / 200.0, grey)
        plot(column, 120.0, magenta)
        plot(column, 450.0 + v / 300.0, white)
        x = f32(x + 0.05)
    return bytes(pixels)


# --- The driver: the program under its own Xvfb, window captures. -----------------------

def capture(display, window, target="rgb:-"):
    """The window's pixels as RGB bytes (or written to `target`), through ImageMagick."""
    shot = subprocess.run(["import", "-window", window, "-depth", "8", target],
                          capture_output=True, env=dict(os.environ, DISPLAY=display))
    return shot.stdout if shot.returncode == 0 else b""


def first_difference(expected, actual):
    if len(actual) != len(expected):
        return f"the capture has {len(actual)} bytes, not {len(expected)}"
    count, first = 0, None
    for i in range(0, len(expected), 3):
        if expected[i:i + 3] != actual[i:i + 3]:
            count += 1
            if first is None:
                first = i
    if count == 0:
        return None
    p = first // 3
    return (f"{count} pixels differ; first at column {p % WIDTH} row {p // WIDTH}: expected "
            f"#{expected[first:first + 3].hex()}, got #{actual[first:first + 3].hex()}")


def wait_for_picture(display, window, expected, what, timeout=20):
    """Captures until the window shows `expected`. A picture torn by a key landing mid-pass is
    followed by a whole one: a torn pass never stands for the next."""
    deadline = time.monotonic() + timeout
    difference = "no capture"
    while time.monotonic() < deadline:
        difference = first_difference(expected, capture(display, window))
        if difference is None:
            return
        time.sleep(0.2)
    raise Failure(f"{what}: the window never showed the expected picture; last capture: {difference}")


# The first note of a run is the random one of the start-up event: 41 % 10 + 53.
FIRST_NOTE = 54

STAGES = [
    # (what, console keys)
    ("start settings", ""),
    # LFO1 a 1 Hz ramp on the amplitude, LFO2 a 0.1 Hz sine on the frequency, LFO3 a 1 Hz
    # shifted ramp on the phase.
    ("after e e t 7 7 u 9 9 9", "eet77u999"),
    # LFO1 back to a sine, now at 3 Hz; LFO3 back to a sine and stopped; LFO2 at 0.5 Hz; LFO4 a
    # 2 Hz pulse; one note up.
    ("after 7 7 7 7 e e e e 9 9 9 j t t t t o o 4 4 4 4 a", "7777eeee999jttttoo4444a"),
]


def steady_capture(display, window, timeout=20):
    """A capture that the next one, a little later, repeats: the picture of settled settings
    (every block redraws it)."""
    deadline = time.monotonic() + timeout
    last = capture(display, window)
    while time.monotonic() < deadline:
        time.sleep(0.4)
        now = capture(display, window)
        if now and now == last:
            return now
        last = now
    raise Failure("the window never settled")


def cover_and_uncover(display):
    """Maps another window over the whole screen, lets it draw, then takes it away: the X
    server asks the program for the uncovered pixels (Xvfb keeps no backing store)."""
    env = dict(os.environ, DISPLAY=display)
    cover = subprocess.Popen(["xlogo", "-geometry", "1024x900+0+0"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "xlogo"],
                       env=env, capture_output=True, timeout=20, check=True)
        time.sleep(0.5)
    finally:
        cover.kill()
        cover.wait()


def resize_and_restore(display, window):
    """Shrinks the window from outside and gives it its size back: its pixels are lost."""
    env = dict(os.environ, DISPLAY=display)
    for size in (("320", "200"), (str(WIDTH), str(HEIGHT))):
        subprocess.run(["xdotool", "windowsize", window, *size], env=env, check=True)
        time.sleep(0.2)


def test(binary):
    server = XServer()
    program = Program(binary, server.display)
    try:
        choose_silent_output(program)  # NoSound: the stream runs on a clock, silently
        expect_start(program)  # the first random note is set
        window = window_of(program, server.display)

        settings = Settings(FIRST_NOTE)
        for what, keys in STAGES:
            for k in keys:
                settings.key(k)
                program.type(k)
                program.expect(r"VCA \[[^\n]*\] \n")  # the key's status block ends
            wait_for_picture(server.display, window, picture(settings), what)
            print(f"ok: {what}")

        # The settings stay, so the program draws no new picture; the window system's request
        # for the lost pixels must be answered with the last one.
        cover_and_uncover(server.display)
        wait_for_picture(server.display, window, picture(settings), "uncovered", timeout=5)
        print("ok: uncovered")
        resize_and_restore(server.display, window)
        wait_for_picture(server.display, window, picture(settings), "resized and restored", timeout=5)
        print("ok: resized and restored")

        screenshot = os.environ.get("SCOPESYNTH_SCREENSHOT")
        if screenshot:
            capture(server.display, window, "png:" + screenshot)
            if not os.path.exists(screenshot):
                raise Failure(f"the screenshot {screenshot} could not be written")
            print(f"saved {screenshot}")

        program.type(".")
        status = program.wait()
        if status != 0:
            raise Failure(f"the program ended with status {status} after '.'")
    finally:
        program.close()
        server.close()


if __name__ == "__main__":
    run(test)
