"""The program playing through a paced sound server, as a user plays it, with the server's
monitor recorded: used by sound_server_play_e2e.py and by scripts/sound-figures. With
SCOPESYNTH_KEEP_RECORDINGS=DIR the raw recordings (16-bit stereo, 44100 Hz) are kept there.

Not a test itself (its name does not end in _e2e.py).
"""

import array
import math
import os
import shutil
import subprocess
import tempfile
import threading
import time

from program_harness import Failure, Program, XServer, expect_start, window_of
from sound_servers import (RATE, busy_core, check_recording, choose_device, random_notes,
                           recorder_slipped, silent_runs, wait_until)

# Window keys that play no note: a press does nothing, a release one random note (one
# "UNTRIG" line). Consecutive keys differ, so that no release reads as auto-repeat.
FLOOD_LETTERS = "adefghijklmopqrstuwy"
STATUS_END = "VCA ["


def device_buffer_seconds(args):
    """The device buffer the program asks for with `args`, by its sound layer's one rule:
    --latency MS where given; else the device's default low output latency or the mode's
    floor, 50 ms plainly and 15 ms with --low-latency, whichever is longer. Through ALSA's
    pulse and pipewire plugins PortAudio states 8.7 ms, so there the floor it is."""
    for at, arg in enumerate(args):
        if arg == "--latency" and at + 1 < len(args):
            return int(args[at + 1]) / 1000
        if arg.startswith("--latency="):
            return int(arg.partition("=")[2]) / 1000
    if any(arg.startswith("--low-latency") for arg in args):
        return 0.015
    return 0.050


class PacedRun:
    """The program on `server` (a started PulseServer, PipeWireServer, or a JackServer that
    records with jack_tap), its window on an X server of its own, the server's monitor recorded
    from before the program starts until after it ends; `args` are the program's arguments.
    With `control`, a control stream (see ControlStream) plays all the while through the same
    server into a sink of its own, also recorded: through the program's path, with the device
    buffer the program asks for in its mode."""

    def __init__(self, binary, server, control=False, args=()):
        self.server = server
        self.x = XServer()
        self.recorder = server.recorder()
        self.program = None
        self.load = None
        self.control = None
        self.control_recorder = None
        self.scratch = tempfile.mkdtemp(prefix="scopesynth-recording-")
        self.recording = os.path.join(self.scratch, "monitor.raw")
        self.control_recording = os.path.join(self.scratch, "control.raw")
        try:
            self.recorder.wait_flowing()
            if control:
                self.control_recorder = server.recorder(server.control_sink)
                self.control_recorder.wait_flowing()
                self.control = server.control_stream(device_buffer_seconds(args))
                wait_until(lambda: server.client_playing(server.control_sink),
                           "the control stream to play")
            self.program = Program(binary, display=self.x.display, env_changes=server.client_env,
                                   args=list(server.program_args) + list(args))
            choose_device(self.program, server.driver, server.driver_list)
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
        began = time.monotonic()
        deadline = began + seconds
        while time.monotonic() < deadline:
            chunk = FLOOD_LETTERS * 5
            subprocess.run(["xdotool", "type", "--delay", str(delay_ms), chunk], env=self.env(),
                           check=True)
            typed += len(chunk)
        self.flood_span = (began, time.monotonic())  # monotonic seconds
        # A moment of play after the last key, before anything ends the program: through a
        # short path (JACK played directly, a few milliseconds) its sound would otherwise end
        # in the cycle the flood ended in, and the recording could not show that it lasted.
        time.sleep(0.3)
        return typed

    def spans_flood(self, report):
        """Whether the program's sound in the recording (recording_check's `report`) reached it
        from before the flood began until after it ended, judged by the frames the recording
        had when each came (a server that loses time on a loaded machine, as JACK's dummy
        driver does, records fewer frames than the flood's seconds); and the frames that tell."""
        if report["start"] is None or not report["end"]:
            return False, "no sound of the program's recorded"
        began, ended = (self.recorder.frames_by(moment) for moment in self.flood_span)
        return (report["start"] < began and report["end"] > ended,
                "the program's sound recorded from frame %d to %d, the flood from %d to %d"
                % (report["start"], report["end"], began, ended))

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
        time.sleep(0.5)  # the last frames through the server
        self.recorder.stop(self.recording)
        if self.control is not None:
            if not self.control.end() and self.control.kept_until is None:
                # The whole sound was played (the player fails at its end only), so its
                # recording stands.
                print("the control stream's player ended with status %s: %r"
                      % (self.control.status, self.control.said()[-300:]))
            for moment, player_status, said in self.control.stops:
                print("the control stream's player stopped (status %s) %.1f s before the end; "
                      "it said: %r" % (player_status, time.monotonic() - moment, said[-300:]))
            if self.control.kept_until is not None:
                print("the control stream's player was left stopped after %d stops: its "
                      "recording counts up to its first stop; the end of the server's logs:\n%s"
                      % (len(self.control.stops), self.server.logs()))
            time.sleep(0.5)
            self.control_recorder.stop(self.control_recording)
        return status

    def check(self, checker, notes, ahead=None, timeout=600):
        """recording_check's report, with the silent runs of the recording ("silences").
        `ahead`: how many notes of the list a note step may pass over; by default any number
        (see check_in_order)."""
        if ahead is None:
            report = check_in_order(checker, self.recording, notes, timeout=timeout)
        else:
            report = check_recording(checker, self.recording, notes, ahead=ahead,
                                     timeout=timeout)
        report["silences"] = silent_runs(self.recording)
        return report

    def control_gaps(self):
        """The gaps in the control stream's recording, as (frame, frames): its silent runs,
        and its skips (frames 0), where a frame's left sample does not follow the one before
        (each frame holds its index: left = index % 30000 + 1)."""
        if self.control is None:
            return []
        gaps = silent_runs(self.control_recording)
        samples = array.array("h")
        with open(self.control_recording, "rb") as f:
            samples.frombytes(f.read())
        left = samples[0::2]
        right = samples[1::2]
        previous = None
        for frame in range(len(left)):
            if left[frame] == 0 and right[frame] == 0:
                previous = None  # silence: counted above
                continue
            if previous is not None and left[frame] != previous % 30000 + 1:
                gaps.append((frame, 0))
            previous = left[frame]
        if self.control.kept_until is not None:
            # A player left stopped: its silence from its first stop on (its sound still in
            # the server's buffer a moment) is none of the path's.
            until = self.control_recorder.frames_by(self.control.kept_until - 0.1)
            gaps = [gap for gap in gaps if gap[0] < until]
        return sorted(gaps)

    def first_sound(self):
        """When the program's first sound reached the recording (monotonic seconds)."""
        with open(self.recording, "rb") as f:
            data = f.read()
        frame = 0
        while 4 * frame + 4 <= len(data) and data[4 * frame:4 * frame + 4] == b"\0\0\0\0":
            frame += 1
        return self.recorder.time_of(frame)

    def recording_gaps(self, report):
        """The gaps in the program's recording as (frame, frames): its silences, and the skips
        recording_check found (frames lost with no silence in their place: 0 frames)."""
        gaps = list(report["silences"])
        gaps += [(frame, 0) for frame, silent, lost in report["dropouts"] if silent == 0]
        return sorted(gaps)

    def gaps(self, report):
        """The gaps in the program's recording as (moment, seconds, the path's): a gap is the
        path's, not the program's, where the control stream had one at the same time (within
        50 ms), or where the recorder itself ran out of step (see recorder_slipped)."""
        control = [(self.control_recorder.time_of(frame), frames / RATE)
                   for frame, frames in self.control_gaps()]
        slips = self.recorder.out_of_step()
        found = []
        for frame, frames in self.recording_gaps(report):
            moment, seconds = self.recorder.time_of(frame), frames / RATE
            paths = any(c_moment < moment + seconds + 0.05 and moment < c_moment + c_seconds + 0.05
                        for c_moment, c_seconds in control)
            found.append((moment, seconds, paths or recorder_slipped(frame, frames, slips)))
        return found

    def close(self):
        if self.load is not None:
            self.load.kill()
            self.load.wait()
        if self.control is not None:
            self.control.kill()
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


def check_in_order(checker, path, notes, timeout=600):
    """recording_check's report on the recording at `path`, the notes heard being any of the
    list in its order: a note step may pass over any number of notes. Rendered a whole block
    at a time, the program hears one note in 8192 frames while a flood types dozens, and the
    check, which follows the nearest note of the value heard, may lag behind the program's by
    as many again: a fixed reach (64 notes) failed runs that were exact."""
    return check_recording(checker, path, notes, ahead=len(notes), timeout=timeout)


def flood_notes(untrig_lines):
    """The notes of a run whose only notes are the start and window key releases: 58 until
    the first random note, then the random notes in order, one per "UNTRIG" line."""
    return [58] + random_notes(untrig_lines)


def key_to_ear(run, checker, presses=10, gap=0.6):
    """Latency of the console key 'n' (note 70), `presses` times, each after 'q' (note 69)
    took the note away: from the key typed to the first frame at 880 Hz reaching the monitor.
    Returns the latencies in seconds (one per press whose onset was found) and
    recording_check's report on the whole recording, whose status the caller judges."""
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
    onsets = pure_tone_onsets(run, typed, gap)
    if not onsets:
        raise Failure("no onset of note 70 found for %d presses" % presses)
    return [onset - moment for onset, moment in onsets], report


# Note 70 is 880 Hz, as OSC2 is: at the start settings the sound is then one pure sine,
# whose frames follow x[n+1] = 2 cos(w) x[n] - x[n-1] up to the 16-bit rounding. Note 69's
# 831 Hz beside OSC2's 880 Hz leaves a residual of up to about 18.
PURE_TONE_RADIANS = 2 * math.pi * 880 / RATE
PURE_TONE_RESIDUAL = 6
PURE_TONE_FRAMES = 400  # how long the residual must stay that small (9 ms)


def pure_tone_onsets(run, typed, gap):
    """For each press sent at a moment of `typed`, the moment the first frame of the pure
    880 Hz sine that followed it (within `gap` seconds) reached the recording, as (moment,
    press moment); presses whose onset is not in the recording (lost in a gap) are left out.
    Found in the recording itself, so a gap elsewhere does not hide the other onsets."""
    samples = array.array("h")
    with open(run.recording, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2]
    factor = 2 * math.cos(PURE_TONE_RADIANS)

    def frame_at(moment):
        """The first frame that reached the recording at `moment` or later."""
        low, high = 1, len(left) - 1
        while low < high:
            middle = (low + high) // 2
            if run.recorder.time_of(middle) < moment:
                low = middle + 1
            else:
                high = middle
        return low

    found = []
    for moment in typed:
        start, calm = None, 0
        for at in range(frame_at(moment), frame_at(moment + gap)):
            if left[at - 1] == 0 and left[at] == 0 and left[at + 1] == 0:
                continue  # silence: a gap neither starts nor ends a pure tone
            if abs(left[at + 1] - factor * left[at] + left[at - 1]) <= PURE_TONE_RESIDUAL:
                if start is None:
                    start, calm = at, 0
                calm += 1
                if calm >= PURE_TONE_FRAMES:
                    found.append((run.recorder.time_of(start), moment))
                    break
            else:
                start = None
    return found


def seconds_of(frames):
    return frames / RATE
