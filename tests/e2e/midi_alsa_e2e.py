#!/usr/bin/env python3
"""MIDI input through the ALSA sequencer, where the machine has one: the program started with
--midi --midi-api alsa offers its input "scopesynth"; aplaymidi plays a note into it; the
status block shows the note (the MIDI note minus 11) and the release says "UNTRIG".

A kernel without the sequencer (no /dev/snd/seq, as on machines whose kernel lacks snd-seq)
cannot run this: the test then skips (status 77) and says why, under CI as well, since no
package can give a machine the device.

Usage: midi_alsa_e2e.py SCOPESYNTH
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output,  # noqa: E402
                             expect_start, run)
from midi_jack_e2e import expect_note  # noqa: E402

SKIP = 77
SEQUENCER = "/dev/snd/seq"


def midi_file(path):
    """A format-0 MIDI file: C4 (MIDI 60) held for a quarter note at 120 beats a minute."""
    track = bytes([0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") +
                (1).to_bytes(2, "big") + (480).to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def test(binary):
    if not os.path.exists(SEQUENCER):
        print("SKIPPED: this machine has no ALSA sequencer (%s: the kernel has no snd-seq), "
              "so MIDI input through ALSA cannot be tried here" % SEQUENCER)
        sys.exit(SKIP)
    if shutil.which("aplaymidi") is None:
        raise Failure("aplaymidi is not installed (alsa-utils; scripts/install-deps)")
    x = XServer()
    program = Program(binary, display=x.display, args=["--midi", "--midi-api", "alsa"])
    folder = tempfile.mkdtemp(prefix="scopesynth-midi-")
    try:
        choose_silent_output(program)
        expect_start(program)
        path = os.path.join(folder, "note.mid")
        midi_file(path)
        played = subprocess.run(["aplaymidi", "-p", "scopesynth:0", path],
                                capture_output=True, text=True, timeout=20)
        if played.returncode != 0:
            raise Failure("aplaymidi could not play into scopesynth: %s" % played.stderr)
        expect_note(program, 49)
        program.expect(r"UNTRIG\n")
        program.quit()
        if program.error_text():
            raise Failure("standard error: %r" % program.error_text()[:2000])
    finally:
        program.close()
        x.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(test)
