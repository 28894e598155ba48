#!/usr/bin/env python3
"""A session file replayed by the program to a WAV and pictures: the same bytes as the Linux
x86-64 build's (tests/e2e/session_bytes.py). On Linux this checks the digests in tests/data;
the ARM builds run it under qemu (scripts/arm-test), the Windows builds under Wine
(tests/wine/session_bytes_wine_e2e.py)."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import run  # noqa: E402
from session_bytes import check_replay  # noqa: E402


def test(binary):
    check_replay([os.path.abspath(binary)], binary)


if __name__ == "__main__":
    run(test)
