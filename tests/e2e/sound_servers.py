"""Sound servers of the test's own: a pulse server with null sinks (PulseAudio, or PipeWire's
pulse server where that is the one installed), PipeWire with WirePlumber and a null sink, JACK
on its dummy driver, and an ALSA device whose writes fail. Each lives in
a private folder (its runtime folder, sockets, configuration), is started and stopped by the
test, and never touches a server the user runs: the program reaches it through a private ALSA
configuration (ALSA_CONFIG_PATH, whose default device is the server) and through environment
variables that name the private sockets.

Not a test itself (its name does not end in _e2e.py).
"""

import bisect
import glob
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from program_harness import Failure, TIMEOUT

RATE = 44100
FRAME_BYTES = 4  # 16-bit stereo

# Where scripts/install-sound-servers puts the PipeWire ALSA plugin when the package that
# carries it cannot be installed (it conflicts with PulseAudio and takes over the machine's
# ALSA default).
PRIVATE_PIPEWIRE_ALSA = "/usr/local/lib/scopesynth-tests/alsa-lib"

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

# How near a JACK recorder's slip (a cycle it ran late, in a later cycle of the server's) a
# fault in the recording is the recorder's: the check finds it where the frames stop matching,
# within the cycle the recorder slipped in (256 frames on the test server) or the next.
SLIP_REACH_FRAMES = 1024


def recorder_slipped(frame, frames, slips):
    """Whether a JACK recorder ran out of step (at one of the recording frames `slips`)
    within reach of the fault of `frames` frames at `frame` of the recording (a gap, or 0
    frames: where the check lost its place): a recorder that ran in a later cycle of the
    server's than its own recorded that cycle's frames, not the ones the program played in its
    own (the program came first: the recorder follows it in the server's graph)."""
    return any(frame - SLIP_REACH_FRAMES <= slip <= frame + frames + SLIP_REACH_FRAMES
               for slip in slips)


class Unavailable(Exception):
    """The server cannot run on this machine; the reason says why."""


def run_server_test(what, body):
    """Runs `body()` as a CTest test: "passed", or "FAILED:" with status 1 on a Failure. Where
    `what` (a server) cannot run here it skips (status 77), except under CI, which must run it."""
    try:
        body()
    except Unavailable as reason:
        if os.environ.get("CI"):
            print("FAILED: %s cannot run here, and CI must run this test: %s" % (what, reason))
            sys.exit(1)
        print("SKIPPED: %s cannot run here: %s" % (what, reason))
        sys.exit(SKIP)
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("passed")


def require(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise Unavailable("not installed: " + ", ".join(missing)
                          + " (scripts/install-sound-servers installs them)")


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


class SoundServer:
    """The private folder, the processes started in it, and the ALSA configuration that points
    the program's default device at the server."""

    name = "?"
    driver = "default"  # the ALSA device the program is to choose in its dialog
    driver_list = "Alsa"  # the output type whose driver list the dialog shows
    program_args = ()  # what the program is started with to reach the server

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="scopesynth-%s-" % self.name)
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.processes = []  # (name, Popen); the server proper first
        self.alsa_config = os.path.join(self.dir, "asound.conf")
        # The servers' own environment: nothing of the user's session (no display, no D-Bus,
        # no runtime folder), everything in the private folder.
        self.server_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_STATE_HOME": os.path.join(self.dir, "state"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
        }
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        # For the program and the tools: no sound server is ever started on their behalf, and a
        # pulse client only ever reaches the private server (or none).
        self.client_env = {
            # Our configuration alone, not the machine's: its default device is the test's
            # server and nothing else is defined, so no plugin of the machine's configuration
            # is probed (some leave allocations behind when ALSA unloads them, which a
            # LeakSanitizer build reports), and no user setting changes what the test plays.
            "ALSA_CONFIG_PATH": self.alsa_config,
            "PULSE_CLIENTCONFIG": client_conf,
            "PULSE_SERVER": "unix:" + os.path.join(self.runtime, "no-pulse-server"),
            "JACK_NO_START_SERVER": "1",
            "JACK_DEFAULT_SERVER": "scopesynth-test-none-%d" % os.getpid(),
        }

    def start_process(self, name, argv, env_changes=None):
        env = dict(self.server_env, **(env_changes or {}))
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self.processes.append((name, process))
        return process

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def logs(self):
        """The end of each of its processes' logs, headed by the process's name."""
        return "".join("--- %s ---\n%s\n" % (name, self.log(name))
                       for name in dict(self.processes))

    def check_running(self):
        for name, process in self.processes:
            if process.poll() is not None:
                raise Failure("%s ended (status %s):\n%s" % (name, process.returncode, self.log(name)))

    def kill(self):
        """The server goes away as in a crash: SIGKILL to the server proper."""
        name, process = self.processes[0]
        process.kill()
        process.wait()

    def client_playing(self):
        """True once a client plays into the server."""
        raise NotImplementedError

    def end_processes(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def close(self):
        self.end_processes()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def write_alsa_config(self, text, path=None):
        """Our ALSA configuration (at `path`, the program's unless given): the machine's
        defaults (period times and the like, as every ALSA program gets them), then `text`."""
        with open(path or self.alsa_config, "w") as f:
            f.write(machine_alsa_defaults())
            f.write(text)

    def tool(self, argv, **kwargs):
        """A command-line tool of the server, run against the private server."""
        env = dict(os.environ, **self.server_env)
        env.update(self.client_env)
        return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=TIMEOUT,
                              **kwargs)


def machine_alsa_defaults():
    """The `defaults.` settings of the machine's alsa.conf, without its hooks, which load the
    machine's whole configuration."""
    for path in ("/usr/share/alsa/alsa.conf", "/etc/alsa/alsa.conf"):
        if os.path.exists(path):
            with open(path) as f:
                return "".join(line for line in f if line.startswith("defaults."))
    return ""


def alsa_plugin(name):
    """The path of ALSA's plugin module libasound_module_pcm_NAME.so, or None."""
    for pattern in ("/usr/lib/*/alsa-lib/", "/usr/lib/alsa-lib/", "/usr/lib64/alsa-lib/",
                    PRIVATE_PIPEWIRE_ALSA + "/"):
        found = glob.glob(pattern + "libasound_module_pcm_%s.so" % name)
        if found:
            return found[0]
    return None


def aplay_control_stream(server, buffer_seconds, env):
    """A control stream through ALSA's default device as `env` defines it, fed a sound that is
    never silent, with the device buffer the program asks for, `buffer_seconds`. The server
    serves it as it serves the program, so that a gap the server makes for a stream of that
    buffer (its main thread held back longer than the buffer lasts, say) is in both
    recordings."""
    buffer_us = int(round(buffer_seconds * 1e6))
    return ControlStream(server, ["aplay", "-q", "-t", "raw", "-f", "S16_LE", "-r", "44100",
                                  "-c", "2", "--buffer-time=%d" % buffer_us,
                                  "--period-time=%d" % (buffer_us // 4)], env_changes=env)


class PulseClients:
    """What the tests do with a pulse server, whichever server it is: see who plays into a
    sink, record a sink's monitor, and pace the null sinks."""

    sink = "scopesynth_test"
    control_sink = "scopesynth_control"

    def pulse_client_env(self, socket):
        self.client_env["PULSE_SERVER"] = "unix:" + socket
        self.client_env["PULSE_SINK"] = self.sink
        # A control stream plays into a sink of its own, through the same path.
        self.control_env = dict(self.client_env, PULSE_SINK=self.control_sink)
        return ('pcm.!default { type pulse server "unix:%s" }\n'
                'ctl.!default { type pulse server "unix:%s" }\n' % (socket, socket))

    def pace(self):
        # A null sink takes its timing from its clients: with no one asking for low latency it
        # renders up to 2 s at a time, and a stream is asked for its frames in bursts seconds
        # apart. A low-latency reader of each monitor paces the sinks in periods of about 10 ms,
        # as a sound card's clock would.
        self.pacers = [self.recorder(sink, keep=False) for sink in (self.sink, self.control_sink)]
        for pacer in self.pacers:
            pacer.wait_flowing()

    def client_playing(self, sink=None):
        """True once a stream plays into `sink` (the program's unless named)."""
        sinks = self.tool(["pactl", "list", "short", "sinks"]).stdout.splitlines()
        index = [line.split()[0] for line in sinks if line.split()[1:2] == [sink or self.sink]]
        inputs = self.tool(["pactl", "list", "short", "sink-inputs"]).stdout.splitlines()
        return any(line.split()[1:2] == index for line in inputs)

    def recorder(self, sink=None, keep=True):
        """A recording of `sink`'s monitor (the program's sink unless named)."""
        return Recorder(self, ["pacat", "--record", "--raw", "--format=s16le", "--rate=44100",
                               "--channels=2", "--latency-msec=10",
                               "-d", (sink or self.sink) + ".monitor"], keep)

    def control_stream(self, buffer_seconds):
        """The control stream, into the control sink: a player through the program's path
        (ALSA's default device, the pulse plugin) with the program's device buffer."""
        return aplay_control_stream(self, buffer_seconds, self.control_env)

    def close(self):
        for pacer in getattr(self, "pacers", []):
            pacer.end()
        super().close()


class PulseAudioServer(PulseClients, SoundServer):
    """PulseAudio with two null sinks at 44100 Hz, 16-bit stereo (the program's and a control
    stream's), no real device. The program plays through ALSA's `pulse` plugin.

    With `pipe_speed`, the server has one sink instead, which writes what it plays into a pipe
    that `pipe` (a PipeSink) reads at `pipe_speed` times real time: the pace of the reads is
    the pace of the whole chain, sink, client and the program's stream. The Wine tests play
    into it through Wine's own pulse driver (server_address_env()), no ALSA plugin between."""

    name = "pulseaudio"

    def __init__(self, pipe_speed=None):
        require("pulseaudio", "pacat", "parecord", "pactl")
        if pipe_speed is None and alsa_plugin("pulse") is None:
            raise Unavailable("no ALSA pulse plugin (libasound2-plugins)")
        super().__init__()
        socket = os.path.join(self.runtime, "native")
        config = os.path.join(self.server_env["XDG_CONFIG_HOME"], "pulse")
        os.makedirs(config)
        with open(os.path.join(config, "daemon.conf"), "w") as f:
            f.write("default-sample-rate = 44100\nalternate-sample-rate = 44100\n"
                    "default-sample-format = s16le\ndefault-sample-channels = 2\n"
                    "avoid-resampling = yes\nexit-idle-time = -1\nflat-volumes = no\n")
        self.pipe = None if pipe_speed is None else PipeSink(self.dir, pipe_speed)
        script = os.path.join(self.dir, "default.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    % socket)
            if self.pipe is not None:
                self.sink = self.pipe.sink
                f.write(self.pipe.module_line())
            else:
                for sink in (self.sink, self.control_sink):
                    f.write("load-module module-null-sink sink_name=%s rate=44100 format=s16le "
                            "channels=2\n" % sink)
            f.write("set-default-sink %s\n" % self.sink)
        self.write_alsa_config(self.pulse_client_env(socket))
        self.argv = ["pulseaudio", "--daemonize=no", "--use-pid-file=no", "-n", "-F", script,
                     "--exit-idle-time=-1", "--log-target=stderr", "--log-level=notice"]
        self.start_process("pulseaudio", self.argv)
        try:
            wait_until(lambda: self._answers(), "the private PulseAudio server")
        except Failure:
            log = self.log("pulseaudio")
            self.close()
            raise Failure("PulseAudio did not start:\n" + log)
        if self.pipe is None:
            self.pace()  # the pipe's reads pace its sink

    def server_address_env(self):
        """The variables that lead a pulse client to this server and to no other."""
        return {name: self.client_env[name] for name in ("PULSE_SERVER", "PULSE_CLIENTCONFIG")}

    def close(self):
        if self.pipe is not None:
            self.pipe.close()
        super().close()

    def restart(self):
        """After kill(): the same server again, on the same socket, paced as before."""
        self.start_process("pulseaudio", self.argv)
        # The server proper first again; the killed one forgotten.
        self.processes = [self.processes.pop()] + [(n, p) for n, p in self.processes
                                                   if p.poll() is None]
        wait_until(lambda: self._answers(), "the private PulseAudio server, restarted")
        for pacer in getattr(self, "pacers", []):
            pacer.end()
        self.pace()

    def server_process(self):
        return self.processes[0][1]

    def _answers(self):
        self.check_running()
        return self.tool(["pactl", "info"]).returncode == 0


class PipeSink:
    """A pulse sink that writes what it plays, 44100 Hz 16-bit stereo, into a pipe in `folder`,
    read here at `speed` times real time and written to a recording between record() and
    stop(). Slower than real time, the program has more time for each block than a loaded
    machine (or the emulation of 32-bit x86 under Wine) might give it in real time; what it
    plays is the same.

    (Wine's ALSA driver into ALSA's null device is no recorder of real time: that device takes
    any amount at once, so Wine's mixer runs ahead of real time, and pads any of its periods
    that finds too little ready with silence. A null sink's monitor is no better there: the
    server rewrites what a sink has mixed ahead when a stream starts, which a monitor has
    already passed on.)"""

    sink = "capture"

    def __init__(self, folder, speed=1.0):
        self.speed = speed
        self.path = os.path.join(folder, "sink.raw")
        os.mkfifo(self.path)
        self.lock = threading.Lock()
        self.recording = None  # the open file that takes the sink's output, while recording
        self.fifo = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.closed = False
        self.reader = threading.Thread(target=self._read_sink, daemon=True)
        self.reader.start()

    def module_line(self):
        """The server's script line that loads the sink."""
        return ("load-module module-pipe-sink sink_name=%s file=%s format=s16le rate=%d "
                "channels=2 use_system_clock_for_timing=no\n" % (self.sink, self.path, RATE))

    def _read_sink(self):
        start = time.monotonic()
        taken = 0
        while not self.closed:
            due = int((time.monotonic() - start) * RATE * FRAME_BYTES * self.speed) - taken
            if due < 4096:
                time.sleep(0.005)
                continue
            ready, _, _ = select.select([self.fifo], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.fifo, min(due, 65536))
            except OSError:
                continue
            taken += len(chunk)
            with self.lock:
                if self.recording is not None:
                    self.recording.write(chunk)

    def record(self, path):
        """Writes what the sink plays into `path`, raw 16-bit stereo, until stop()."""
        with self.lock:
            self.recording = open(path, "wb")

    def stop(self):
        time.sleep(0.5)  # what was played last leaves the sink
        with self.lock:
            if self.recording is not None:
                self.recording.close()
                self.recording = None

    def close(self):
        self.stop()
        self.closed = True
        self.reader.join(2)
        os.close(self.fifo)


class PipeWireServer(SoundServer):
    """PipeWire with WirePlumber (on a D-Bus session bus of its own) and null sinks, the graph
    at 44100 Hz; no real device, no Bluetooth, no camera. The program plays through PipeWire's
    ALSA plugin."""

    name = "pipewire"
    sinks = ("scopesynth_test", "scopesynth_control")  # the program's, a control stream's
    control_sink = "scopesynth_control"

    def __init__(self):
        require("pipewire", "wireplumber", "dbus-daemon", "pw-cli", "pw-metadata")
        self.check_alsa_plugin()
        super().__init__()
        config = self.server_env["XDG_CONFIG_HOME"]
        os.makedirs(os.path.join(config, "pipewire", "pipewire.conf.d"))
        with open(os.path.join(config, "pipewire", "pipewire.conf.d", "50-scopesynth-test.conf"),
                  "w") as f:
            f.write("context.properties = {\n"
                    "    default.clock.rate = 44100\n"
                    "    default.clock.allowed-rates = [ 44100 ]\n"
                    "}\n"
                    "context.objects = [\n")
            for priority, sink in enumerate(self.sinks):
                f.write("    { factory = adapter\n"
                        "        args = {\n"
                        "            factory.name     = support.null-audio-sink\n"
                        "            node.name        = \"%s\"\n"
                        "            media.class      = \"Audio/Sink\"\n"
                        "            audio.position   = \"FL,FR\"\n"
                        "            audio.rate       = 44100\n"
                        "            priority.session = %d\n"
                        "        }\n"
                        "    }\n" % (sink, 2000 - priority))
            f.write("]\n")
        # Sorted after the packaged *-config.lua files and before their 90-enable-all.lua.
        for folder, text in (("main.lua.d", "alsa_monitor.enabled = false\n"
                                            "v4l2_monitor.enabled = false\n"
                                            "libcamera_monitor.enabled = false\n"),
                             ("bluetooth.lua.d", "bluez_monitor.enabled = false\n")):
            os.makedirs(os.path.join(config, "wireplumber", folder))
            with open(os.path.join(config, "wireplumber", folder, "51-scopesynth-test.lua"),
                      "w") as f:
                f.write(text)
        bus = "unix:path=" + os.path.join(self.runtime, "bus")
        self.server_env["DBUS_SESSION_BUS_ADDRESS"] = bus
        self.client_env["PIPEWIRE_RUNTIME_DIR"] = self.runtime
        self.write_alsa_config(self.alsa_device())
        self.start_process("pipewire", ["pipewire"])
        self.start_process("dbus-daemon", ["dbus-daemon", "--session", "--address=" + bus,
                                           "--nofork", "--nopidfile"])
        try:
            wait_until(lambda: self._socket_ready("pipewire-0") and self._socket_ready("bus"),
                       "PipeWire and its D-Bus")
            self.start_process("wireplumber", ["wireplumber"])
            wait_until(self._sink_is_default, "WirePlumber to choose the test sink")
            self.start_servers_on_top()
        except Failure:
            logs = self.logs()
            self.close()
            raise Failure("PipeWire did not start:\n" + logs)

    def check_alsa_plugin(self):
        self.plugin = alsa_plugin("pipewire")
        if self.plugin is None:
            raise Unavailable("no PipeWire ALSA plugin (scripts/install-sound-servers puts one "
                              "in %s)" % PRIVATE_PIPEWIRE_ALSA)

    def alsa_device(self, node=None):
        """The default device: PipeWire's ALSA plugin, playing into the node named (the
        default sink unless given)."""
        target = ' playback_node "%s"' % node if node else ""
        return ('pcm_type.pipewire { lib "%s" }\n'
                'pcm.!default { type pipewire server "pipewire-0"%s }\n' % (self.plugin, target))

    def start_servers_on_top(self):
        pass

    def _socket_ready(self, name):
        self.check_running()
        return os.path.exists(os.path.join(self.runtime, name))

    def _sink_is_default(self):
        self.check_running()
        return self.sinks[0] in self.tool(["pw-metadata", "0", "default.audio.sink"]).stdout

    def client_playing(self, sink=None):
        """True once a stream plays into `sink` (the program's unless named): a link into it."""
        name = sink or self.sinks[0]
        ids = [i for i, fields in self.objects("Node").items() if fields.get("node.name") == name]
        return any(link.get("link.input.node") in ids for link in self.objects("Link").values())

    def objects(self, kind):
        """PipeWire's objects of `kind` (Node, Link...): their fields by id, as pw-cli lists
        them."""
        found, fields = {}, None
        for line in self.tool(["pw-cli", "ls", kind]).stdout.splitlines():
            head = re.match(r"\s*id (\d+), type ", line)
            if head:
                fields = found.setdefault(head.group(1), {})
                continue
            field = re.match(r'\s*([\w.]+) = "(.*)"$', line)
            if field and fields is not None:
                fields[field.group(1)] = field.group(2)
        return found

    def control_stream(self, buffer_seconds):
        """The control stream, into the control sink: a player through the program's path
        (PipeWire's ALSA plugin) with the program's device buffer, as for a pulse server."""
        config = self.alsa_config + ".control"
        self.write_alsa_config(self.alsa_device(self.control_sink), config)
        return aplay_control_stream(self, buffer_seconds,
                                    dict(self.client_env, ALSA_CONFIG_PATH=config))

    def recorder(self, sink=None, keep=True):
        """A recording of what the sink plays (its monitor), read in periods of about 10 ms as
        the pulse servers' sinks are paced."""
        return Recorder(self, ["pw-record", "--format=s16", "--rate=44100", "--channels=2",
                               "--latency=10ms", "-P", "stream.capture.sink=true",
                               "--target", sink or self.sinks[0], "-"], keep)


class PipeWirePulseServer(PulseClients, PipeWireServer):
    """PipeWire as above with its pulse server, for a machine whose pulse server is PipeWire's:
    two null sinks (the program's and a control stream's); the program plays through ALSA's
    `pulse` plugin, and the sinks' monitors are recorded through the pulse server."""

    name = "pipewire-pulse"
    sinks = (PulseClients.sink, PulseClients.control_sink)

    def check_alsa_plugin(self):
        require("pipewire-pulse", "pacat", "pactl")
        if alsa_plugin("pulse") is None:
            raise Unavailable("no ALSA pulse plugin (libasound2-plugins)")

    def alsa_device(self):
        return self.pulse_client_env(os.path.join(self.runtime, "pulse", "native"))

    def start_servers_on_top(self):
        self.start_process("pipewire-pulse", ["pipewire-pulse"])
        wait_until(lambda: self.tool(["pactl", "info"]).returncode == 0,
                   "PipeWire's pulse server")
        self.pace()

    def client_playing(self, sink=None):
        return PulseClients.client_playing(self, sink)

    def recorder(self, sink=None, keep=True):
        return PulseClients.recorder(self, sink, keep)


def PulseServer():
    """The machine's kind of pulse server: PulseAudio where it is installed, else PipeWire's."""
    if shutil.which("pulseaudio") is None and shutil.which("pipewire-pulse") is not None:
        return PipeWirePulseServer()
    return PulseAudioServer()


class JackServer(SoundServer):
    """jackd on its dummy driver (44100 Hz, periods of 256 frames), under a server name of its
    own. The program plays through ALSA's `jack` plugin; PortAudio's JACK host API finds the
    server as well, as it would a user's."""

    name = "jack"

    def __init__(self):
        require("jackd", "jack_lsp")
        if alsa_plugin("jack") is None:
            raise Unavailable("no ALSA jack plugin (libasound2-plugins)")
        super().__init__()
        server_name = "scopesynth-test-%d" % os.getpid()
        self.server_env["JACK_DEFAULT_SERVER"] = server_name
        self.server_env["JACK_NO_AUDIO_RESERVATION"] = "1"  # no D-Bus device reservation
        self.client_env["JACK_DEFAULT_SERVER"] = server_name
        self.write_alsa_config(
            "pcm.!default { type jack playback_ports { 0 system:playback_1 "
            "1 system:playback_2 } }\n")
        self.start_jackd()
        try:
            wait_until(self._answers, "the private JACK server")
        except Failure:
            log = self.log("jackd")
            self.close()
            raise Failure("jackd did not start:\n" + log)

    control_sink = "scopesynth_control_rec"  # the control stream's recorder

    def record_with(self, tap):
        """From now on the program's ALSA device plays into a recorder (`tap`, the path of
        tests/jack_tap), which recorder() starts, in place of the dummy playback ports."""
        self.tap = tap
        self.write_alsa_config(
            "pcm.!default { type jack playback_ports { 0 scopesynth_rec:in_1 "
            "1 scopesynth_rec:in_2 } }\n")

    def recorder(self, sink=None, keep=True):
        """A recording of the program's sound, or of the control stream's (`sink` names the
        control's recorder), taken in JACK's own cycle."""
        return Recorder(self, [self.tap, "record", sink or "scopesynth_rec"], keep)

    def control_stream(self, buffer_seconds):
        """The control stream: a JACK client playing in the server's cycle (which is its
        buffer, whatever the program's)."""
        return ControlStream(self, [self.tap, "play", "scopesynth_control",
                                    self.control_sink], fed=False)

    # Without real-time scheduling, as most machines (and CI's containers) allow. On a busy
    # machine its cycles then come late and clients miss some; where the system grants it, a
    # figure may ask for it, as a JACK user's server runs.
    realtime = False

    @staticmethod
    def realtime_granted():
        """Whether the system grants real-time scheduling here (root, or an rtprio limit)."""
        return subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0

    def start_jackd(self):
        self.start_process("jackd", ["jackd", "--realtime" if self.realtime else "--no-realtime",
                                     "-d", "dummy", "-r", "44100", "-p", "256"])

    def server_process(self):
        return self.processes[0][1]

    def restart(self):
        """After kill(): the same server again, under the same name. Its clients (a recorder)
        are the caller's to start again."""
        self.start_jackd()
        # The server proper first again; the killed one forgotten.
        self.processes = [self.processes.pop()] + [(n, p) for n, p in self.processes
                                                   if p.poll() is None]
        wait_until(self._answers, "the private JACK server, restarted")

    def _answers(self):
        self.check_running()
        return "system:playback_1" in self.tool(["jack_lsp"]).stdout

    def client_playing(self, sink=None):
        port = (sink or "scopesynth_rec") + ":in_1" if getattr(self, "tap", None) \
            else "system:playback_1"
        connections = self.tool(["jack_lsp", "-c"]).stdout
        return re.search(r"^%s\n\s+\S" % re.escape(port), connections, re.M) is not None

    def close(self):
        # A jackd that did not end in order leaves its entry in JACK's machine-wide table of
        # servers, which holds eight; only a server of the same name reclaims it. One killed by
        # a test does not, nor, often, one told to end: it tells its clients, and one that went
        # away without closing (a program that ended) gives it SIGPIPE, of which it dies (status
        # -13). After eight such ends no JACK server starts on the machine ("Too many servers
        # already active"). So a server of the same name is started once more and ended in
        # order, which leaves nothing behind.
        self.end_processes()
        if any(name == "jackd" and process.returncode != 0 for name, process in self.processes):
            self.processes = []
            self.start_jackd()
            try:
                wait_until(self._answers, "the JACK server that clears the table", timeout=10)
            except Failure:
                pass
        super().close()
        for path in glob.glob("/dev/shm/jack*%s*" % self.server_env["JACK_DEFAULT_SERVER"]):
            try:
                os.remove(path)
            except OSError:
                pass


class JackDirectServer(JackServer):
    """The same JACK server, which the program plays through directly (--jack), choosing the
    server's playback ports (the device "system") in its JACK driver list."""

    driver = "system"
    driver_list = "JACK Audio Connection Kit"
    program_args = ("--jack",)

    def record_with(self, tap):
        """From now on the program chooses the recorder's client in its dialog, which connects
        its ports to the recorder's."""
        super().record_with(tap)
        self.driver = "scopesynth_rec"


class FailingDevice(SoundServer):
    """No server: ALSA's default device is a `file` plugin over `null` whose file is /dev/full,
    so every write of the played sound fails (no space left on the device)."""

    name = "full-device"

    def __init__(self):
        if not os.path.exists("/dev/full"):
            raise Unavailable("no /dev/full")
        super().__init__()
        self.write_alsa_config('pcm.null { type null }\n'
                               'pcm.!default { type file slave.pcm "null" file "/dev/full" '
                               'format "raw" }\n')

    def kill(self):
        pass  # it fails by itself, from the first block on

    def client_playing(self):
        return True


# "pulseaudio": the machine's pulse server
SERVERS = {"pulseaudio": PulseServer, "pipewire": PipeWireServer, "jack": JackServer,
           "jack-direct": JackDirectServer, "full-device": FailingDevice}


class Recorder:
    """A recording of the server's monitor, read as it comes. Each read is timestamped, so a
    frame's index converts to the moment it reached the monitor: no later than the first read
    that brought it, and than any later read, less the frames between (the server may lose
    time before it, as a JACK server's dummy driver does when its cycles come late)."""

    # How far after a frame's own read later reads are looked at for an earlier bound.
    LOOK_AHEAD_SECONDS = 2.0

    def __init__(self, server, argv, keep=True):
        env = dict(os.environ, **server.server_env)
        env.update(server.client_env)
        self.error_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                        stderr=self.error_file, start_new_session=True)
        self.keep = keep  # False: only counted, as a reader that paces a null sink
        self.count = 0
        self.data = bytearray()
        self.reads = []  # (frames read so far, monotonic time) after each read
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            now = time.monotonic()
            if not chunk:
                return
            with self.lock:
                self.count += len(chunk)
                if self.keep:
                    self.data += chunk
                # The last frame of this read was there at `now` at the latest.
                self.reads.append((self.count // FRAME_BYTES, now))

    def frames(self):
        with self.lock:
            return self.count // FRAME_BYTES

    def wait_flowing(self):
        """Waits until the monitor delivers (a null sink's monitor starts late)."""
        wait_until(lambda: self.frames() > RATE // 10, "the monitor's recording to flow")

    OUT_OF_STEP = re.compile(r"^jack_tap: out of step at recording frame (\d+): [-+]\d+ frames\n",
                             re.M)

    def said(self):
        self.error_file.seek(0)
        return self.error_file.read().decode(errors="replace")

    def errors(self):
        """What the recorder said on its standard error (jack_tap: the frames it dropped),
        its cycles out of step aside (see out_of_step)."""
        return self.OUT_OF_STEP.sub("", self.said())

    def out_of_step(self):
        """The recording frames where the recorder's cycle ran late, in a later cycle of the
        server's (jack_tap): there the recording skips or repeats what the player played."""
        return [int(frame) for frame in self.OUT_OF_STEP.findall(self.said())]

    def frames_by(self, moment):
        """The frames the recording held at `moment` (monotonic seconds)."""
        with self.lock:
            reads = list(self.reads)
        at = bisect.bisect_right([when for _, when in reads], moment)
        return reads[at - 1][0] if at > 0 else 0

    def time_of(self, frame):
        with self.lock:
            reads = list(self.reads)
        first = bisect.bisect_right(reads, (frame, float("inf")))
        if first == len(reads):
            raise Failure("frame %d was never recorded" % frame)
        moment = reads[first][1] - (reads[first][0] - frame) / RATE
        for count, now in reads[first + 1:]:
            if now > reads[first][1] + self.LOOK_AHEAD_SECONDS:
                break
            moment = min(moment, now - (count - frame) / RATE)
        return moment

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.reader.join(5)

    def stop(self, path):
        """Ends the recording and writes what it holds to `path`."""
        self.end()
        with self.lock, open(path, "wb") as f:
            f.write(self.data)


class ControlStream:
    """A control stream through the server: a player (`argv`) playing a sound that is never
    silent and whose frames tell their order (left: index % 30000 + 1), so that a silence or a
    skip in its recording is one the server or the machine made. With `fed`, the player reads
    the sound on its standard input, fed here; else it makes the sound itself. Its environment
    is the server's with `env_changes` (the program's client environment unless given)."""

    # A fed player that stops while it is fed (aplay through ALSA's pulse plugin, once in many
    # runs on a loaded machine: "write error: Input/output error") is started again after
    # RESTART_SECONDS, as its user would start it, and its stop kept in `stops`: the gap it
    # leaves is in the control recording, where it counts as the path's. After MAX_STOPS stops
    # (a server that refused the player again, say) the player is left stopped, and
    # `kept_until` is when it first stopped: its recording says nothing from then on.
    MAX_STOPS = 5
    RESTART_SECONDS = 0.2

    def __init__(self, server, argv, fed=True, env_changes=None):
        self.argv = argv
        self.env = dict(os.environ, **server.server_env)
        self.env.update(server.client_env if env_changes is None else env_changes)
        self.fed = fed
        # What the player says goes to a file, read if it fails (a pipe nobody read could fill).
        self.errors = tempfile.TemporaryFile()
        self.process = self._start()
        self.feeder = None
        self.feeding = threading.Event()
        self.status = None
        self.stops = []  # (monotonic seconds, status, what the player said)
        if fed:
            # Each frame holds its index: left = index % 30000 + 1, never 0.
            cycle = b"".join(struct.pack("<hh", i + 1, 1) for i in range(30000))
            self.feeding.set()
            self.feeder = threading.Thread(target=self._feed, args=(cycle,), daemon=True)
            self.feeder.start()

    def _start(self):
        self.errors.seek(0)
        self.errors.truncate()
        return subprocess.Popen(self.argv, env=self.env,
                                stdin=subprocess.PIPE if self.fed else None,
                                stdout=subprocess.DEVNULL, stderr=self.errors,
                                start_new_session=True)

    def _feed(self, cycle):
        while self.feeding.is_set():
            try:
                self.process.stdin.write(cycle)
                self.process.stdin.flush()
            except (OSError, ValueError):
                # The player went away (or end() closed its input, which stops the feeding).
                if not self.feeding.is_set():
                    return
                status = self.process.wait()
                try:
                    self.process.stdin.close()
                except OSError:
                    pass
                self.stops.append((time.monotonic(), status, self.said()))
                if self.kept_until is not None:
                    return
                time.sleep(self.RESTART_SECONDS)
                if not self.feeding.is_set():
                    return
                self.process = self._start()

    @property
    def kept_until(self):
        """None while the player is kept playing; once it was left stopped, when it first
        stopped."""
        return self.stops[0][0] if len(self.stops) >= self.MAX_STOPS else None

    def end(self):
        """Ends the stream once it played what it was given; True if its player ended well
        (its status is kept in `status`)."""
        if self.feeder is not None:
            # The feeder stops between two writes, so the player's input ends on a whole frame
            # (closing the pipe under a write could cut one, which the player reports as an
            # error); a write in progress ends as the player takes it, within a second.
            self.feeding.clear()
            self.feeder.join(10)
            try:
                self.process.stdin.close()
            except OSError:
                pass
        else:
            self.process.terminate()
        try:
            self.status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.kill()
            return False
        return self.status == 0

    def said(self):
        """The last lines the player wrote to its standard error."""
        self.errors.seek(0)
        lines = self.errors.read().decode(errors="replace").splitlines()
        return "\n".join(lines[-10:])

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# --- The program on a server -----------------------------------------------------------

def choose_device(program, driver, driver_list="Alsa"):
    """The start-up dialog: '1' (Alsa on Linux; refused with --jack, JACK staying), then the
    device named `driver` from the list headed `driver_list`."""
    program.expect(r"Output Type\n.*Press a corresponding number or ESC to quit\n")
    program.type("1")
    listing = program.expect(re.escape(driver_list) + r" Driver list\n-+\n(.*?)-+\n"
                             r"Press a corresponding number or ESC to quit\n")
    for line in listing.group(1).splitlines():
        number, _, name = line.partition(" - ")
        if name == driver:
            program.type(number)  # a digit, or from the tenth on the key the line shows
            return
    raise Failure("the device %r is not in the driver list:\n%s" % (driver, listing.group(1)))


def random_notes(count):
    """The notes of the first `count` random notes of a run (the main thread's generator from
    its start state): r % 10 + 53."""
    state, notes = 1, []
    for _ in range(count):
        state = (state * 214013 + 2531011) % (1 << 32)
        notes.append(((state >> 16) & 0x7FFF) % 10 + 53)
    return notes


def check_recording(checker, path, notes, ahead=8, max_lost=None, timeout=600):
    """Runs recording_check; its report as a dict: start, notes [(frame, note)], dropouts
    [(frame, frames, lost)], end, matched, lost (a frame or None), status, errors. `max_lost`:
    the most frames a dropout may lose (recording_check's default: two blocks). A check that
    takes longer than `timeout` seconds (a recording full of gaps, each searched for where the
    render goes on) reports nothing but status -1."""
    extra = [] if max_lost is None else ["--max-lost", str(max_lost)]
    report = {"notes": [], "dropouts": [], "lost": None, "start": None, "end": None,
              "matched": 0}
    try:
        run = subprocess.run([checker, path] + [str(n) for n in notes] + ["--ahead", str(ahead)]
                             + extra, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        report.update(status=-1, errors="recording_check took longer than %d s" % timeout)
        return report
    report.update(status=run.returncode, errors=run.stderr.strip())
    for line in run.stdout.splitlines():
        word, *fields = line.split()
        if word == "start":
            report["start"], report["start_lost"] = int(fields[0]), int(fields[1])
        elif word == "note":
            report["notes"].append((int(fields[0]), int(fields[1])))
        elif word == "dropout":
            report["dropouts"].append((int(fields[0]), int(fields[1]),
                                       None if fields[2] == "?" else int(fields[2])))
        elif word == "lost":
            report["lost"] = int(fields[0])
        elif word == "end":
            report["end"], report["matched"] = int(fields[0]), int(fields[1])
    return report


def silent_runs(path, shortest=4):
    """The runs of at least `shortest` silent frames (both samples 0) between the first and the
    last sound of a recording, as (frame, frames): the server's silence where the program's
    sound was missing. The program's own sound never holds 0 on both channels for long."""
    with open(path, "rb") as f:
        data = f.read()
    silent = b"\0\0\0\0"
    frames = len(data) // FRAME_BYTES
    first = 0
    while first < frames and data[4 * first:4 * first + 4] == silent:
        first += 1
    last = frames
    while last > first and data[4 * last - 4:4 * last] == silent:
        last -= 1
    runs, at = [], first
    pattern = silent * shortest
    while True:
        found = data.find(pattern, 4 * at, 4 * last)
        if found < 0:
            return runs
        if found % 4:  # not frame-aligned: look again from the next frame
            at = found // 4 + 1
            continue
        start = found // 4
        end = start + shortest
        while end < last and data[4 * end:4 * end + 4] == silent:
            end += 1
        runs.append((start, end - start))
        at = end


def busy_core():
    """A process that keeps one core busy until killed."""
    import sys
    return subprocess.Popen([sys.executable, "-c", "while True: pass"])
