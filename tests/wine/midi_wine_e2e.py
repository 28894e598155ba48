#!/usr/bin/env python3
"""MIDI in the Windows program under Wine, where there is no MIDI input device (Wine's MIDI
inputs are the ALSA sequencer's ports, and a machine without /dev/snd/seq has none):

- `--midi-list` says so in one line on standard error, lists nothing and ends with status 0;
- `--midi` says so in one line, and the program goes on as without it: the start-up dialog,
  NoSound, the help and the first note, a console key's status block, '.' ending with status 0
  and the terminal as it was.

Nothing else reaches standard error: no word of Wine's or of the MIDI library's.

Usage: midi_wine_e2e.py ZIP win32|win64
"""

import os
import re
import sys

sys.dont_write_bytecode = True
from wine_harness import HELP, Failure, choose_output, run_checks  # noqa: E402

NO_SOURCE = "scopesynth: no MIDI source\n"
NO_DEVICE = ("scopesynth: no MIDI input device: under Wine they are the ALSA sequencer's, and "
             "this machine has no sequencer (/dev/snd/seq)\n")


def finished(program):
    """The program's status once it has ended, with all its standard error read."""
    status = program.wait()
    program.error_reader.join(10)
    return status


def check_list(session):
    program = session.start(["--midi-list"])
    status = finished(program)
    if status != 0:
        raise Failure("--midi-list ended with status %d; standard error: %r"
                      % (status, program.error_text()))
    listed, errors = program.text(), program.error_text()
    if os.path.exists("/dev/snd/seq") and listed and not errors:
        print("ok: --midi-list: Wine has MIDI inputs here: %r" % listed)
        return
    if (listed, errors) != ("", NO_SOURCE):
        raise Failure("--midi-list printed %r, standard error %r: not only %r"
                      % (listed, errors, NO_SOURCE))
    print("ok: --midi-list: %r, status 0" % errors.strip())


def check_play(session):
    program = session.start(["--midi"])
    heading, drivers = choose_output(program, "4", "1")
    if (heading, drivers) != ("NoSound", "1 - NoSound\n"):
        raise Failure("NoSound's driver list: %r %r" % (heading, drivers))
    program.expect(re.escape(HELP) + r"MIAM\nUNTRIG\n")
    program.type("e")  # LFO1's waveform: a status block
    program.expect(r"VCA \[[^\n]*\] \n")
    program.type(".")
    status = finished(program)
    if status != 0:
        raise Failure("'.' ended the program with status %d" % status)
    program.terminal_restored()
    errors = program.error_text()
    if errors != NO_DEVICE and not (os.path.exists("/dev/snd/seq") and errors == ""):
        raise Failure("--midi: standard error %r, not only %r" % (errors, NO_DEVICE))
    print("ok: --midi: %r, then the dialog, a status block and '.' with status 0"
          % errors.strip())


if __name__ == "__main__":
    run_checks(check_list, check_play)
