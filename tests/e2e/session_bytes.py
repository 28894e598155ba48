"""The replay of tests/data/knobs_and_notes.session by a build of the program, its files against
the SHA-256 digests that the Linux x86-64 build's replay gave (tests/data/
knobs_and_notes.sha256, in sha256sum's format, names relative to the replay's folder): the same
session gives the same WAV and PNG bytes on every target. Used by the Linux and ARM test
(session_bytes_e2e.py) and the Windows one under Wine (tests/wine/session_bytes_wine_e2e.py).

To write the digests again after a change that is meant to change the sound or the picture,
from the Linux build: scopesynth --replay tests/data/knobs_and_notes.session --wav take.wav
--pictures pictures, then sha256sum take.wav pictures/*.png.
"""

import hashlib
import os
import subprocess
import tempfile

from program_harness import Failure

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
SESSION = os.path.join(DATA, "knobs_and_notes.session")
DIGESTS = os.path.join(DATA, "knobs_and_notes.sha256")


def expected_digests():
    """{relative path: hex digest} from the digests file."""
    digests = {}
    with open(DIGESTS) as f:
        for line in f:
            if line.strip():
                digest, name = line.split(None, 1)
                digests[name.strip().lstrip("*")] = digest
    return digests


def replay_digests(folder):
    """{relative path: hex digest} of every file a replay left in `folder`."""
    digests = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                relative = os.path.relpath(path, folder).replace(os.sep, "/")
                digests[relative] = hashlib.sha256(f.read()).hexdigest()
    return digests


def check_replay(command, what, timeout=600, cwd=None):
    """Runs `command` + the replay's options into an empty folder and compares its files with
    the Linux build's digests; `what` names the build in messages."""
    with tempfile.TemporaryDirectory(prefix="scopesynth-session-bytes-") as folder:
        out = os.path.join(folder, "out")
        os.mkdir(out)
        args = ["--replay", SESSION, "--wav", os.path.join(out, "take.wav"),
                "--pictures", os.path.join(out, "pictures")]
        result = subprocess.run(list(command) + args, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=timeout, cwd=cwd or folder)
        if result.returncode != 0:
            raise Failure("%s: the replay ended with status %d: %r" % (
                what, result.returncode, result.stderr.decode("latin-1")))
        got = replay_digests(out)
    want = expected_digests()
    if sorted(got) != sorted(want):
        raise Failure("%s: the replay wrote %s, the Linux build %s"
                      % (what, sorted(got), sorted(want)))
    differ = [name for name in sorted(want) if got[name] != want[name]]
    if differ:
        raise Failure("%s: bytes differ from the Linux build's (%s) in %s: %s" % (
            what, os.path.basename(DIGESTS), ", ".join(differ),
            ", ".join("%s %s" % (name, got[name]) for name in differ)))
    print("ok: %s: %d files equal the Linux build's, byte for byte" % (what, len(got)))
    for name in sorted(got):
        print("  %s  %s" % (got[name], name))
