"""The program playing through a paced sound server, as a user plays it, with the server's
monitor recorded: used by sound_server_play_e2e.py and by scripts/sound-figures. With
SCOPESYNTH_KEEP_RECORDINGS=DIR the raw recordings (16-bit stereo, 44100 Hz) are kept there.

Not a test itself (its name does not end in _e2e.py).
"""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from program_harness import Failure, Program, XServer, expect_start, window_of
from sound_servers import (RATE, busy_core, check_recording, choose_device, random_notes,
                           silent_runs, wait_until)

# Window keys that play no note: a press does nothing, a release one random note (one
# "UNTRIG" line). Consecutive keys differ, so that no release reads as auto-repeat.
FLOOD_LETTERS = "adefghijklmopqrstuwy"
STATUS_END = "VCA ["


class PacedRun:
    """The program on `server` (a started PulseServer), its window on an X server of its own,
    the server's monitor recorded from before the program starts until after it ends. With a
    `control_player` (tests/sound_path_player.cpp), a control stream plays all the while
    through the same path into a sink of its own, also recorded. `args`: the program's
    command-line words (say, --low-latency)."""

    def __init__(self, binary, server, control_player=None, args=()):
        self.server = server
        self.x = XServer()
        self.recorder = server.recorder()
        self.program = None
        self.load = None
        self.gdb = None
        self.stats_from = None
        self.stream_stats = {}
        self.control = None
        self.control_recorder = None
        self.scratch = tempfile.mkdtemp(prefix="scopesynth-recording-")
        self.recording = os.path.join(self.scratch, "monitor.raw")
        self.control_recording = os.path.join(self.scratch, "control.raw")
        try:
            self.recorder.wait_flowing()
            if control_player is not None:
                self.control_recorder = server.recorder(server.control_sink)
                self.control_recorder.wait_flowing()
                self.control = subprocess.Popen([control_player], stdin=subprocess.PIPE,
                                                env=dict(os.environ, **server.control_env))
                wait_until(lambda: server.client_playing(server.control_sink),
                           "the control stream to play")
            self.program = Program(binary, display=self.x.display, env_changes=server.client_env,
                                   args=args)
            choose_device(self.program, server.driver)
            expect_start(self.program)
            self.window = window_of(self.program, self.x.display)
            wait_until(server.client_playing, "the program to play into the server")
            time.sleep(1.0)  # the stream's start, before any key
        except BaseException:
            self.close()
            raise

    def env(self):
        return dict(os.environ, DISPLAY=self.x.display)

    def busy_other_core(self):
        self.load = busy_core()

    def flood_window(self, seconds, delay_ms):
        """Types window keys (XTEST, the pointer over the window, as a keyboard does) for about
        `seconds`, xdotool waiting `delay_ms` between keystrokes. Returns the keys typed."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "320", "400"],
                       env=self.env(), check=True)
        typed = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            chunk = FLOOD_LETTERS * 5
            subprocess.run(["xdotool", "type", "--delay", str(delay_ms), chunk], env=self.env(),
                           check=True)
            typed += len(chunk)
        return typed

    def read_stream_stats_at_close(self):
        """Attaches gdb to the program, to print the stream's counters (sound_stream_stats) when
        the program closes the stream at '.'. Attaching stops the program for a moment: call it
        after what is measured; `stats_from` is then the moment from which silences are the
        attachment's. The counters are in `stream_stats` (a dict, empty when the build has none)
        after finish()."""
        self.stats_from = time.monotonic()
        self.gdb = subprocess.Popen(
            ["gdb", "-nx", "-batch", "-p", str(self.program.process.pid),
             "-ex", "set pagination off", "-ex", "set confirm off",
             "-ex", "handle all nostop noprint pass",
             "-ex", "break FSOUND_Stream_Close", "-ex", "continue",
             "-ex", "print sound_stream_stats(stream)", "-ex", "detach"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.gdb_output = []

        def read():
            for line in self.gdb.stdout:
                self.gdb_output.append(line)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        wait_until(lambda: any(line.startswith("Breakpoint 1 at") for line in self.gdb_output),
                   "gdb to attach", timeout=60)
        time.sleep(0.5)  # gdb's continue

    def _collect_stream_stats(self):
        self.stream_stats = {}
        if self.gdb is None:
            return
        try:
            self.gdb.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.gdb.kill()
            self.gdb.wait()
        text = "".join(self.gdb_output)
        printed = re.search(r"^\$1 = \{(.*?)\}$", text, re.M | re.S)
        if printed:
            for name, value in re.findall(r"(\w+) = (-?[\d.e+-]+)", printed.group(1)):
                self.stream_stats[name] = float(value) if "." in value or "e" in value else int(value)

    def untrig_lines(self):
        return self.program.text().count("UNTRIG\n")

    def finish(self):
        """'.', the exit status, then the recording ends; returns the status."""
        if self.load is not None:
            self.load.kill()
            self.load.wait()
            self.load = None
        self.program.type(".")
        status = self.program.wait()
        self._collect_stream_stats()
        time.sleep(0.5)  # the last frames through the server
        self.recorder.stop(self.recording)
        if self.control is not None:
            self.control.stdin.close()
            if self.control.wait(timeout=30) != 0:
                raise Failure("the control stream's player failed")
            time.sleep(0.5)
            self.control_recorder.stop(self.control_recording)
        return status

    def check(self, checker, notes, ahead=64):
        """recording_check's report, with the silent runs of the recording ("silences")."""
        report = check_recording(checker, self.recording, notes, ahead)
        report["silences"] = silent_runs(self.recording)
        return report

    def dropouts(self, silences):
        """The program's silences as (moment, seconds, the path's): a silence is the path's,
        not the program's, where the control stream had one at the same time (within 50 ms)."""
        control = []
        if self.control is not None:
            control = [(self.control_recorder.time_of(frame), frames / RATE)
                       for frame, frames in silent_runs(self.control_recording)]
        found = []
        for frame, frames in silences:
            moment, seconds = self.recorder.time_of(frame), frames / RATE
            if self.stats_from is not None and moment > self.stats_from:
                continue  # gdb's attachment stopped the program

            paths = any(c_moment < moment + seconds + 0.05 and moment < c_moment + c_seconds + 0.05
                        for c_moment, c_seconds in control)
            found.append((moment, seconds, paths))
        return found

    def close(self):
        if self.gdb is not None and self.gdb.poll() is None:
            self.gdb.kill()
            self.gdb.wait()
        if self.load is not None:
            self.load.kill()
            self.load.wait()
        if self.control is not None and self.control.poll() is None:
            self.control.kill()
            self.control.wait()
        if self.control_recorder is not None and self.control_recorder.process.poll() is None:
            self.control_recorder.process.kill()
            self.control_recorder.process.wait()
        if self.program is not None:
            self.program.close()
        if self.recorder.process.poll() is None:
            self.recorder.process.kill()
            self.recorder.process.wait()
        self.x.close()
        keep = os.environ.get("SCOPESYNTH_KEEP_RECORDINGS")
        if keep:  # a folder to keep the raw recordings in, for a closer look
            os.makedirs(keep, exist_ok=True)
            for name in os.listdir(self.scratch):
                shutil.copy(os.path.join(self.scratch, name), keep)
        for name in os.listdir(self.scratch):
            os.remove(os.path.join(self.scratch, name))
        os.rmdir(self.scratch)


def flood_notes(untrig_lines):
    """The notes of a run whose only notes are the start and window key releases: 58 until
    the first random note, then the random notes in order, one per "UNTRIG" line."""
    return [58] + random_notes(untrig_lines)


def key_to_ear(run, checker, presses=10, gap=0.6):
    """Latency of the console key 'n' (note 70), `presses` times, each after 'q' (note 69)
    took the note away: from the key typed to the first frame at 880 Hz reaching the monitor.
    Returns the latencies in seconds."""
    typed = []
    notes = [58, 54]
    for _ in range(presses):
        for key, note in (("q", None), ("n", 70)):
            time.sleep(gap)
            moment = time.monotonic()
            run.program.type(key)
            run.program.expect(r"VCA \[[^\n]*\] \n")
            if note is not None:
                typed.append(moment)
        notes += [69, 70]  # 'q' from 54 is 53 only the first time
    notes[2] = 53
    time.sleep(gap)  # the last note heard before the end
    status = run.finish()
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    report = run.check(checker, notes, ahead=4)
    if report["status"] != 0:
        raise Failure("the recording is not the render of the notes: %s" % report["errors"])
    onsets = [frame for frame, note in report["notes"] if note == 70]
    if len(onsets) != presses:
        raise Failure("%d onsets of note 70 found for %d presses: %r"
                      % (len(onsets), presses, report["notes"]))
    return [run.recorder.time_of(frame) - moment for frame, moment in zip(onsets, typed)], report


def seconds_of(frames):
    return frames / RATE
