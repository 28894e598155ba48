#!/usr/bin/env python3
"""A session recorded live and replayed: the program plays through a private PulseAudio (or
PipeWire's pulse) server's null sink with --record, while console keys change its settings and
window keys play notes (their releases drawing random notes); the sink's monitor is recorded.
Then --replay renders the session file to a WAV, and every frame the server got of the
program's sound equals the WAV's frame at the same place in the program's stream, from the
first frame the recording holds to its last: the recording is placed in the WAV by its first
frames, then followed frame by frame. A silence in the recording (the server's, or the
device's on a late block) is a gap: it is reported and the frames after it are placed again.

Usage: sound_server_session_e2e.py SCOPESYNTH [OPTION...]   (the OPTIONs go to the program)
Exits with 77 (CTest's skip) when the server cannot run here, except under CI (CI set).
"""

import array
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from paced_play import PacedRun  # noqa: E402
from program_harness import Failure  # noqa: E402
from sound_servers import SERVERS, run_server_test  # noqa: E402

# Frames that must agree to place the recording (or what follows a gap) in the WAV: a tenth
# of a second of a sound that never repeats itself that soon.
PLACE_FRAMES = 4410
# A run of this many zero frames is a gap: the program's sound never rests at zero (its
# 880 Hz tone is always mixed in).
GAP_FRAMES = 16


def frames_of(samples):
    return [(samples[i], samples[i + 1]) for i in range(0, len(samples) - 1, 2)]


def read_raw(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return frames_of(samples)


def read_wav(path):
    with wave.open(path) as w:
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return frames_of(samples)


def frame_index(wav):
    """Each frame value of the WAV, and the WAV frames that hold it, in order."""
    index = {}
    for i, frame in enumerate(wav):
        index.setdefault(frame, []).append(i)
    return index


def place(recording, at, wav, start, index):
    """Where in the WAV, from `start` on, the recording's PLACE_FRAMES frames from `at` are;
    None when nowhere. `index` is the WAV's frame_index."""
    want = recording[at:at + PLACE_FRAMES]
    for position in index.get(want[0], ()):
        if position >= start and wav[position:position + PLACE_FRAMES] == want:
            return position
    return None


# The frames after a gap that may be the server's rather than the program's: a sink that
# mixed ahead and rewinds as a late stream's frames come again, with its monitor having passed
# on what it mixed first. At most this many are passed over to place what follows; the frames
# from there on must be the WAV's, one by one.
GAP_EDGE_FRAMES = 4096


def place_after_gap(recording, run, end, wav, start, index):
    """(recording frame, WAV frame) where the frames after a gap ending at `run` are placed
    in the WAV from `start` on, passing over at most GAP_EDGE_FRAMES frames at its edge;
    None when nowhere."""
    for at in range(run, run + GAP_EDGE_FRAMES + 1):
        if end - at < PLACE_FRAMES:
            break
        position = place(recording, at, wav, start, index)
        if position is not None:
            return at, position
    return None


def first_gap(recording, start, stop):
    """The first frame of the first gap (GAP_FRAMES silent frames or more) in start..stop;
    None when there is none."""
    silent = (0, 0)
    run = 0
    for i in range(start, min(stop, len(recording))):
        run = run + 1 if recording[i] == silent else 0
        if run == GAP_FRAMES:
            return i - GAP_FRAMES + 1
    return None


def compare(recording, wav):
    """Follows the recording through the WAV. Returns (frames matched, gaps, error)."""
    silent = (0, 0)
    at = 0
    while at < len(recording) and recording[at] == silent:
        at += 1
    end = len(recording)
    while end > at and recording[end - 1] == silent:
        end -= 1
    recording = recording[:end]
    # A gap among the first frames (a loaded server's, as the program starts) leaves too few
    # frames before it to place: the recording is placed by the first frames after it, and
    # the frames before it are reported as passed over.
    passed_over = 0
    while True:
        if end - at < PLACE_FRAMES:
            return 0, [], "the recording holds %d frames of the program's sound" % (end - at)
        gap = first_gap(recording, at, at + PLACE_FRAMES)
        if gap is None:
            break
        passed_over += gap - at
        at = gap
        while at < end and recording[at] == silent:
            at += 1
    index = frame_index(wav)
    position = place(recording, at, wav, 0, index)
    if position is None:
        return 0, [], "the recording's first frames are nowhere in the WAV"
    matched, gaps = 0, []
    if passed_over:
        gaps.append((position, passed_over, None))
    while at < end:
        if position < len(wav) and recording[at] == wav[position]:
            matched += 1
            at += 1
            position += 1
            continue
        run = at
        while run < end and recording[run] == silent:
            run += 1
        if run - at < GAP_FRAMES and position < len(wav):
            return matched, gaps, ("recording frame %d is %r, the WAV's frame %d is %r"
                                   % (at, recording[at], position, wav[position]))
        if end - run < PLACE_FRAMES:  # too little after the gap to place: the recording's end
            gaps.append((position, run - at, None))
            break
        again = place_after_gap(recording, run, end, wav, position, index)
        if again is not None:
            run, again = again
        if again is None:
            earlier = place(recording, run, wav, 0, index)
            return matched, gaps, ("after the gap at recording frame %d (%d silent frames, "
                                   "WAV frame %d of %d), the %d frames left are nowhere further "
                                   "on in the WAV (their first frames are %s)"
                                   % (at, run - at, position, len(wav), end - run,
                                      "nowhere in it" if earlier is None
                                      else "at its frame %d" % earlier))
        gaps.append((position, run - at, again - position))
        at, position = run, again
    return matched, gaps, None


def play(binary, server_name, args):
    with SERVERS[server_name]() as server, tempfile.TemporaryDirectory() as folder:
        session = os.path.join(folder, "take.session")
        run = PacedRun(binary, server, args=["--record", session] + list(args))
        try:
            # Console keys: LFO1 at 1 Hz, LFO2 at 0.3 Hz with some depth, OSC1 a pulse; window
            # keys: notes and the random notes their releases draw.
            for keys in ("ee", "tttyyy", "+++"):
                run.program.type(keys)
                time.sleep(0.4)
            for key in "zxcv":
                subprocess.run(["xdotool", "key", "--window", run.window, key], env=run.env(),
                               check=True)
                time.sleep(0.3)
            time.sleep(0.5)
            status = run.finish()
            errors = run.program.error_text()
            with open(run.recording, "rb") as f:
                raw = f.read()
            with open(session) as f:
                text = f.read()
        finally:
            run.close()
        if status != 0:
            raise Failure("'.' ended the program with status %d" % status)
        if errors:
            raise Failure("standard error: %r" % errors[:2000])
        releases = text.count(" release ")
        if releases != 4:
            raise Failure("%d window key releases in the session, expected 4:\n%s"
                          % (releases, text))
        wav = os.path.join(folder, "take.wav")
        result = subprocess.run([binary, "--replay", session, "--wav", wav],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise Failure("replay: status %d: %s" % (result.returncode, result.stderr))
        recording_path = os.path.join(folder, "monitor.raw")
        with open(recording_path, "wb") as f:
            f.write(raw)
        matched, gaps, error = compare(read_raw(recording_path), read_wav(wav))
        print("session: %d events; recording: %d frames equal to the replay; gaps (WAV frame, "
              "frames passed over (silent, and at its edge), WAV frames skipped; a first gap: WAV "
              "frame, recording frames passed over before it, None): %r"
              % (sum(1 for line in text.splitlines() if line[:1].isdigit()), matched, gaps))
        if error:
            # The files stay for a look: the recording, the WAV and the session.
            kept = tempfile.mkdtemp(prefix="scopesynth-session-failure-")
            for name in ("monitor.raw", "take.wav", "take.session"):
                shutil.copy(os.path.join(folder, name), kept)
            raise Failure("the recording is not the replay's WAV: %s\n(files kept in %s)\n"
                          "the session:\n%s" % (error, kept, text))
        if matched < 44100:
            raise Failure("only %d frames of the recording matched" % matched)


def main():
    run_server_test("a pulseaudio server",
                    lambda: play(sys.argv[1], "pulseaudio", sys.argv[2:]))


if __name__ == "__main__":
    main()
