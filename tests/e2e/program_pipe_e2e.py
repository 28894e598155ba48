"""Standard output on a pipe, as a script reading the status lines has it: every line arrives
as it is printed, and no terminal escape codes are written into the pipe."""

import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import Failure, Program, XServer, choose_silent_output, expect_start, run


def piped(binary):
    x = XServer()
    program = Program(binary, display=x.display, stdout_pipe=True)
    try:
        choose_silent_output(program)
        expect_start(program)  # while the program runs: nothing waits in a buffer
        program.type("z")
        program.expect(r"Note \[54\] -> \[[^\n]*\]\nFreq \[\d+\.\d{3}\] Ampl \[1.010\]")
        program.type(".")
        if program.wait() != 0:
            raise Failure("exit status %d after '.', expected 0" % program.process.returncode)
        if "\x1b" in program.text():
            raise Failure("escape codes in the pipe: %r" % program.text())
        program.terminal_restored()
    finally:
        program.close()
        x.close()


if __name__ == "__main__":
    run(piped)
