#!/usr/bin/env python3
"""The sound output comes back: the private PulseAudio server (tests/e2e/sound_servers.py) is
either paused (SIGSTOP, then SIGCONT: as a loaded machine or a debugger does) for 1.5 s or 5 s,
or killed and started again a second later, while the program plays through it, chosen in its
dialog as a user would; the other core is kept busy all the while.

Then:
- a pause: standard error stays empty (a device that pauses is not lost), and the program
  plays on from where it stopped: every frame recorded is the engine's render, none lost but
  the few the server drops from its own buffer as it stops;
- a restart: standard error has exactly two lines, the program's own: one when the output was
  lost, one ("scopesynth: the sound output 'default' is back") when it plays again, within
  2 s of the server's return; no chatter; the frames rendered while the output was away are
  lost, not played late;
- either way the program's sound reaches the server's monitor again within 5 s of the server's
  return, and from there on every frame is the engine's render (recording_check);
- '.' ends the program with status 0 within its bound.

Usage: sound_server_return_e2e.py SCOPESYNTH RECORDING_CHECK pause-1.5|pause-5|restart [OPTION...]
The OPTIONs go to the program (say, --low-latency).
Exits with 77 (CTest's skip) when no pulse server can run here, except under CI (CI set).
"""

import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from paced_play import PacedRun, flood_notes  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import (RATE, PulseServer, check_recording, run_server_test,  # noqa: E402
                           silent_runs, wait_until)

RESTART_AFTER = 1.0  # seconds between the kill and the new server
# Seconds from the server's return to the program's sound in the monitor: a lost output is
# tried again about once a second, so a few tries' worth, for a loaded machine.
BACK_WITHIN = 5.0
# Seconds from the server's return to the 'back' line after a restart: the next try of the
# output, about a second, its opening and its half second on trial, with room for the load.
LINE_WITHIN = 2.0
# The frames a pause may cost where the server stops: what it was mixing from the stream's
# buffer when stopped (2.4 to 8 ms measured), never the program's sound of the pause.
PAUSE_LOSS = 2048
# Seconds from '.' to the end of the process: the device is closed, which takes a moment; a
# sanitizer build runs every thread several times slower, its exit included.
QUIT_BOUND = 5.0 * (3 if os.environ.get("SCOPESYNTH_SANITIZE") else 1)
LOST = r"scopesynth: the sound output 'default' stopped \([^)\n]*\); going on without sound\n"
BACK = "scopesynth: the sound output 'default' is back\n"


def first_sound_after(path, frame):
    """The first frame from `frame` on that is not silent, or None."""
    with open(path, "rb") as f:
        data = f.read()
    for k in range(frame, len(data) // 4):
        if data[4 * k:4 * k + 4] != b"\0\0\0\0":
            return k
    return None


def come_back(binary, checker, how, args):
    with PulseServer() as server:
        if how == "restart" and not hasattr(server, "restart"):
            raise Failure("this pulse server cannot be restarted by the test")
        run = PacedRun(binary, server, None, args)
        try:
            run.busy_other_core()
            time.sleep(1.0)
            before = run.recorder.frames()
            process = server.server_process()
            pause_seconds = float(how.split("-")[1]) if how.startswith("pause") else 0.0
            if pause_seconds:
                process.send_signal(signal.SIGSTOP)
                time.sleep(pause_seconds)
                process.send_signal(signal.SIGCONT)
                back_at = time.monotonic()
                recorder = run.recorder
            else:
                server.kill()
                time.sleep(RESTART_AFTER)
                run.recorder.end()  # ended with its server
                with run.recorder.lock:
                    heard_before = bytes(run.recorder.data)
                server.restart()
                back_at = time.monotonic()
                recorder = run.recorder = server.recorder()
            line_after = None
            if how == "restart":
                wait_until(lambda: BACK in run.program.error_text(), "the line saying the output "
                           "is back", timeout=10)
                line_after = time.monotonic() - back_at
            time.sleep(3.0)  # sound after the return
            program_errors = run.program.error_text()
            typed = time.monotonic()
            status = run.finish()
            took = time.monotonic() - typed
            notes = flood_notes(run.untrig_lines())
            path = run.recording
            offset = 0  # frames of the file before the recorder's own first frame
            if how == "restart":
                # One recording of both servers' monitors, silence between them.
                with open(path, "rb") as f:
                    after = f.read()
                with open(path, "wb") as f:
                    f.write(heard_before + b"\0" * 4 * 4096 + after)
                offset = len(heard_before) // 4 + 4096
            # After a restart the frames rendered while the output was away are lost: up to the
            # time away plus the return, all told. A pause loses none of the program's.
            lost = int((RESTART_AFTER + BACK_WITHIN + 2) * RATE) + 8 * RATE if how == "restart" \
                else None
            report = check_recording(checker, path, notes, ahead=4, max_lost=lost)
            silences = silent_runs(path)
            if how == "restart":
                # The new server's monitor was recorded from its start: the first sound in it.
                sound_again = first_sound_after(path, offset)
            else:
                # The sound after the gap of the loss: the longest silence from the loss on,
                # over a second long where a loaded machine's path adds short ones of its own.
                gaps = [(frames, frame + frames) for frame, frames in silences
                        if frame + frames > before]
                sound_again = first_sound_after(path, max(gaps)[1] if gaps else before)
        finally:
            run.close()

    print("'%s': standard error %r; the 'back' line %s after the server's return"
          % (how, program_errors, "-" if line_after is None else "%.2f s" % line_after))
    print("recording: start %s, dropouts %r, end %s, %d frames matched; silences %r"
          % (report["start"], report["dropouts"], report["end"], report["matched"], silences))
    if how == "restart":
        if not re.fullmatch(LOST + re.escape(BACK), program_errors):
            raise Failure("standard error should be the loss line, then the 'back' line: %r"
                          % program_errors)
        if line_after > LINE_WITHIN:
            raise Failure("the 'back' line came %.2f s after the server (bound %.1f s)"
                          % (line_after, LINE_WITHIN))
    else:
        if program_errors:
            raise Failure("a pause should print nothing: %r" % program_errors)
        skipped = [d for d in report["dropouts"] if d[2] is None or d[2] > PAUSE_LOSS]
        if skipped:
            raise Failure("a pause lost frames of the program's sound: dropouts %r" % skipped)
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    if took > QUIT_BOUND + 1.5:  # finish() waits for the recording too
        raise Failure("'.' took %.1f s" % took)
    if report["status"] != 0:
        raise Failure("the recording is not the engine's render after the return: %s"
                      % report["errors"])
    if sound_again is None:
        raise Failure("no sound after the return")
    again = recorder.time_of(sound_again - offset) - back_at
    print("the program's sound in the monitor %.2f s after the server's return" % again)
    if again > BACK_WITHIN:
        raise Failure("the sound came back %.2f s after the server (bound %.1f s)"
                      % (again, BACK_WITHIN))


def main():
    binary, checker, how = sys.argv[1], sys.argv[2], sys.argv[3]
    run_server_test("a pulse server", lambda: come_back(binary, checker, how, sys.argv[4:]))


if __name__ == "__main__":
    main()
