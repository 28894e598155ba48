#!/usr/bin/env python3
"""The Windows program from the zip replays a session file, under Wine, to the same WAV and
PNG bytes as the Linux x86-64 build (tests/e2e/session_bytes.py): no window, no sound server.

Usage: session_bytes_wine_e2e.py ZIP win32|win64
"""

import os
import shutil
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
from wine_harness import WINE_RUN, run  # noqa: E402
from session_bytes import check_replay  # noqa: E402


def test(zip_path, arch):
    folder = tempfile.mkdtemp(prefix="scopesynth-wine-")
    try:
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(folder)
        # 32-bit Wine runs under emulation here: a generous bound.
        check_replay([WINE_RUN, arch, os.path.join(folder, "scopesynth.exe")],
                     "scopesynth.exe (%s, Wine)" % arch, timeout=900, cwd=folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


run(test)
