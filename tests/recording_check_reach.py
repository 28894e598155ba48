#!/usr/bin/env python3
"""How the sound-server tests check a flood's recording (paced_play.check_in_order), on
recordings made by the engine itself (recording_fixture): whole blocks, each at the note the
keys had left when it was rendered, a main thread having handled over a hundred keys between
two blocks (a loaded machine, a flood of key releases). The exact recording passes with every
note change found at its frame; a sample changed, or a block at a note no key chose, fails.

Usage: recording_check_reach.py RECORDING_CHECK RECORDING_FIXTURE
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from paced_play import check_in_order, flood_notes  # noqa: E402
from sound_servers import FRAME_BYTES  # noqa: E402

BLOCK = 8192
SILENT = 1000  # frames of silence before and after the program's sound


def block_indexes(notes):
    """The list index each block reads: the start's note twice, then each block a note the
    keys chose after the last block's, every one the nearest of its value (so the check,
    which follows the nearest, is where the program is), up to a moment where the next note
    heard is further along the list than 64 notes, and then that note."""
    # The first index from which a note of another value comes only after more than 64.
    far = None
    for at in range(1, len(notes)):
        later = {}
        for index in range(len(notes) - 1, at, -1):
            later[notes[index]] = index
        for value, index in sorted(later.items()):
            if value != notes[at] and index - at > 64:
                far = (at, index)
                break
        if far:
            break
    at, beyond = far
    before = max(index for index in range(at) if notes[index] == notes[at])
    indexes = [0, 0]
    while indexes[-1] < before:
        last = indexes[-1]
        nearest = {}
        for index in range(at - 1, last, -1):
            nearest[notes[index]] = index
        nearest.pop(notes[last], None)
        indexes.append(max(nearest.values()))
    return indexes + [at, beyond]


def main():
    checker, fixture = sys.argv[1], sys.argv[2]
    notes = flood_notes(3000)
    indexes = block_indexes(notes)
    played = [notes[i] for i in indexes]
    # Each change is heard from the frame after the block's first (whose note step reads it).
    changes = [(SILENT + k * BLOCK + 1, played[k]) for k in range(1, len(played))
               if played[k] != played[k - 1]]
    changed_frame = SILENT + (len(played) - 1) * BLOCK + 4321

    def one_sample_off(data):
        at = changed_frame * FRAME_BYTES
        return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]

    # (case, the notes of the blocks, a change to the bytes, whether it passes)
    cases = [
        ("exact", played, None, True),
        ("one sample off by one", played, one_sample_off, False),
        ("a block at a note no key chose", played[:-2] + [70] + played[-1:], None, False),
    ]
    failures = []
    with tempfile.TemporaryDirectory(prefix="scopesynth-fixture-") as scratch:
        path = os.path.join(scratch, "recording.raw")
        for case, blocks, change, passes in cases:
            subprocess.run([fixture, path, str(SILENT)] + [str(n) for n in blocks], check=True)
            if change is not None:
                with open(path, "rb") as f:
                    data = change(f.read())
                with open(path, "wb") as f:
                    f.write(data)
            report = check_in_order(checker, path, notes, timeout=120)
            if passes:
                heard = [tuple(n) for n in report["notes"]]
                if report["status"] != 0 or heard != changes or report["dropouts"]:
                    failures.append("%s: status %s (%s), notes heard %r, dropouts %r; expected "
                                    "%r" % (case, report["status"], report["errors"], heard,
                                            report["dropouts"], changes))
            elif report["status"] != 1:
                failures.append("%s: status %s, expected a failure (1); %s"
                                % (case, report["status"], report["errors"]))
            print("%s: status %s %s" % (case, report["status"], report["errors"]))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
