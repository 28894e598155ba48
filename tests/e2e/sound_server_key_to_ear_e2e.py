#!/usr/bin/env python3
"""Key-to-ear through a paced pulse server (PulseAudio, or PipeWire's pulse server where that is
the one installed, with its default latency), or a JACK server played through directly
(--jack, recorded in JACK's cycle by jack_tap), as a player meets it: the console key 'n' (note
70, 880 Hz) pressed several times, each after 'q' took the note away. The sink's monitor is
recorded; recording_check follows the recording frame by frame, so every frame is the engine's
render of the notes, and the first frame of a pure 880 Hz sine after each press (note 70 with
OSC2's 880 Hz) is found in it. The key's send time and the recording's frames are on the same
clock (the frames by the times they were read from the monitor).

Each press must be heard, and soon enough for the mode: the bounds are generous, for a loaded
machine (the figures themselves come from scripts/sound-figures latency).
- default mode: a key waits for the next 8192-frame block (186 ms) to be rendered, then for
  the margin and the device buffer: every press within 1 s, the mean within 500 ms;
- --low-latency: every press within 300 ms, the mean within 150 ms.

Usage: sound_server_key_to_ear_e2e.py SCOPESYNTH RECORDING_CHECK [jack] [--low-latency]
Exits with 77 (CTest's skip) when the server cannot run here, except under CI (CI set).
"""

import os
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paced_play import PacedRun, key_to_ear  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import JackDirectServer, PulseServer, run_server_test  # noqa: E402

PRESSES = 8
# (each press, the mean) in seconds, per mode.
BOUNDS = {"default": (1.0, 0.5), "low-latency": (0.3, 0.15)}


def start_server(jack, checker):
    if not jack:
        return PulseServer()
    server = JackDirectServer()
    server.record_with(os.path.join(os.path.dirname(checker), "jack_tap"))
    return server


def measure(binary, checker, args):
    jack = args[:1] == ["jack"]
    args = args[1:] if jack else args
    mode = "low-latency" if "--low-latency" in args else "default"
    with start_server(jack, checker) as server:
        run = PacedRun(binary, server, args=args)
        try:
            delays, report = key_to_ear(run, checker, PRESSES)
            errors = run.program.error_text()
        finally:
            run.close()
    ms = [d * 1000 for d in delays]
    print("%s, %s mode, key-to-ear of %d presses (ms): %s; mean %.1f, max %.1f; silences in the "
          "recording: %d" % ("JACK (--jack)" if jack else "pulse server", mode, len(ms),
                             " ".join("%.0f" % m for m in ms), statistics.mean(ms), max(ms),
                             len(report["dropouts"])))
    if errors:
        raise Failure("standard error: %r" % errors[:2000])
    if report["status"] != 0:
        raise Failure("the recording is not the render of the notes: %s" % report["errors"])
    if len(delays) != PRESSES:
        raise Failure("the onsets of %d of %d presses found" % (len(delays), PRESSES))
    each, mean = BOUNDS[mode]
    if min(delays) <= 0:
        raise Failure("a press heard before it was sent: the clocks disagree (%r)" % ms)
    if max(delays) > each or statistics.mean(delays) > mean:
        raise Failure("key-to-ear beyond the %s mode's bounds (each %.0f ms, mean %.0f ms): %r"
                      % (mode, each * 1000, mean * 1000, ms))


def main():
    run_server_test("a JACK server" if sys.argv[3:4] == ["jack"] else "a pulse server",
                    lambda: measure(sys.argv[1], sys.argv[2], sys.argv[3:]))


if __name__ == "__main__":
    main()
