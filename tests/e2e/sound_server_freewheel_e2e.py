#!/usr/bin/env python3
"""Playing through a JACK server directly (--jack) while the server runs in freewheel mode, as
a JACK user renders to a file: the server runs its cycles back to back, as fast as its clients
go, far ahead of real time. The program plays into a recorder of the test's own (jack_tap,
whose cycle waits for its writer in freewheel rather than drop frames), chosen in the dialog
after '1' was refused (JACK stays the output type). After a second of real-time play the
server freewheels until at least FREEWHEEL_BLOCKS more blocks are recorded, then plays in real
time again until '.'.

The recording must be the engine's render from the program's first frame to its last
(recording_check, frame by frame): real time, freewheel and back, with no silence between
blocks and no frame lost or repeated; at least 12 blocks of 8192 frames in all; '.' ends the
program with status 0 and nothing reaches standard error.

Usage: sound_server_freewheel_e2e.py SCOPESYNTH RECORDING_CHECK [OPTION...]
The OPTIONs go to the program (say, --low-latency). Exits with 77 (CTest's skip) when JACK
cannot run here, except under CI (CI set).
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paced_play import PacedRun, flood_notes  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import JackServer, require, run_server_test, wait_until  # noqa: E402

BLOCK_FRAMES = 8192
FREEWHEEL_BLOCKS = 20
WANTED_BLOCKS = 12


def freewheel(server, on):
    result = server.tool(["jack_freewheel", "yes" if on else "no"])
    if result.returncode != 0:
        raise Failure("jack_freewheel %s failed: %s" % ("yes" if on else "no", result.stderr))


def play(binary, checker, args):
    require("jack_freewheel")
    with JackServer() as server:
        server.record_with(os.path.join(os.path.dirname(checker), "jack_tap"), direct=True)
        run = PacedRun(binary, server, args=args)
        try:
            start = run.recorder.frames()
            freewheel(server, True)
            try:
                wait_until(lambda: run.recorder.frames() >= start + FREEWHEEL_BLOCKS * BLOCK_FRAMES,
                           "%d blocks recorded in freewheel" % FREEWHEEL_BLOCKS, timeout=120)
            finally:
                freewheel(server, False)
            time.sleep(0.5)  # real time again
            status = run.finish()
            report = run.check(checker, flood_notes(run.untrig_lines()), ahead=4)
            errors = run.program.error_text()
        finally:
            run.close()
    print("recording: frames %s to %s; %d matched; silences (frame, frames): %r; dropouts: %r"
          % (report["start"], report["end"], report["matched"], report["silences"][:10],
             report["dropouts"][:10]))
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    if errors:
        raise Failure("standard error: %r" % errors[:2000])
    if report["status"] != 0:
        raise Failure("the recording is not the engine's render: %s" % report["errors"])
    if report["silences"] or report["dropouts"]:
        raise Failure("gaps in the recording: silences %r, dropouts %r"
                      % (report["silences"][:10], report["dropouts"][:10]))
    if report["start_lost"]:
        raise Failure("the first %d frames of the stream were not played" % report["start_lost"])
    if report["matched"] < WANTED_BLOCKS * BLOCK_FRAMES:
        raise Failure("only %d frames matched" % report["matched"])


def main():
    run_server_test("a JACK server",
                    lambda: play(sys.argv[1], sys.argv[2], sys.argv[3:]))


if __name__ == "__main__":
    main()
