#!/usr/bin/env python3
"""The ARM program's sound under qemu: ALSA's default device made a `file` plugin (over the
`null` device) that writes every frame played into a file; the program started on it ("1",
the Alsa driver list, then "default"), left to play a few seconds and quit with '.'. The
recording must equal, frame for frame, what the x86-64 build renders for the same notes (58,
then the start-up random note 54 from some frame on), checked by the x86-64 build's
render_match. The null device takes each block the moment it is ready, so the silence between
blocks (the device ahead of the renders) is left out, and the frames on either side must join
up exactly.

Usage: sound_arm_e2e.py ARM_PROGRAM
"""

import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arm_harness import TIMEOUT, Failure  # noqa: E402
from program_harness import (HELP, Program, XServer, check_render,  # noqa: E402
                             file_device_alsa_config, run)

PLAY_SECONDS = 4.0


def test(binary):
    folder = tempfile.mkdtemp(prefix="scopesynth-arm-sound-")
    x = XServer()
    try:
        recording = os.path.join(folder, "played.raw")
        config = file_device_alsa_config(folder, recording)
        program = Program(binary, display=x.display,
                          env_changes={"ALSA_CONFIG_PATH": config, "HOME": folder})
        try:
            program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n",
                           timeout=TIMEOUT)
            program.type("1")
            listed = program.expect(r"Alsa Driver list\n-+\n(.*?)-+\n"
                                    r"Press a corresponding number or ESC to quit\n",
                                    timeout=TIMEOUT).group(1)
            default = re.search(r"^(\d+) - default\n", listed, re.M)
            if not default:
                raise Failure("the configured device is not in the driver list: %r" % listed)
            program.type(default.group(1))
            program.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n", timeout=TIMEOUT)
            time.sleep(PLAY_SECONDS)
            program.type(".")
            status = program.wait(TIMEOUT)
            if status != 0:
                raise Failure("'.' ended the program with status %d; stderr %r"
                              % (status, program.error_text()))
        finally:
            program.close()
        frames = os.path.getsize(recording) // 4
        check_render(recording, "the ARM program's sound (%d frames)" % frames)
        print("ok: %d frames played, equal to the x86-64 render" % frames)
    finally:
        x.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run(test)
