"""A whole session as a user plays it: the output dialog, the help, the first random note,
console keys with their status blocks, a note played in the window, and the quit key."""

import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,
                             run, window_keys, window_of)

LFO_IDLE = "Freq [0.000] Ampl [1.000] Phase [1.000] - AFreq [0.000] AAmpl [1.000] APhase [1.000]  \n"


def block(note, freq, osc1_freq, vca):
    """The status block when only OSC1's note, the note line and the VCA line differ from the
    start."""
    return ("Note [%d] -> [%s]\n" % (note, freq)
            + "Freq [%s] Ampl [1.000] Phase [1.000] - AFreq [%s] AAmpl [1.000] APhase [1.000]  \n"
            % (osc1_freq, osc1_freq)
            + LFO_IDLE * 4 + "VCA [%s] \n" % vca)


# Any status block whose note line shows `note`, whatever the frequency the renderer had
# reached when it was printed.
def block_pattern(note, vca):
    return (r"Note \[%d\] -> \[\d+\.\d{6}\]\n(Freq [^\n]*  \n){5}" % note) + re.escape(
        "VCA [%s] \n" % vca)


def session(binary):
    x = XServer()
    program = Program(binary, display=x.display)
    try:
        choose_silent_output(program)
        expect_start(program)
        program.expect_quiet(1.0)  # "MIAM" and "UNTRIG" once each, then silence

        # The first note of the run is the random 54 (349.228 Hz); nothing else has changed.
        program.type("w")
        program.expect_next(block(54, "349.228241", "349.228",
                                  "10.000000][400.000000][0.000000"))

        program.type("a")
        program.expect(block_pattern(55, "10.000000][400.000000][0.000000"), next=True)
        program.type(")")
        program.expect(block_pattern(55, "10.000000][400.000000][0.100000"), next=True)
        program.type(",")  # attack + 100 and note 71
        program.expect(block_pattern(71, "110.000000][400.000000][0.100000"), next=True)

        # An arrow key reaches the program as two codes: two keys, two blocks, no change.
        program.type("\x1b[A")
        program.expect(block_pattern(71, "110.000000][400.000000][0.100000") * 2, next=True)

        # Z in the window: note 58 on the press (nothing printed); the release says UNTRIG
        # twice and plays the next random note, 60 (493.883 Hz).
        window = window_of(program, x.display)
        window_keys(x.display, window, "keydown z")
        program.expect_quiet(0.5)
        program.type("w")
        program.expect(block_pattern(58, "110.000000][400.000000][0.100000"), next=True)
        window_keys(x.display, window, "keyup z")
        program.expect_next("UNTRIG\nUNTRIG\n")
        program.expect_quiet(0.5)
        program.type("w")
        program.expect_next(block(60, "493.883301", "493.883",
                                  "110.000000][400.000000][0.100000"))

        # '.' prints the block one last time and ends the program in order.
        program.type(".")
        program.expect_next(block(60, "493.883301", "493.883",
                                  "110.000000][400.000000][0.100000"))
        status = program.wait()
        if status != 0:
            raise Failure("exit status %d after '.', expected 0" % status)
        if program.text()[program.seen:]:
            raise Failure("output after the last block: %r" % program.text()[program.seen:])
        if program.error_text():
            raise Failure("standard error not empty: %r" % program.error_text())
        program.terminal_restored()
    finally:
        program.close()
        x.close()


if __name__ == "__main__":
    run(session)
