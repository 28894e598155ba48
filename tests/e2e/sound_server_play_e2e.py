#!/usr/bin/env python3
"""The program's sound through a paced server, played as a user plays: PulseAudio (or
PipeWire's pulse server) with a null sink, paced in real time like a sound card, the program
choosing it in its dialog through ALSA (or JACK's dummy driver, through ALSA's jack plugin).
For 20 s its window is flooded with key presses
(xdotool, the pointer over the window) while a process keeps the other core busy. The sink's
monitor is recorded throughout.

Then:
- every frame of the recording, from the program's first to its last, is the engine's own
  render of the notes the keys chose (recording_check follows it frame by frame), wherever the
  server got the program's sound. A gap in the recording (a silence, or frames skipped) is
  reported, not failed: on a loaded machine the server itself drops sound, and whose gap it
  was is measured by ear against a control stream by `scripts/sound-figures dropouts`, not
  judged here. The check may lose its place only after such a gap or where the recorder ran
  out of step;
- every key released in the window was seen (one "UNTRIG" line each, and one at the start);
- '.' ends the program with status 0, and nothing reached standard error.

Usage: sound_server_play_e2e.py SCOPESYNTH RECORDING_CHECK [SERVER [OPTION...]]
SERVER is pulseaudio (the default: PulseAudio, or PipeWire's pulse server), jack (through
ALSA's jack plugin, recorded by jack_tap, beside RECORDING_CHECK) or jack-direct (the same
server played through directly, --jack); the OPTIONs go to the program (say, --low-latency).
Exits with 77 (CTest's skip) when the server cannot run here, except under CI (CI set).
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from paced_play import PacedRun, flood_notes, seconds_of  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import SERVERS, JackServer, recorder_slipped, run_server_test  # noqa: E402

FLOOD_SECONDS = 20
FLOOD_DELAY_MS = 12  # between keystrokes (xdotool's own default): a fast auto-repeat


def play(binary, checker, server_name, args):
    if server_name == "jack-direct":
        # As a JACK user's server runs, where the system grants it: real-time cycles.
        JackServer.realtime = JackServer.realtime_granted()
    with SERVERS[server_name]() as server:
        if server_name.startswith("jack"):
            server.record_with(os.path.join(os.path.dirname(checker), "jack_tap"))
        run = PacedRun(binary, server, args=args)
        try:
            run.busy_other_core()
            typed = run.flood_window(FLOOD_SECONDS, FLOOD_DELAY_MS)
            status = run.finish()
            untrig = run.untrig_lines()
            report = run.check(checker, flood_notes(untrig))
            spanned, span = run.spans_flood(report)
            gaps = run.gaps(report)
            slips = run.recorder.out_of_step()
            errors = run.program.error_text()
        finally:
            run.close()

    played = seconds_of(report["end"] - report["start"]) if report["end"] else 0.0
    print("keys typed in the window: %d; UNTRIG lines: %d; notes heard: %d"
          % (typed, untrig, len(report["notes"])))
    print("recording: %.1f s of the program's sound, %d frames matched, %d frames of the "
          "start not played; silences (frame, frames): %r"
          % (played, report["matched"], report.get("start_lost", 0), report["silences"]))
    print("gaps in the recording (moment, ms; 0 ms: frames skipped; not judged here, see "
          "scripts/sound-figures dropouts): %r"
          % [(round(moment, 3), round(seconds * 1000, 1)) for moment, seconds, _ in gaps])
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    if errors:
        raise Failure("standard error: %r" % errors[:2000])
    if report["status"] != 0:
        # Frames lost in a gap can hide a note change from the check, and a recorder out of
        # step records what it should not; with neither, what was played is not the render.
        lost = report["lost"]
        after_gap = lost is not None and any(
            frame <= lost for frame, _ in run.recording_gaps(report))
        at_slip = lost is not None and recorder_slipped(lost, 0, slips)
        if not after_gap and not at_slip:
            raise Failure("the recording is not the engine's render of the notes: %s"
                          % report["errors"])
        print("the check lost its place at frame %s, %s" % (
            lost, "after a gap in the recording" if after_gap else
            "where the recorder ran out of step"))
    if not spanned:
        raise Failure("the program's sound (%.1f s recorded) does not span the %d s flood: %s"
                      % (played, FLOOD_SECONDS, span))
    if untrig != typed + 1:
        raise Failure("%d window keys released, but %d UNTRIG lines (one is the start's)"
                      % (typed, untrig))


def main():
    server = sys.argv[3] if len(sys.argv) > 3 else "pulseaudio"
    run_server_test("a %s server" % server,
                    lambda: play(sys.argv[1], sys.argv[2], server, sys.argv[4:]))


if __name__ == "__main__":
    main()
