"""--record and --replay end to end, on the silent output: the session file a run writes
(its header, each key, window key and random note with the frame of the call that applied
it, the end), and its replay to a WAV and pictures; a session file that cannot be created is
told before the dialog."""

import os
import re
import subprocess
import sys
import tempfile
import wave

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,
                             run, window_keys, window_of, STATUS_BLOCK)


def play_and_record(binary, x, path, args=()):
    program = Program(binary, display=x.display, args=["--record", path] + list(args))
    try:
        choose_silent_output(program)
        expect_start(program)
        program.type("e")
        program.expect(STATUS_BLOCK, next=True)
        window = window_of(program, x.display)
        window_keys(x.display, window, "keydown z", "keyup z")
        program.expect_next("UNTRIG\nUNTRIG\n")
        program.type("t")
        program.expect(STATUS_BLOCK, next=True)
        program.type(".")
        program.expect(STATUS_BLOCK, next=True)
        status = program.wait()
        if status != 0:
            raise Failure("exit status %d after '.', expected 0" % status)
        if program.error_text():
            raise Failure("standard error not empty: %r" % program.error_text())
    finally:
        program.close()


def check_session(path, mode, call_frames):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[:5]
    want = ["scopesynth-session 1", "program ", "rate 44100", "block 8192", "mode " + mode]
    for line, start in zip(header, want):
        if not line.startswith(start):
            raise Failure("header line %r, expected %r...: %s" % (line, start, lines))
    if not any(re.fullmatch(r"output 0 .*", line) for line in lines[5:7]):
        raise Failure("no 'output 0' (NoSound) line: %s" % lines)
    events = [line.split() for line in lines if line[:1].isdigit()]
    kinds = [" ".join(e[1:]) for e in events]
    # The first note 54; 'e'; Z pressed and released, the release drawing 60; 't'; '.'.
    expected = ["random 54", "key 101", "press 122", "release 122 60", "key 116", "key 46",
                "end"]
    if kinds != expected:
        raise Failure("events %s, expected %s" % (kinds, expected))
    frames = [int(e[0]) for e in events]
    if frames != sorted(frames):
        raise Failure("frames go back: %s" % frames)
    for frame in frames[:-1]:
        if frame % call_frames:
            raise Failure("an event at frame %d, not at the start of a call of %d frames: %s"
                          % (frame, call_frames, frames))
    return frames[-1]


def check_replay(binary, path, end, folder):
    wav = os.path.join(folder, "out.wav")
    pictures = os.path.join(folder, "pictures")
    result = subprocess.run([binary, "--replay", path, "--wav", wav, "--pictures", pictures],
                            capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            env=dict(os.environ, DISPLAY=""))
    if result.returncode != 0 or result.stdout or result.stderr:
        raise Failure("replay: status %d, output %r, errors %r"
                      % (result.returncode, result.stdout, result.stderr))
    with wave.open(wav) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            raise Failure("the WAV is not 16-bit stereo 44.1 kHz")
        if w.getnframes() != end:
            raise Failure("the WAV has %d frames, the session ends at %d" % (w.getnframes(), end))
    blocks = (end + 8191) // 8192
    names = sorted(os.listdir(pictures))
    if names != ["%06d.png" % b for b in range(blocks)]:
        raise Failure("pictures %s..., expected %d numbered by block" % (names[:3], blocks))
    if os.path.exists(wav + ".partial"):
        raise Failure("the temporary WAV was left")


def sessions(binary):
    x = XServer()
    try:
        with tempfile.TemporaryDirectory() as folder:
            for mode, args, call in (("plain", [], 8192),
                                     ("low-latency 256", ["--low-latency", "256"], 256)):
                # A folder for each mode: a shorter second take must not find the first's
                # pictures.
                take = os.path.join(folder, mode.split()[0])
                os.mkdir(take)
                path = os.path.join(take, "take.session")
                play_and_record(binary, x, path, args)
                end = check_session(path, mode, call)
                check_replay(binary, path, end, take)
                print("%s: %d frames recorded and replayed" % (mode, end))

            # A session file that cannot be created: one line, status 1, no dialog.
            missing = os.path.join(folder, "no such folder", "take.session")
            program = Program(binary, display=x.display, args=["--record", missing])
            try:
                status = program.wait()
                if status != 1:
                    raise Failure("status %d for a session file that cannot be created" % status)
                errors = program.error_text()
                if errors.count("\n") != 1 or missing not in errors:
                    raise Failure("expected one line naming %s, got %r" % (missing, errors))
                if "Output Type" in program.text():
                    raise Failure("the dialog came before the failure: %r" % program.text())
            finally:
                program.close()
    finally:
        x.close()


if __name__ == "__main__":
    run(sessions)
