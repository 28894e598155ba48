#!/usr/bin/env python3
"""The Windows program's Waveout output under Wine into a device that runs ahead of real time:
Wine's ALSA driver plays into ALSA's default device, a `file` plugin over `null`, which takes
whatever it is given at once and writes it into a file. Wine's mixer hands it, at each of its
ticks, everything the program has queued, and fills a tick that finds less than its period
with silence; PortAudio's MME thread, finding every buffer played, repeats its latest buffer
into all of them. So the program must have its frames ready before the device asks, however
fast it asks.

"2" then "1" (Windows Multimedia Waveout, the first driver), in the plain mode and with
--low-latency: from its first sound on, the file holds the Linux build's render of the same
notes (58, then the start-up random note 54 from some frame on) frame for frame, in order, with
no silence between blocks, for at least 12 blocks of 8192 frames (checked by the Linux build's
render_match without --allow-gaps). The program is quit once the file is that long; should the
machine hold the program back for longer than the frames it has ready last while it quits,
Wine's silence after those 12 blocks is reported, not failed.

Wine chooses its audio driver from the prefix's registry (HKCU\\Software\\Wine\\Drivers,
"Audio"), where the other tests have PulseAudio: it is ALSA while this test runs (the Wine
tests run one at a time), and what it was afterwards.

Usage: waveout_file_wine_e2e.py ZIP win32|win64
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
from wine_harness import (TIMEOUT, WINE_RUN, Failure, Session, choose_output,  # noqa: E402
                          linux_build, run)

BLOCK_FRAMES = 8192
BLOCKS = 12
# The capture is long enough once it holds this many blocks' worth of bytes: the blocks checked,
# the silence before the first (a device buffer), and some to spare.
CAPTURE_BYTES = (BLOCKS + 4) * BLOCK_FRAMES * 4
DRIVERS_KEY = r"HKCU\Software\Wine\Drivers"


def audio_driver(arch):
    """The prefix's "Audio" value, None when it has none."""
    found = subprocess.run([WINE_RUN, arch, "reg", "query", DRIVERS_KEY, "/v", "Audio"],
                           capture_output=True, text=True)
    match = re.search(r"Audio\s+REG_SZ\s+(\S*)", found.stdout)
    return match.group(1) if match else None


def set_audio_driver(arch, value):
    command = ["reg", "add", DRIVERS_KEY, "/v", "Audio", "/d", value, "/f"]
    if value is None:
        command = ["reg", "delete", DRIVERS_KEY, "/v", "Audio", "/f"]
    subprocess.run([WINE_RUN, arch] + command, check=True, capture_output=True)


def file_device(folder, capture):
    """An ALSA configuration whose default device writes what it is given into `capture`; the
    variables that make a program read it."""
    conf = os.path.join(folder, "asound.conf")
    with open(conf, "w") as f:
        f.write('pcm.null {\n  type null\n}\n'
                'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n'
                % capture)
    return {"ALSA_CONFIG_PATH": conf}


def play_into_file(session, args):
    capture = os.path.join(session.dir, "waveout%s.raw" % "".join(args).replace("-", "_"))
    program = session.start(args, extra_env=file_device(session.dir, capture))
    heading, drivers = choose_output(program, "2", "1")
    if heading != "Windows Multimedia Waveout":
        raise Failure("2 chose %r" % heading)
    program.expect(r"MIAM\nUNTRIG\n")
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(capture) or os.path.getsize(capture) < CAPTURE_BYTES:
        if time.monotonic() > deadline or program.process.poll() is not None:
            raise Failure("%s: the device file holds %d bytes; stderr:\n%s"
                          % (" ".join(args) or "plain mode",
                             os.path.getsize(capture) if os.path.exists(capture) else 0,
                             program.error_text()))
        time.sleep(0.05)
    program.type(".")
    status = program.wait()
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    return capture, drivers.split("\n")[0]


def check_every_frame(capture, what):
    """The frames of the device file that equal the render in order from its first sound: at
    least BLOCKS blocks."""
    matcher = os.path.join(linux_build(), "tests", "render_match")
    result = subprocess.run([matcher, capture, "58", "54"], capture_output=True, text=True)
    print("%s: %s" % (what, result.stdout.strip().replace("\n", "; ")))
    whole = re.search(r"all (\d+) frames equal the render", result.stdout)
    part = re.search(r"frames 0 to (\d+) equal the render", result.stdout)
    if not whole and not part:
        raise Failure("%s: render_match: %s%s" % (what, result.stdout, result.stderr))
    frames = int(whole.group(1)) if whole else int(part.group(1)) + 1
    if frames < BLOCKS * BLOCK_FRAMES:
        raise Failure("%s: only the first %d frames are the render's, in order and without "
                      "silence; %d blocks are %d" % (what, frames, BLOCKS, BLOCKS * BLOCK_FRAMES))
    return frames


def test(zip_path, arch):
    session = Session(zip_path, arch)
    before = audio_driver(arch)
    try:
        set_audio_driver(arch, "alsa")
        for args in ((), ("--low-latency",)):
            started = time.monotonic()
            capture, driver = play_into_file(session, args)
            what = "Waveout (%s), %s" % (driver, " ".join(args) or "plain mode")
            frames = check_every_frame(capture, what)
            print("ok: %s: %d frames (%.1f blocks) in order from the first, %.1f s from start "
                  "to quit" % (what, frames, frames / BLOCK_FRAMES, time.monotonic() - started))
    finally:
        set_audio_driver(arch, before)
        session.close()


if __name__ == "__main__":
    run(test)
