#!/usr/bin/env python3
"""MIDI input through JACK, played as a keyboard and a controller play it: a private JACK server
on its dummy driver (tests/e2e/sound_servers.py), the program started with --midi and playing
through ALSA's jack plugin, and a JACK client of the test's own (tests/midi_jack_client.cpp) that
sends notes, pitch bends and controllers to the program's input "scopesynth" and records the
program's sound.

- The client's port is connected by the program itself, and again after the client has gone
  away and come back.
- Notes: each note-on sets `note` to the MIDI note minus 11 (the status block shows it), the
  newest held note wins and releasing it goes back to the note still held; releasing the last
  one says "UNTRIG". Running status and a clock byte inside a message play as they should, and
  so do the notes after a SysEx message cut short (an event with F0 and no F7).
- Pitch bend: a bend of +1 semitone sounds, bit for bit, as the next note up; back at the
  centre the sound is the unbent note's again.
- The recording of all of this is the engine's own render of those notes, frame by frame
  (recording_check).
- Controllers: the status block and the window's picture follow the mapped knobs.
- Figures, printed, not judged: MIDI-to-ear latency over 20 notes (the frame a note-on left
  the client to the first recorded frame at its pitch, on JACK's one clock), and a flood of
  note-ons at rising rates: how many the program took, how many it dropped.

Usage: midi_jack_e2e.py SCOPESYNTH RECORDING_CHECK MIDI_JACK_CLIENT
Exits with 77 (CTest's skip) when JACK cannot run here, except under CI (CI set).
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import Failure, Program, XServer, expect_start, window_of  # noqa: E402
from scope_window_e2e import Settings, f32, picture, wait_for_picture  # noqa: E402
from sound_servers import (JackServer, check_recording, choose_device,  # noqa: E402
                           recorder_slipped, run_server_test, wait_until)

RATE = 44100
FIRST_NOTE = 54  # the run's first random note
STATUS_END = r"VCA \[[^\n]*\] \n"


class MidiClient:
    """The test's JACK client on the private server, driven line by line."""

    def __init__(self, server, binary):
        env = dict(os.environ, **server.server_env)
        env.update(server.client_env)
        self.process = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, bufsize=1)
        self.answer("ready")

    def answer(self, word):
        line = self.process.stdout.readline()
        if not line.startswith(word):
            raise Failure("the MIDI test client said %r, not %r" % (line, word))
        return [int(x) for x in line.split()[1:]]

    def command(self, line, word):
        self.process.stdin.write(line + "\n")
        return self.answer(word)

    def send(self, hex_bytes):
        return self.command("send " + hex_bytes, "sent")[0]

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def connected_to_us(server):
    listing = server.tool(["jack_lsp", "-c"]).stdout
    return re.search(r"^scopesynth:scopesynth\n(\s+\S.*\n)*?\s+midi_test:out\n", listing,
                     re.M) is not None


def xruns(server):
    """The cycles jackd has logged as late so far: a client that had not finished its part."""
    with open(os.path.join(server.dir, "jackd.log"), errors="replace") as f:
        return f.read().count("JackEngine::XRun")


def deliver(server, send, seen, attempts=3):
    """send(), then seen(), which raises Failure when the program did not do what was sent.
    Without real-time scheduling on a machine whose two cores are busy, the server's clients
    are now and then late for a cycle (an xrun, which jackd logs), and the MIDI events of that
    cycle can be lost between the test's client and the program's: a loss of the machine's,
    not of the program's. So a failure after an xrun sends it all again, at most `attempts`
    times; without one it fails the test. Returns what the last send() returned."""
    for attempt in range(attempts):
        before = xruns(server)
        sent = send()
        try:
            seen()
            return sent
        except Failure as failure:
            if attempt + 1 == attempts or xruns(server) == before:
                raise
            print("note: sent again after an xrun of the JACK server (%s)" % failure)


def expect_note(program, note):
    """A status block whose note line shows `note`."""
    program.expect(r"Note \[%d\] -> \[[^\n]*\]\n[^N]*?" % note + STATUS_END)


def status_after_key(program):
    """The status block that an unmapped console key prints: the state as it is now. (MIDI's
    own blocks, held back at most 100 ms, are out by then and passed over.)"""
    time.sleep(0.25)
    program.seen = len(program.text())
    program.type("w")
    return program.expect(r"Note \[(-?\d+)\] -> \[([^\]]*)\]\n(.*?)" + STATUS_END)


def note_freq(note):
    return f32(8.1757989 * 2.0 ** ((note + 11) / 12.0))


def wait_for_frequency(program, note, what):
    """The note line, after an unmapped key, shows `note`'s frequency once the blocks rendered
    before the change have played."""
    expected = "%f" % note_freq(note)
    shown = []

    def shows():
        shown.append(status_after_key(program).group(2))
        return shown[-1] == expected
    try:
        wait_until(shows, what)
    except Failure:
        raise Failure("%s: the note line shows %s Hz, not %s" % (what, shown[-1], expected))


def play(binary, checker, client_binary):
    server = JackServer()
    x = XServer()
    client = program = None
    notes = [58, FIRST_NOTE]  # the notes the recording goes through: 58 until the first note
    try:
        client = MidiClient(server, client_binary)
        record_start = client.command("record", "recording")[0]
        program = Program(binary, display=x.display, env_changes=server.client_env,
                          args=["--midi"])
        choose_device(program, server.driver)
        expect_start(program)
        window = window_of(program, x.display)
        wait_until(lambda: connected_to_us(server), "the program to connect the client's port")
        print("ok: the program connected the client's MIDI port")

        # Notes: (bytes, the note it leaves, whether it releases the last note); None for a
        # message that plays nothing. A SysEx cut short (F0 without its F7) ends at the next
        # status byte: the notes after it play.
        steps = [("F0 7E 7F 06 01", None, False),  # SysEx cut short
                 ("90 3C 64", 49, False),       # C4 held
                 ("90 40 64", 53, False),       # E4 on top
                 ("80 40 00", 49, False),       # E4 off: back to C4, legato
                 ("90 48 64", 61, False),       # C5 on top
                 ("90 48 00", 49, False),       # velocity 0: off, back to C4
                 ("80 3C 00", 49, True),        # the last note off: UNTRIG, the pitch stays
                 ("90 3E 64 3E 00", 51, True),  # on, then off by running status
                 ("F0 43 10 4C 00", None, False),  # SysEx cut short, after running status
                 ("90 F8 41 64", 54, False)]    # a clock byte inside the message
        for data, note, untrig in steps:
            if note is None:
                client.send(data)
                continue

            def seen():
                if untrig:
                    program.expect(r"UNTRIG\n")
                expect_note(program, note)
            deliver(server, lambda: client.send(data), seen)
            if note != notes[-1]:
                notes.append(note)
            time.sleep(0.4)  # heard for a while: the recording shows each note
        print("ok: notes, legato, velocity 0, running status, a clock byte and SysEx cut short")

        deliver(server, lambda: client.send("E0 00 60"),  # +4096: one semitone up
                lambda: wait_for_frequency(program, 55, "bent one semitone up"))
        notes.append(55)
        time.sleep(0.4)
        deliver(server, lambda: client.send("E0 00 40"),  # the centre
                lambda: wait_for_frequency(program, 54, "the bend back at the centre"))
        notes.append(54)
        time.sleep(0.4)
        print("ok: a bend of one semitone is the next note's frequency, the centre the note's own")

        # MIDI-to-ear latency: 20 notes, each held long enough to be heard whole.
        sent = latency_notes(server, program, client, notes)
        check_and_measure(client, checker, server, notes, sent, record_start, "plain mode")

        # Controllers: the knobs, in the status block and the picture.
        settings = Settings(notes[-1])
        controllers = (("B0 07 32", settings.osc1, "ampl", f32(50 * 0.01)),
                       ("B0 01 0C", settings.lfo[0], "freq", f32(3 * 0.5)),
                       ("B0 17 03", settings.lfo[1], "freq", f32(3 * 0.1)),
                       ("B0 18 14", settings.lfo[1], "ampl", f32(20 * 0.01)))
        for _, osc, field, value in controllers:
            setattr(osc, field, value)

        def knobs_shown():
            time.sleep(0.3)
            lines = status_after_key(program).group(3)
            for expected in ("Ampl [0.500]", "Freq [1.500]", "Freq [0.300] Ampl [0.200]"):
                if expected not in lines:
                    raise Failure("the status block lacks %r:\n%s" % (expected, lines))
        deliver(server, lambda: [client.send(data) for data, _, _, _ in controllers],
                knobs_shown)
        wait_for_picture(x.display, window, picture(settings), "after the controllers")
        print("ok: controllers move the knobs: status block and picture")

        # The client goes away and comes back: the program connects it again.
        client.close()
        wait_until(lambda: not connected_to_us(server), "the client's port to go away")
        client = MidiClient(server, client_binary)
        wait_until(lambda: connected_to_us(server), "the program to connect the client again")
        deliver(server, lambda: client.send("90 45 64"), lambda: expect_note(program, 58))
        print("ok: a client that went away and came back is connected again")

        flood(program, client)

        program.quit()
        errors = program.error_text()
        if errors and not re.fullmatch(r"(scopesynth: \d+ MIDI events dropped[^\n]*\n)*", errors):
            raise Failure("standard error: %r" % errors[:2000])
        program.close()
        program = None
        wait_until(lambda: not connected_to_us(server), "the program's input to go away")
        low_latency(binary, checker, server, x, client)
    finally:
        if client is not None:
            client.close()
        if program is not None:
            program.close()
        x.close()
        server.close()


def latency_notes(server, program, client, notes, hold=0.6):
    """20 note-ons, 58 and 60 in turn, each held `hold` seconds: [(frame sent, note)]."""
    sent = []
    for i in range(20):
        note = 58 + (i % 2) * 2
        frame = deliver(server, lambda: client.send("90 %02X 64" % (note + 11)),
                        lambda: expect_note(program, note))
        sent.append((frame, note))
        notes.append(note)
        time.sleep(hold)
    return sent


def check_and_measure(client, checker, server, notes, sent, record_start, mode):
    """Stops the recording, checks it is the engine's render of `notes`, and prints the
    latency of the `sent` notes: from the frame a note-on left the client to the first
    recorded frame at its pitch."""
    path = os.path.join(server.dir, "midi.raw")
    frames, missed = client.command("stop " + path, "stopped")
    slips = client.command("slips", "slips")
    print("recording: %d frames, %d cycles the test's client missed" % (frames, missed))
    report = check_recording(checker, path, notes)
    if report["status"] != 0:
        # Frames lost in a dropout of the machine's (a JACK cycle the whole graph missed, on a
        # busy machine) can hide a note change from the check, and where the test's client ran
        # out of step (an xrun) the recording skips or repeats the program's frames; a
        # recording that goes wrong with neither is the program's fault.
        lost = report["lost"]
        after_dropout = lost is not None and any(
            frame <= lost for frame, _, _ in report["dropouts"])
        at_slip = lost is not None and recorder_slipped(lost, 0, slips)
        if not after_dropout and not at_slip:
            raise Failure("%s: the recording (%d frames) is not the engine's render of the "
                          "notes %r: %s (dropouts %r, lost from %r, the test's client out of "
                          "step at %r)" % (mode, frames, notes, report["errors"],
                                           report["dropouts"], lost, slips))
        print("%s: the check lost its place at frame %d, %s; no latency figure"
              % (mode, lost, "where the test's client ran out of step" if at_slip else
                 "after a dropout of the machine's (%d dropouts)" % len(report["dropouts"])))
        return
    print("ok: %s: the recording is the engine's render of the notes %r" % (mode, notes))
    heard = report["notes"][-len(sent):]
    latencies = [(record_start + frame - sent_frame) / RATE * 1000.0
                 for (frame, _), (sent_frame, _) in zip(heard, sent)]
    print("figure: %s: MIDI-to-ear latency over %d notes: mean %.1f ms, max %.1f ms"
          % (mode, len(latencies), sum(latencies) / len(latencies), max(latencies)))


def low_latency(binary, checker, server, x, client):
    """The program again, in the low-latency mode: the 20 notes' recording and latency."""
    record_start = client.command("record", "recording")[0]
    program = Program(binary, display=x.display, env_changes=server.client_env,
                      args=["--midi", "--low-latency"])
    try:
        choose_device(program, server.driver)
        expect_start(program)
        wait_until(lambda: connected_to_us(server), "the program to connect the client's port")
        time.sleep(0.5)
        notes = [58, FIRST_NOTE]
        sent = latency_notes(server, program, client, notes, hold=0.25)
        check_and_measure(client, checker, server, notes, sent, record_start, "low-latency mode")
        program.quit("the low-latency program")
    finally:
        program.close()


def flood(program, client):
    """Note-ons at rising rates for a second each; the program's status blocks stay at about
    ten a second, it answers a console key at once after each, and what it dropped is told."""
    for rate in (1000, 10000, 50000, 200000, 1000000):
        before = program.text().count("VCA [")
        first, last = client.command("many 90 3C 64 %d %d" % (rate, rate), "sent")
        took = max(last - first, 1) / RATE
        time.sleep(0.3)
        status_after_key(program)
        blocks = program.text().count("VCA [") - before
        dropped = re.findall(r"(\d+) MIDI events dropped", program.error_text())
        print("figure: flood of %d note-ons asked at %d a second, sent by JACK in %.2f s "
              "(%.0f a second): %d status blocks; dropped by the program so far: %s"
              % (rate, rate, took, rate / took, blocks, dropped[-1] if dropped else "none"))
        # From the first event to the key's block: the flood, then the two waits of 0.3 s and
        # 0.25 s; at most one block each 100 ms, one at the start and the key's own.
        if blocks > 10 * (took + 0.55) + 2:
            raise Failure("%d status blocks for a flood of %.2f s" % (blocks, took))


def main():
    run_server_test("JACK", lambda: play(sys.argv[1], sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
