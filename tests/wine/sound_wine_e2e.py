#!/usr/bin/env python3
"""The Windows program's sound under Wine, recorded from a PulseAudio null sink:
  - "2" then "1" (Windows Multimedia Waveout, the first driver): the recording equals, frame
    for frame, what the Linux build renders for the same notes (58, then the start-up random
    note 54 from some frame on), checked by the Linux build's render_match;
  - "1" then "1" (Direct Sound, the first driver): it plays. Wine's DirectSound mixes in
    floating point, so the samples are not compared; the recording must be about as long as
    the time played and carry the two tones the start settings play: OSC2's fixed 880 Hz and
    note 54's 349.2 Hz.
Where the stream was late on a loaded machine, the sound server fills the gap with silence:
such gaps are counted and left out (the program's own sound never rests at zero), and the
frames on either side must join up exactly.

Usage: sound_wine_e2e.py ZIP win32|win64
"""

import math
import os
import struct
import sys
import time

sys.dont_write_bytecode = True
from wine_harness import (HELP, Failure, Session, check_render, choose_output,  # noqa: E402
                          run)

PLAY_SECONDS = 3.0
RATE = 44100


def play(session, type_key, recording):
    """Starts the program on an output, plays for a while after the first note, quits; the
    name of the chosen driver."""
    session.pulse.pipe.record(recording)
    program = session.start()
    heading, drivers = choose_output(program, type_key, "1")
    program.expect(HELP.replace("[", r"\[").replace("]", r"\]").replace("+", r"\+")
                   .replace("(", r"\(").replace(")", r"\)") + r"MIAM\nUNTRIG\n")
    time.sleep(PLAY_SECONDS)
    program.type(".")
    status = program.wait()
    session.pulse.pipe.stop()
    if status != 0:
        raise Failure("%s: '.' ended the program with status %d" % (heading, status))
    return heading, drivers.split("\n")[0]


def sound_frames(path):
    """The left channel of the recording without the silence before and after the program's
    sound."""
    with open(path, "rb") as f:
        data = f.read()
    left = [s[0] for s in struct.iter_unpack("<hh", data[:len(data) // 4 * 4])]
    first = next((i for i, s in enumerate(left) if s != 0), len(left))
    last = max((i for i, s in enumerate(left) if s != 0), default=first - 1)
    return left[first:last + 1]


def without_gaps(samples, gap=16):
    """`samples` without the runs of at least `gap` zeros (the server's fill of an underrun;
    the mix of two tones crosses zero, never rests there), and how many there were."""
    kept, gaps, i = [], 0, 0
    while i < len(samples):
        j = i
        while j < len(samples) and samples[j] == 0:
            j += 1
        if j - i >= gap:
            gaps += 1
        else:
            kept.extend(samples[i:j])
        if j < len(samples):
            kept.append(samples[j])
        i = j + 1
    return kept, gaps


def tone_level(samples, freq_hz):
    """The amplitude of one frequency in `samples` (a single-bin Fourier sum)."""
    re_sum = im_sum = 0.0
    step = 2.0 * math.pi * freq_hz / RATE
    for n, s in enumerate(samples):
        re_sum += s * math.cos(step * n)
        im_sum += s * math.sin(step * n)
    return 2.0 * math.hypot(re_sum, im_sum) / len(samples)


def waveout(session, arch):
    recording = os.path.join(session.dir, "waveout.raw")
    heading, driver = play(session, "2", recording)
    if heading != "Windows Multimedia Waveout":
        raise Failure("2 chose %r" % heading)
    check_render(recording, "Waveout (%s)" % driver)
    print("ok: Waveout (%s) equals the Linux render" % driver)


def direct_sound(session):
    recording = os.path.join(session.dir, "directsound.raw")
    started = time.monotonic()
    heading, driver = play(session, "1", recording)
    elapsed = time.monotonic() - started
    if heading != "Direct Sound":
        raise Failure("1 chose %r" % heading)
    left, gaps = without_gaps(sound_frames(recording))
    seconds = len(left) / RATE
    # From the first note to the quit: at least the time waited, at most the whole run.
    if not PLAY_SECONDS * 0.9 <= seconds <= elapsed + 1.0:
        raise Failure("Direct Sound (%s): %.2f s of sound for %.1f s played"
                      % (driver, seconds, PLAY_SECONDS))
    # The last second: note 54 (349.2 Hz) and OSC2 (880 Hz), each at 10000; nothing at
    # note 58's 440 Hz once the first note has been replaced.
    tail = left[-RATE:]
    levels = {f: tone_level(tail, f) for f in (349.228, 880.0, 440.0)}
    if not (8000 < levels[349.228] < 12000 and 8000 < levels[880.0] < 12000
            and levels[440.0] < 500):
        raise Failure("Direct Sound (%s): tone levels %r" % (driver, levels))
    print("ok: Direct Sound (%s) plays %.2f s (%d gaps left out), levels %s"
          % (driver, seconds, gaps, {f: round(v) for f, v in levels.items()}))


def test(zip_path, arch):
    session = Session(zip_path, arch)
    try:
        waveout(session, arch)
        direct_sound(session)
    finally:
        session.close()


if __name__ == "__main__":
    run(test)
