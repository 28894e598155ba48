#!/usr/bin/env python3
"""The program's sound through a paced server, played as a user plays: PulseAudio (or
PipeWire's pulse server) with a null sink, paced in real time like a sound card, the program
choosing it in its dialog through ALSA. For 20 s its window is flooded with key presses
(xdotool, the pointer over the window) while a process keeps the other core busy. The sink's
monitor is recorded throughout.

Then:
- every frame of the recording, from the program's first to its last, is the engine's own
  render of the notes the keys chose (recording_check follows it frame by frame), with no
  dropout of the program's making: the program's counters (read by gdb as it closes the
  stream) show no device call that found its frames not rendered in time. A silence where the
  device itself asked late is the path's: a control stream plays all the while through the
  same path (tests/sound_path_player.cpp, a callback that costs nothing), and its silences show
  what the path drops on the machine. A build without the counters is judged by the control
  stream alone: a silence of the program's without one of the control's at the same moment;
- every key released in the window was seen (one "UNTRIG" line each, and one at the start);
- '.' ends the program with status 0, and nothing reached standard error.

Usage: sound_server_play_e2e.py SCOPESYNTH RECORDING_CHECK SOUND_PATH_PLAYER [SERVER [OPTION...]]
SERVER is pulseaudio (the default: PulseAudio, or PipeWire's pulse server) or jack; the
OPTIONs go to the program (say, --low-latency: the same checks hold for sub-blocks, the keys
found in the recording at the frames where they took effect).
Exits with 77 (CTest's skip) when no pulse server can run here, except under CI (CI set).
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paced_play import PacedRun, flood_notes, seconds_of  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import SERVERS, run_server_test  # noqa: E402

FLOOD_SECONDS = 20
FLOOD_DELAY_MS = 12  # between keystrokes (xdotool's own default): a fast auto-repeat


def play(binary, checker, control_player, server_name, args):
    with SERVERS[server_name]() as server:
        run = PacedRun(binary, server, control_player, args)
        try:
            run.busy_other_core()
            typed = run.flood_window(FLOOD_SECONDS, FLOOD_DELAY_MS)
            run.read_stream_stats_at_close()
            status = run.finish()
            untrig = run.untrig_lines()
            report = run.check(checker, flood_notes(untrig))
            dropouts = run.dropouts(report["silences"])
            errors = run.program.error_text()
            stats = run.stream_stats
        finally:
            run.close()

    played = seconds_of(report["end"] - report["start"]) if report["end"] else 0.0
    print("keys typed in the window: %d; UNTRIG lines: %d; notes heard: %d"
          % (typed, untrig, len(report["notes"])))
    print("recording: %.1f s of the program's sound, %d frames matched, %d frames of the "
          "start not played; silences (frame, frames): %r"
          % (played, report["matched"], report.get("start_lost", 0), report["silences"]))
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    if errors:
        raise Failure("standard error: %r" % errors[:2000])
    print("the stream's counters at close: %s" % (stats or "none in this build"))
    control = sum(1 for d in dropouts if d[2])
    print("silences: %d; at the same moment as one of the control stream's: %d; the control "
          "stream's own silences show what the path drops on this machine"
          % (len(dropouts), control))
    if stats:
        # The program's own making: a device call that found the next frames not rendered in
        # time. A device that asks late (PortAudio's underflow flag) is the path's, as the
        # control stream, which renders nothing, shows.
        if stats["underflows"] > 0:
            raise Failure("%d device calls found the program's frames not ready (%d frames of "
                          "silence); the least slack of a block: %.1f ms of the %.0f ms margin"
                          % (stats["underflows"], stats["underflow_frames"],
                             stats["least_slack_seconds"] * 1000,
                             stats["margin_seconds"] * 1000))
    else:
        own = [(round(moment, 3), round(seconds * 1000, 1))
               for moment, seconds, paths in dropouts if not paths]
        if own:
            raise Failure("%d dropouts without the control stream's at the same moment "
                          "(moment, ms): %r" % (len(own), own))
    if report["status"] != 0:
        # Frames lost in a dropout of the machine's can hide a note change from the check.
        if not dropouts:
            raise Failure("the recording is not the engine's render of the notes: %s"
                          % report["errors"])
        print("the check lost its place at frame %s, after a dropout of the machine's"
              % report["lost"])
    if played < FLOOD_SECONDS:
        raise Failure("only %.1f s of the program's sound recorded" % played)
    if untrig != typed + 1:
        raise Failure("%d window keys released, but %d UNTRIG lines (one is the start's)"
                      % (typed, untrig))


def main():
    server = sys.argv[4] if len(sys.argv) > 4 else "pulseaudio"
    run_server_test("a %s server" % server,
                    lambda: play(sys.argv[1], sys.argv[2], sys.argv[3], server, sys.argv[5:]))


if __name__ == "__main__":
    main()
