"""Twelve ALSA devices, as a desktop lists them: a private ALSA configuration whose twelve
hinted devices each write what they play into a file of their own. The dialog numbers the
first nine 1 to 9 and shows the keys of the tenth to twelfth (':', ';', '<'); each of those
keys plays on its own device."""

import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import Failure, Program, XServer, expect_start, run  # noqa: E402

DEVICES = 12


def write_configuration(folder):
    conf = os.path.join(folder, "asound.conf")
    with open(conf, "w") as rc:
        # PortAudio also lists the default device (after the twelve); without one it stops.
        rc.write("pcm.null {\n  type null\n}\npcm.default {\n  type null\n}\n")
        for n in range(1, DEVICES + 1):
            rc.write('pcm.dev%02d {\n  type file\n  slave.pcm "null"\n  file "%s/dev%02d.raw"\n'
                     '  format "raw"\n  hint {\n    show on\n    description "device %d"\n  }\n}\n'
                     % (n, folder, n, n))
    return conf


def play_on(binary, x, conf, key, device):
    program = Program(binary, display=x.display, env_changes={"ALSA_CONFIG_PATH": conf})
    try:
        program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n")
        program.type("1")
        # PortAudio opens every device to list it: slow in a sanitizer build.
        listing = program.expect(r"Alsa Driver list\n-+\n(.*?)-+\n"
                                 r"Press a corresponding number or ESC to quit\n",
                                 timeout=120).group(1)
        shown = {}
        for line in listing.splitlines():
            match = re.fullmatch(r"(\S+) - (dev\d\d)", line)
            if match:
                shown[match.group(2)] = match.group(1)
        wanted = {"dev%02d" % n: str(n) if n <= 9 else chr(ord("1") + n - 1)
                  for n in range(1, DEVICES + 1)}
        if shown != wanted:
            raise Failure("driver list %r, expected the keys %r" % (listing, wanted))
        program.type(key)
        expect_start(program)
        time.sleep(0.5)
        program.quit()
    finally:
        program.close()
    folder = os.path.dirname(conf)
    played = {n: os.path.getsize(os.path.join(folder, "dev%02d.raw" % n))
              if os.path.exists(os.path.join(folder, "dev%02d.raw" % n)) else 0
              for n in range(1, DEVICES + 1)}
    if played[device] == 0 or any(size for n, size in played.items() if n != device):
        raise Failure("key %r: bytes played per device %r, expected device %d only"
                      % (key, played, device))
    for n in range(1, DEVICES + 1):
        path = os.path.join(folder, "dev%02d.raw" % n)
        if os.path.exists(path):
            os.remove(path)


def twelve_devices(binary):
    folder = tempfile.mkdtemp(prefix="scopesynth-alsa-")
    x = XServer()
    try:
        conf = write_configuration(folder)
        for key, device in ((":", 10), (";", 11), ("<", 12)):
            play_on(binary, x, conf, key, device)
    finally:
        x.close()
        shutil.rmtree(folder)


if __name__ == "__main__":
    run(twelve_devices)
