"""Window keys at machine speed: xdotool types 2000 keys into the window as fast as it can
(XTEST, the pointer over the window, as a keyboard does) while the other core is busy. Every
release plays a random note and prints one "UNTRIG" line: none may be lost. SDL 1.2's queue
holds 128 events and drops what does not fit when a burst is read at once; the program takes
the keys as SDL reads them.

scripts/window-key-flood measures the same at other rates."""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,  # noqa: E402
                             run, window_of)
from sound_servers import busy_core  # noqa: E402

KEYS = 2000
LETTERS = "adefghijklmopqrstuwy"  # no note keys: a release is one random note, one UNTRIG


def burst(binary):
    x = XServer()
    program = Program(binary, display=x.display)
    load = busy_core()
    try:
        choose_silent_output(program)
        expect_start(program)
        window = window_of(program, x.display)
        env = dict(os.environ, DISPLAY=x.display)
        subprocess.run(["xdotool", "mousemove", "--window", window, "320", "400"], env=env,
                       check=True)
        text = (LETTERS * (KEYS // len(LETTERS) + 1))[:KEYS]
        started = time.monotonic()
        subprocess.run(["xdotool", "type", "--delay", "0", text], env=env, check=True)
        took = time.monotonic() - started
        expected = "UNTRIG\n" * KEYS
        deadline = time.monotonic() + 20
        while program.text()[program.seen:].count("UNTRIG\n") < KEYS:
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        seen = program.text()[program.seen:]
        print("%d keys typed in %.1f s (%.0f a second); UNTRIG lines: %d"
              % (KEYS, took, KEYS / took, seen.count("UNTRIG\n")))
        if seen != expected:
            raise Failure("after %d key releases: %d UNTRIG lines (and %r besides)"
                          % (KEYS, seen.count("UNTRIG\n"), seen.replace("UNTRIG\n", "")[:200]))
        program.expect(expected)
        program.quit()
    finally:
        load.kill()
        load.wait()
        program.close()
        x.close()


if __name__ == "__main__":
    run(burst)
