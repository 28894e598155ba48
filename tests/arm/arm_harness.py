"""Runs the ARM build of scopesynth as a user of the package does, under qemu's user-mode
emulation (registered with binfmt_misc by scripts/arm-test, its libraries from the root in
$QEMU_LD_PREFIX): in a pseudo-terminal, with its window on an Xvfb of its own. Beside it, the
x86-64 Linux build of the same tree ($SCOPESYNTH_LINUX_BUILD, default build/ of this tree)
gives the expected texts, pictures and sound.

Each *_arm_e2e.py script is given the ARM program's path (program_harness.run).
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from program_harness import Failure  # noqa: E402

# Seconds for one expected output: the emulated program starts and renders several times
# slower than a native one.
TIMEOUT = 90.0
STATUS_END = r"VCA \[[^\n]*\] \n"


def type_keys(program, keys):
    """Console keys one by one, each after the status block of the one before."""
    for key in keys:
        program.type(key)
        program.expect(STATUS_END, timeout=TIMEOUT)
