#!/usr/bin/env python3
"""The sound output comes back: the private server (tests/e2e/sound_servers.py) is either
paused (SIGSTOP, then SIGCONT: as a loaded machine or a debugger does) for 1.5 s ("pause") or
5 s ("long-pause"), or killed and started again a second later ("restart"), while the program
plays through it, chosen in its dialog as a user would; the other core is kept busy all the
while. The server is PulseAudio (or PipeWire's pulse server), or JACK played through directly
(--jack, recorded by jack_tap, beside RECORDING_CHECK, which is started again with a restarted
server).

Then:
- standard error holds the program's own lines only, no chatter: for a restart two, one when
  the output was lost, one ("scopesynth: the sound output 'DEVICE' is back") when it plays
  again (how soon, 2 s aimed at, is printed); for a pause none at all, since a device that
  stops asking and asks again plays on (see EXPECTED_LINES);
- '.' ends the program with status 0 within its bound;
- the program's sound reaches the server again within 5 s of the server's return (a lost
  output is tried again about once a second), and from there on every frame is the engine's
  render (recording_check); after a restart the frames rendered while the output was away
  are lost, not played late; after a pause none of the program's is lost (but the few the
  server drops from its own buffer as it stops); the sound lasts until the end.

Usage: sound_server_return_e2e.py SCOPESYNTH RECORDING_CHECK pause|long-pause|restart
           [SERVER] [OPTION...]
SERVER is pulseaudio (the default) or jack-direct; the OPTIONs go to the program (say,
--low-latency). Exits with 77 (CTest's skip) when the server cannot run here, except under CI
(CI set).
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
from sound_servers import (RATE, SERVERS, JackServer, check_recording,  # noqa: E402
                           recorder_slipped, run_server_test, silent_runs, wait_until)

PAUSE_SECONDS = {"pause": 1.5, "long-pause": 5.0, "restart": 0.0}
RESTART_AFTER = 1.0  # seconds between the kill and the new server
# Seconds from the server's return to the program's sound in the monitor: a lost output is
# tried again about once a second, so a few tries' worth, for a loaded machine.
BACK_WITHIN = 5.0
# Seconds from the server's return to the 'back' line after a restart that the design aims at:
# the next try of the output (about a second), its opening and its half second on trial.
# Printed when missed, never failed: a loaded machine delays it.
LINE_WITHIN = 2.0
# The frames a pause may cost where the server stops: what it was mixing from the stream's
# buffer when stopped (106 to 351 frames measured through PulseAudio), never the program's
# sound of the pause.
PAUSE_LOSS = 2048
# Seconds from '.' to the end of the process: the device is closed, which takes a moment; a
# sanitizer build runs every thread several times slower, its exit included.
QUIT_BOUND = 5.0 * (3 if os.environ.get("SCOPESYNTH_SANITIZE") else 1)


def lost_line(device):
    return (r"scopesynth: the sound output '%s' stopped \([^)\n]*\); going on without sound\n"
            % re.escape(device))


def back_line(device):
    return "scopesynth: the sound output '%s' is back\n" % device


# What standard error holds after the server's return, by server and way: the loss and return
# lines, or nothing. A paused server is a pause, not a loss: the program plays on when the
# server asks again.
EXPECTED_LINES = {
    ("pulseaudio", "pause"): "none",
    ("pulseaudio", "long-pause"): "none",
    ("pulseaudio", "restart"): "lost and back",
    ("jack-direct", "pause"): "none",
    ("jack-direct", "long-pause"): "none",
    ("jack-direct", "restart"): "lost and back",
}


def first_sound_after(path, frame):
    """The first frame from `frame` on that is not silent, or None."""
    with open(path, "rb") as f:
        data = f.read()
    for k in range(frame, len(data) // 4):
        if data[4 * k:4 * k + 4] != b"\0\0\0\0":
            return k
    return None


def come_back(binary, checker, how, server_name, args):
    expected = EXPECTED_LINES[(server_name, how)]
    if server_name == "jack-direct":
        # As a JACK user's server runs, where the system grants it: real-time cycles.
        JackServer.realtime = JackServer.realtime_granted()
    with SERVERS[server_name]() as server:
        if how == "restart" and not hasattr(server, "restart"):
            raise Failure("this server cannot be restarted by the test")
        if server_name.startswith("jack"):
            server.record_with(os.path.join(os.path.dirname(checker), "jack_tap"))
        lost, back = lost_line(server.driver), back_line(server.driver)
        run = PacedRun(binary, server, None, args)
        try:
            run.busy_other_core()
            time.sleep(1.0)
            before = run.recorder.frames()
            process = server.server_process()
            if how != "restart":
                process.send_signal(signal.SIGSTOP)
                time.sleep(PAUSE_SECONDS[how])
                process.send_signal(signal.SIGCONT)
                back_at = time.monotonic()
                recorder = run.recorder
            else:
                server.kill()
                time.sleep(RESTART_AFTER)
                run.recorder.end()  # ended with its server
                with run.recorder.lock:
                    heard_before = bytes(run.recorder.data)
                slips_before = run.recorder.out_of_step()
                server.restart()
                back_at = time.monotonic()
                recorder = run.recorder = server.recorder()
            if expected == "none":
                line_after = None
                time.sleep(BACK_WITHIN)  # time enough for a line, and sound after the return
            else:
                wait_until(lambda: back in run.program.error_text(), "the line saying the output "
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
            # Where a JACK recorder ran a cycle late (frames skipped or repeated in the recording
            # that the program played in order), in the file's frames.
            slips = recorder.out_of_step()
            if how == "restart":
                # One recording of both servers' monitors, silence between them.
                with open(path, "rb") as f:
                    after = f.read()
                with open(path, "wb") as f:
                    f.write(heard_before + b"\0" * 4 * 4096 + after)
                offset = len(heard_before) // 4 + 4096
                slips = slips_before + [slip + offset for slip in slips]
            # After a restart the frames rendered while the output was away are lost: up to the
            # time away plus the return, all told. A pause loses none (see PAUSE_LOSS).
            lost_frames = int((RESTART_AFTER + BACK_WITHIN + 2) * RATE) + 8 * RATE \
                if how == "restart" else None
            report = check_recording(checker, path, notes, ahead=4, max_lost=lost_frames)
            # The frames the recording held half a second before '.': the program's sound must
            # go on past them.
            settled = recorder.frames_by(typed - 0.5) + offset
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

    print("'%s' of %s: standard error %r%s" % (
        how, server_name, program_errors, "" if line_after is None else
        "; the 'back' line %.2f s after the server's return" % line_after))
    print("recording: start %s, dropouts %r, end %s, %d frames matched; silences %r"
          % (report["start"], report["dropouts"], report["end"], report["matched"], silences))
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    if took > QUIT_BOUND + 1.5:  # finish() waits for the recording too
        raise Failure("'.' took %.1f s" % took)
    if report["status"] != 0:
        if report["lost"] is None or not recorder_slipped(report["lost"], 0, slips):
            raise Failure("the recording is not the engine's render after the return: %s"
                          % report["errors"])
        print("the check lost its place at frame %d, where the recorder ran out of step"
              % report["lost"])
    if sound_again is None:
        raise Failure("no sound after the return")
    if report["end"] is None or report["end"] <= settled:
        raise Failure("the program's sound ends at frame %s, before frame %d, where the "
                      "recording was half a second before '.'" % (report["end"], settled))
    again = recorder.time_of(sound_again - offset) - back_at
    print("the program's sound in the monitor %.2f s after the server's return" % again)
    if again > BACK_WITHIN:
        raise Failure("the sound came back %.2f s after the server (bound %.1f s)"
                      % (again, BACK_WITHIN))
    if how != "restart":
        skipped = [d for d in report["dropouts"]
                   if (d[2] is None or d[2] > PAUSE_LOSS) and not recorder_slipped(d[0], d[1], slips)]
        if skipped:
            raise Failure("a pause lost frames of the program's sound: dropouts %r" % skipped)
    if line_after is not None and line_after > LINE_WITHIN:
        # How soon depends on the machine's load as much as on the program: said, not judged
        # (the sound's return is judged against BACK_WITHIN above).
        print("note: the 'back' line came %.2f s after the server, past the %.1f s aimed at"
              % (line_after, LINE_WITHIN))
    # Last, so that a run that fails here has shown all else it judged.
    if expected == "none" and program_errors:
        raise Failure("standard error should be empty after a pause: %r" % program_errors)
    if expected != "none" and not re.fullmatch(lost + re.escape(back), program_errors):
        raise Failure("standard error should be the loss line, then the 'back' line: %r"
                      % program_errors)


def main():
    binary, checker, how = sys.argv[1], sys.argv[2], sys.argv[3]
    rest = sys.argv[4:]
    server_name = "pulseaudio"
    if rest and not rest[0].startswith("-"):
        server_name, rest = rest[0], rest[1:]
    run_server_test("a %s server" % server_name,
                    lambda: come_back(binary, checker, how, server_name, rest))


if __name__ == "__main__":
    main()
