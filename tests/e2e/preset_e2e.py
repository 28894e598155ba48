#!/usr/bin/env python3
"""Presets end to end: the real program in a pseudo-terminal, its window on Xvfb, its presets
folder in a folder of the test's own (XDG_DATA_HOME).

1. Keys build a sound; '0' saves it as preset-001.txt, more keys and '0' again preset-002.txt;
   '5' loads the first again and its status block is the one that was saved.
2. Started again with --preset preset-001 (the name, looked up in the folder), the program
   shows the same status block, plays the preset's note from the first block (no random first
   note), and its sound, recorded through ALSA's `file` plugin, equals frame for frame the
   engine's render of the preset (render_match --preset).
3. --preset with a wrong file ends at once with status 2, every wrong line told with the file
   and line, nothing else done.

OSC1's applied fields are left out of the status blocks' comparison: with LFO1 on, they are
the modulation at the last frame played, which moves with time. Everything else, the note line
included, must be the same text.

Usage: preset_e2e.py PATH_TO_SCOPESYNTH
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (HELP, STATUS_BLOCK, TIMEOUT, Failure, Program, XServer,
                             choose_silent_output, expect_start, file_device_alsa_config,
                             linux_build, run)

# Keys for a sound: LFO1 at 1 Hz with amplitude 1.01 (its waveform a ramp), LFO2 at 0.1 Hz,
# LFO3 at 1 Hz as a ramp, OSC1 a sine chosen by its type key, sustain 0.2, decay 500, and
# note 55 (one above the random first note, 54).
FIRST_KEYS = "eet77u99+r)):a"
FIRST_NOTE = 55
# Then another: note 63 (a note key), LFO4 at 2 Hz with amplitude 1.02 as a ramp, LFO2's
# amplitude 0.99.
SECOND_KEYS = "xoopp4h"
SECOND_NOTE = 63

# What the first preset's file must say, among its lines: the values as the keys left them,
# in their shortest form.
FIRST_FILE_LINES = ["note 55", "osc1_ampl 1", "osc1_type 1", "lfo1_freq 1", "lfo1_ampl 1.01",
                    "lfo1_type 2", "lfo2_freq 0.1", "lfo3_freq 1", "lfo3_type 2",
                    "vca_attack 10", "vca_decay 500", "vca_sustain 0.2"]


def note_frequency(note):
    """OSC1's frequency for a note, as the status block prints it."""
    hz = struct.unpack("<f", struct.pack("<f", 8.1757989 * 2.0 ** ((note + 11) / 12.0)))[0]
    return "%f" % hz


def masked(block):
    """The status block with OSC1's applied fields (its first oscillator line) left out."""
    lines = block.split("\n")
    lines[1] = re.sub(r" - AFreq .*", " - A[*]", lines[1])
    return "\n".join(lines)


def settled_block(program, note):
    """The status block of a key that changes nothing ('w'), once the sound has played the
    note: until then the note line shows the last note's frequency."""
    wanted = "Note [%d] -> [%s]\n" % (note, note_frequency(note))
    deadline = time.monotonic() + TIMEOUT
    while True:
        program.type("w")
        block = program.expect(STATUS_BLOCK).group(0)
        if block.startswith(wanted):
            return block
        if time.monotonic() > deadline:
            raise Failure("the note line never showed note %d's frequency: %r" % (note, block))
        time.sleep(0.1)


def quit(program):
    """'.', and the program ends with status 0 and nothing on standard error."""
    program.type(".")
    status = program.wait()
    if status != 0 or program.error_text():
        raise Failure("'.' ended the program with status %d; standard error %r"
                      % (status, program.error_text()))


def render_match(binary):
    """render_match beside the program's build, or the Linux build's (a cross build has none)."""
    beside = os.path.join(os.path.dirname(os.path.abspath(binary)), "tests", "render_match")
    if os.access(beside, os.X_OK):
        return beside
    return os.path.join(linux_build(), "tests", "render_match")


def save_and_step(binary, display, env, presets):
    """Part 1; returns the first preset's path and its status block."""
    program = Program(binary, display=display, env_changes=env)
    try:
        choose_silent_output(program)
        expect_start(program)
        program.type(FIRST_KEYS)
        first_block = settled_block(program, FIRST_NOTE)
        program.type("0")
        saved = program.expect(r"Preset saved \[(.*?)\]\n(" + STATUS_BLOCK + ")")
        first_path = os.path.join(presets, "preset-001.txt")
        if saved.group(1) != first_path:
            raise Failure("'0' saved %r, not %r" % (saved.group(1), first_path))
        if masked(saved.group(2)) != masked(first_block):
            raise Failure("'0' changed the status block:\n%s\n%s" % (first_block, saved.group(2)))

        program.type(SECOND_KEYS)
        settled_block(program, SECOND_NOTE)
        program.type("0")
        program.expect(r"Preset saved \[" + re.escape(os.path.join(presets, "preset-002.txt")) +
                       r"\]\n" + STATUS_BLOCK)

        # After the last one saved, '5' goes around to the first.
        program.type("5")
        program.expect(r"Preset \[1/2\] loaded \[" + re.escape(first_path) + r"\]\n" +
                       STATUS_BLOCK)
        loaded = settled_block(program, FIRST_NOTE)
        if masked(loaded) != masked(first_block):
            raise Failure("'5' loaded another sound:\nsaved\n%s\nloaded\n%s"
                          % (first_block, loaded))
        quit(program)
    finally:
        program.close()
    return first_path, first_block


def start_with_preset(binary, display, env, folder, first_path, first_block):
    """Part 2."""
    recording = os.path.join(folder, "played.raw")
    env = dict(env, ALSA_CONFIG_PATH=file_device_alsa_config(folder, recording))
    program = Program(binary, display=display, env_changes=env,
                      args=["--preset", "preset-001"])
    try:
        program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n")
        program.type("1")
        listed = program.expect(r"Alsa Driver list\n-+\n(.*?)-+\n"
                                r"Press a corresponding number or ESC to quit\n").group(1)
        default = re.search(r"^(\d+) - default\n", listed, re.M)
        if not default:
            raise Failure("the configured device is not in the driver list: %r" % listed)
        program.type(default.group(1))
        # The help, the preset's line, and no first random note.
        program.expect(re.escape(HELP + "Preset loaded [%s]\n" % first_path))
        block = settled_block(program, FIRST_NOTE)
        if masked(block) != masked(first_block):
            raise Failure("--preset gave another sound:\nsaved\n%s\nstarted with\n%s"
                          % (first_block, block))
        if "MIAM" in program.text() or "UNTRIG" in program.text():
            raise Failure("a random first note was asked for: %r" % program.text())
        quit(program)
    finally:
        program.close()
    matched = subprocess.run([render_match(binary), "--preset", first_path, recording],
                             capture_output=True, text=True)
    print(matched.stdout.strip())
    if matched.returncode != 0:
        raise Failure("the sound is not the preset's render: %s%s"
                      % (matched.stdout, matched.stderr))


def refuse_wrong_preset(binary, env, folder):
    """Part 3."""
    wrong = os.path.join(folder, "wrong.txt")
    with open(wrong, "w") as f:
        f.write("# a preset edited by hand\nnote 60\nlfo2_freq 0.00001\nlfo9_ampl 1\n")
    program = Program(binary, env_changes=env, args=["--preset=" + wrong])
    try:
        status = program.wait()
        told = program.error_text()
        expected = ("scopesynth: %s:3: lfo2_freq '0.00001' is out of range: 0, or above 0.0001\n"
                    "scopesynth: %s:4: unknown setting 'lfo9_ampl'\n"
                    "scopesynth: --preset: %s is not loaded\n" % (wrong, wrong, wrong))
        if status != 2 or told != expected or program.text():
            raise Failure("a wrong preset: status %d, standard error %r, output %r"
                          % (status, told, program.text()))
    finally:
        program.close()


def test(binary):
    folder = tempfile.mkdtemp(prefix="scopesynth-presets-")
    x = XServer()
    try:
        data = os.path.join(folder, "data")
        presets = os.path.join(data, "scopesynth", "presets")
        env = {"XDG_DATA_HOME": data, "HOME": folder}
        first_path, first_block = save_and_step(binary, x.display, env, presets)
        with open(first_path) as f:
            saved = f.read()
        print("preset-001.txt:\n" + saved)
        missing = [line for line in FIRST_FILE_LINES if line not in saved.split("\n")]
        if missing:
            raise Failure("the saved preset lacks %r:\n%s" % (missing, saved))
        leftovers = sorted(set(os.listdir(presets)) - {"preset-001.txt", "preset-002.txt"})
        if leftovers:
            raise Failure("files left beside the presets: %r" % leftovers)
        start_with_preset(binary, x.display, env, folder, first_path, first_block)
        refuse_wrong_preset(binary, env, folder)
    finally:
        x.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(test)
