#!/usr/bin/env python3
"""Playing through a JACK server directly (--jack) while the server runs in freewheel mode, as
a JACK user renders to a file: the server runs its cycles back to back, as fast as its clients
go, far ahead of real time. The program plays into a recorder of the test's own (jack_tap,
whose cycle waits for its writer in freewheel rather than drop frames), chosen in the dialog
after '1' was refused (JACK stays the output type). After a second of real-time play the
server freewheels until at least FREEWHEEL_BLOCKS more blocks are recorded, then plays in real
time again: there the console key 'n' is pressed a few times (each after 'q'), then '.'.

The recording must be the engine's render from the program's first frame to its last
(recording_check, frame by frame), with no silence between blocks and no frame lost or
repeated from the freewheel's start to its end (gaps in the real-time play around it, where a
loaded machine's server drops sound, are reported); at least 12 blocks of 8192 frames in all;
'.' ends the program with status 0 and nothing reaches standard error. Back in real time the
keys are heard about as soon as before the freewheel, not after a ring of the blocks rendered
ahead in it (20 blocks, 3.7 s): the mean key-to-ear within a bound several times the mode's
design (in a sanitizer build, whose slowdown no player meets, no keys are pressed: '.' half a
second after the freewheel).

Usage: sound_server_freewheel_e2e.py SCOPESYNTH RECORDING_CHECK [OPTION...]
The OPTIONs go to the program (say, --low-latency). Exits with 77 (CTest's skip) when JACK
cannot run here, except under CI (CI set).
"""

import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from paced_play import PacedRun, key_to_ear  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import (JackDirectServer, recorder_slipped, require,  # noqa: E402
                           run_server_test, silent_runs, wait_until)

BLOCK_FRAMES = 8192
FREEWHEEL_BLOCKS = 20
WANTED_BLOCKS = 12
PRESSES = 3
# Seconds: a key waits for at most one block (186 ms) plus the device's buffer and margin in
# the default mode, a few milliseconds of sub-blocks and margin in the low-latency mode.
MEAN_BOUND = {"default": 1.0, "low-latency": 0.5}


def freewheel(server, on):
    result = server.tool(["jack_freewheel", "yes" if on else "no"])
    if result.returncode != 0:
        raise Failure("jack_freewheel %s failed: %s" % ("yes" if on else "no", result.stderr))


def play(binary, checker, args):
    require("jack_freewheel")
    with JackDirectServer() as server:
        server.record_with(os.path.join(os.path.dirname(checker), "jack_tap"))
        run = PacedRun(binary, server, args=args)
        try:
            freewheel_start = run.recorder.frames()
            freewheel(server, True)
            try:
                wanted = freewheel_start + FREEWHEEL_BLOCKS * BLOCK_FRAMES
                wait_until(lambda: run.recorder.frames() >= wanted,
                           "%d blocks recorded in freewheel" % FREEWHEEL_BLOCKS, timeout=120)
            finally:
                freewheel(server, False)
                freewheel_end = run.recorder.frames_by(time.monotonic())
            if os.environ.get("SCOPESYNTH_SANITIZE"):
                # A sanitizer's slowdown is no player's: the keys' timing is left out.
                time.sleep(0.5)
                status = run.finish()
                if status != 0:
                    raise Failure("'.' ended the program with status %d" % status)
                delays, report = None, run.check(checker, [58, 54], ahead=4)
            else:
                delays, report = key_to_ear(run, checker, PRESSES)  # ends with '.'
            report["silences"] = silent_runs(run.recording)
            errors = run.program.error_text()
            recorder_errors = run.recorder.errors()
            # Where the recorder itself ran a cycle late, the recording is not what was played.
            slips = run.recorder.out_of_step()
            recorders = [gap for gap in report["silences"] + report["dropouts"]
                         if recorder_slipped(gap[0], gap[1], slips)]
        finally:
            run.close()
    print("recording: frames %s to %s; %d matched; silences (frame, frames): %r; dropouts: %r"
          % (report["start"], report["end"], report["matched"], report["silences"][:10],
             report["dropouts"][:10]))
    mode = "low-latency" if "--low-latency" in args else "default"
    if delays is not None:
        print("key-to-ear after the freewheel, %s mode (ms): %s"
              % (mode, " ".join("%.0f" % (d * 1000) for d in delays)))
    if errors:
        raise Failure("standard error: %r" % errors[:2000])
    if recorder_errors:
        raise Failure("the recorder: %r" % recorder_errors[:2000])
    if report["status"] != 0:
        raise Failure("the recording is not the engine's render: %s" % report["errors"])
    # Every frame while the server freewheels; the real-time play around it meets this
    # machine's load, whose gaps are figures (scripts/sound-figures dropouts), not faults.
    gaps = [gap for gap in report["silences"] + report["dropouts"] if gap not in recorders]
    inside = [gap for gap in gaps if freewheel_start <= gap[0] < freewheel_end]
    if recorders:
        print("gaps where the recorder ran a cycle late (not the program's): %r" % recorders)
    if len(inside) < len(gaps):
        print("gaps in the real-time play around the freewheel (frame %d to %d): %r"
              % (freewheel_start, freewheel_end, [g for g in gaps if g not in inside][:10]))
    if inside:
        raise Failure("gaps in the recording while the server freewheeled (frames %d to %d): %r"
                      % (freewheel_start, freewheel_end, inside[:10]))
    if report["start_lost"]:
        raise Failure("the first %d frames of the stream were not played" % report["start_lost"])
    if report["matched"] < WANTED_BLOCKS * BLOCK_FRAMES:
        raise Failure("only %d frames matched" % report["matched"])
    if delays is None:
        return
    if len(delays) != PRESSES:
        raise Failure("the onsets of %d of %d presses found" % (len(delays), PRESSES))
    if statistics.mean(delays) > MEAN_BOUND[mode]:
        raise Failure("keys heard %.0f ms late on average after the freewheel (bound %.0f ms)"
                      % (statistics.mean(delays) * 1000, MEAN_BOUND[mode] * 1000))


def main():
    run_server_test("a JACK server",
                    lambda: play(sys.argv[1], sys.argv[2], sys.argv[3:]))


if __name__ == "__main__":
    main()
