#!/usr/bin/env python3
"""Losing the sound output while the program plays: the server is killed under it (PulseAudio,
PipeWire, JACK), or the ALSA device fails from its first write (a file plugin on /dev/full).

The program plays through a server of the test's own (tests/e2e/sound_servers.py), chosen in
its dialog as a user would ('1', then the device "default"). Then, whatever the output:
- standard error gets exactly one line, the program's own, naming the device: no PortAudio,
  ALSA or server chatter, from any thread, at any time;
- the program goes on without sound: a console key still prints its status block and the
  window shows the picture of the new settings (pixel for pixel, the scope reference of
  scope_window_e2e.py);
- '.' ends it with status 0 within 2 s, the terminal as it was.
A device that fails from its first write may fail inside the stream's start instead: then the
program says "Error!" and "Playing the sound failed." and ends with status 1, as for any stream
that cannot start.

Usage: sound_server_loss_e2e.py PATH_TO_SCOPESYNTH SERVER   (pulseaudio, pipewire, jack or
full-device). Exits with 77 (CTest's skip) when the server cannot run here, except under CI
(CI set), where that is a failure.
"""

import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import HELP, Failure, Program, XServer, expect_start, window_of  # noqa: E402
from scope_window_e2e import FIRST_NOTE, Settings, picture, wait_for_picture  # noqa: E402
from sound_servers import SERVERS, choose_device, run_server_test, wait_until  # noqa: E402

QUIT_BOUND = 5.0  # seconds from '.' to the end of the process, whatever the device does
STATUS_END = r"VCA \[[^\n]*\] \n"


def error_lines(program):
    return program.error_text().splitlines(keepends=True)


def check_one_line(program, driver, what):
    lines = error_lines(program)
    if len(lines) != 1 or not re.fullmatch(r"scopesynth: [^\n]*\n", lines[0]):
        raise Failure("%s: standard error should be one line of the program's; it has %d "
                      "lines:\n%s" % (what, len(lines), program.error_text()[:3000]))
    if driver not in lines[0]:
        raise Failure("%s: the line does not name the device %r: %r" % (what, driver, lines[0]))


def loss(binary, server_class):
    server = server_class()
    x = XServer()
    program = None
    try:
        program = Program(binary, display=x.display, env_changes=server.client_env,
                          args=server.program_args)
        choose_device(program, server.driver, server.driver_list)
        if server.name == "full-device":
            # The device's first write fails: inside PortAudio's start of the stream, which is
            # the described start failure, or just after it, which is a loss. Which one comes
            # is the device's timing; either is told as the program tells it.
            started = program.expect(re.escape(HELP) + r"(MIAM\nUNTRIG\n|Error!\n)")
            if started.group(1) == "Error!\n":
                program.expect_next("Playing the sound failed.\n")
                status = program.wait()
                if status != 1:
                    raise Failure("a stream that could not start ended the program with "
                                  "status %d" % status)
                if program.error_text():
                    raise Failure("standard error: %r" % program.error_text()[:2000])
                program.terminal_restored()
                print("ok: full-device: the first write failed as the stream started: "
                      "'Error!', status 1")
                return
        else:
            expect_start(program)
        window = window_of(program, x.display)
        wait_until(server.client_playing, "the program to play into %s" % server.name)
        time.sleep(1.0)  # a few blocks through the server
        if server.name != "full-device" and program.error_text():
            raise Failure("standard error while the server runs: %r" % program.error_text()[:2000])

        server.kill()
        # Long enough for a device that stops asking to be noticed (a few blocks), and for any
        # back end's chatter to show.
        wait_until(lambda: program.error_text() != "", "the program's line about the lost output",
                   timeout=10)
        time.sleep(2.0)
        check_one_line(program, server.driver, "after the loss")
        print("ok: %s: %s" % (server.name, program.error_text().strip()))

        settings = Settings(FIRST_NOTE)
        for key in "eet":
            settings.key(key)
            program.type(key)
            program.expect(STATUS_END)
        wait_for_picture(x.display, window, picture(settings), "after the loss, keys e e t")
        print("ok: the picture follows the keys without the output")

        program.type(".")
        typed = time.monotonic()
        try:
            program.process.wait(timeout=QUIT_BOUND + 10)
        except subprocess.TimeoutExpired:
            pass  # wait() below reports it
        took = time.monotonic() - typed
        status = program.wait()
        program.expect(STATUS_END)
        if status != 0:
            raise Failure("'.' ended the program with status %d" % status)
        if took > QUIT_BOUND:
            raise Failure("'.' took %.1f s to end the program (bound %.0f s)" % (took, QUIT_BOUND))
        program.terminal_restored()
        check_one_line(program, server.driver, "at the end")
        print("ok: '.' ended it in %.2f s with status 0, terminal restored" % took)
    finally:
        if program is not None:
            program.close()
        x.close()
        server.close()


def main():
    binary, name = sys.argv[1], sys.argv[2]
    run_server_test(name, lambda: loss(binary, SERVERS[name]))


if __name__ == "__main__":
    main()
