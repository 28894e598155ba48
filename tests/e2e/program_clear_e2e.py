"""The console is cleared once at start, and only the clearing reaches the user: where the
shell's "clear" cannot work (no terminal type, no such command) its complaint is not shown,
and the help follows the dialog as usual."""

import re
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (HELP, Failure, Program, XServer, choose_silent_output, expect_start,
                             run)


def start_and_quit(binary, x, env_changes):
    """The program's output (pty) and standard error from its start to '.'."""
    program = Program(binary, display=x.display, env_changes=env_changes)
    try:
        choose_silent_output(program)
        expect_start(program)
        program.type(".")
        status = program.wait()
        if status != 0:
            raise Failure("%r: exit status %d after '.'" % (env_changes, status))
        return program.text(), program.error_text()
    finally:
        program.close()


def clear(binary):
    x = XServer()
    try:
        with tempfile.TemporaryDirectory() as no_commands:
            cases = [
                ("no terminal type", {"TERM": None}),
                ("no clear command", {"PATH": no_commands}),
            ]
            for name, env_changes in cases:
                text, errors = start_and_quit(binary, x, env_changes)
                if errors:
                    raise Failure("%s: standard error %r" % (name, errors))
                # From the driver's prompt to the help: nothing printed but what clears.
                between = re.search(r"Driver list\n.*?ESC to quit\n(.*?)" + re.escape(HELP[:20]),
                                    text, re.S)
                if between is None:
                    raise Failure("%s: no help after the dialog in %r" % (name, text))
                if re.search(r"[A-Za-z]{3}", between.group(1)):
                    raise Failure("%s: text between the dialog and the help: %r"
                                  % (name, between.group(1)))
            # With a terminal type the console is cleared: the clear sequence comes first.
            text, errors = start_and_quit(binary, x, {"TERM": "xterm"})
            between = re.search(r"ESC to quit\n([^\n]*)" + re.escape(HELP[:20]), text)
            if between is None or "\x1b[H" not in between.group(1) or errors:
                raise Failure("TERM=xterm: the console was not cleared: %r, %r"
                              % (between and between.group(1), errors))
            # The screen only: the terminal's scrollback (erased by ESC [ 3 J) stays.
            if "\x1b[3J" in between.group(1):
                raise Failure("TERM=xterm: the clearing wipes the scrollback: %r"
                              % between.group(1))
    finally:
        x.close()


if __name__ == "__main__":
    run(clear)
