"""A console that does not take the output must never hold the window.

- Ctrl-S is a key like any other (output flow control is off while the program runs): it
  prints a status block, the window's keys act at once, and the terminal gets its flow
  control back at the end.
- With the terminal's output suspended (as Ctrl-S did before, or a terminal nobody reads),
  console keys pile up their status blocks, and a window key and Escape still act: the
  program ends, status 0, while the console still shows nothing."""

import sys
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (Failure, Program, XServer, choose_silent_output, expect_start,  # noqa: E402
                             run, window_keys, window_of)

STATUS_END = r"VCA \[[^\n]*\] \n"


def start_silent(program, x):
    """The program past its start, on NoSound; its window's id."""
    choose_silent_output(program)
    expect_start(program)
    return window_of(program, x.display)


def ctrl_s_is_a_key(binary, x):
    program = Program(binary, display=x.display)
    try:
        window = start_silent(program, x)
        program.type("\x13")  # Ctrl-S
        program.expect(r"Note \[\d+\] -> [^\n]*\n(?:[^\n]*\n){5}" + STATUS_END, next=True)
        program.type("a")
        program.expect(r"Note \[\d+\]" + r"[^\n]*\n(?:[^\n]*\n){5}" + STATUS_END, next=True)
        window_keys(x.display, window, "keydown x", "keyup x")
        program.expect(r"UNTRIG\n")
        window_keys(x.display, window, "keydown Escape")
        status = program.wait()
        if status != 0:
            raise Failure("Escape after Ctrl-S ended the program with status %d" % status)
        program.terminal_restored()
        if not termios.tcgetattr(program.slave)[0] & termios.IXON:
            raise Failure("flow control not given back to the terminal")
    finally:
        program.close()


def output_suspended(binary, x):
    program = Program(binary, display=x.display)
    try:
        window = start_silent(program, x)
        termios.tcflow(program.slave, termios.TCOOFF)  # the console's output stops here
        program.type("aq" * 30)  # 60 status blocks: far more than the terminal's buffer
        time.sleep(1.0)
        shown = len(program.text())
        window_keys(x.display, window, "keydown x", "keyup x")
        started = time.monotonic()
        window_keys(x.display, window, "keydown Escape")
        # Up to a second goes to what the console is still to show.
        status = program.process.wait(timeout=10)
        took = time.monotonic() - started
        print("Escape with the console's output stopped: the program ended in %.2f s" % took)
        if status != 0:
            raise Failure("Escape with the output stopped ended the program with status %d"
                          % status)
        if len(program.text()) != shown:
            raise Failure("output appeared while the terminal's output was stopped")
        termios.tcflow(program.slave, termios.TCOON)
    finally:
        program.close()


def stopped_console(binary):
    x = XServer()
    try:
        ctrl_s_is_a_key(binary, x)
        output_suspended(binary, x)
    finally:
        x.close()


if __name__ == "__main__":
    run(stopped_console)
