#!/usr/bin/env python3
"""What each make target installs, on a simulated machine where no package is installed.

apt-get is replaced by a recorder and dpkg-query answers "not installed" for every package
(both put first on PATH); cmake, ctest and cpack do nothing and the programs are stubs, so that
only the install steps run, as they would on a fresh machine. `make` and `make run` must ask
apt for the build-and-run group alone: no sound server, debugger, linter, test framework or X
server. `make test`, `make bench` and `make package` add their own.

Usage: install_deps_check.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

BUILD_AND_RUN = {"g++", "cmake", "make", "pkg-config", "libsdl1.2-compat-dev",
                 "portaudio19-dev", "libasound2-dev", "libx11-dev", "librtmidi-dev",
                 "libsndfile1-dev", "libpng-dev"}
# What a player who only wants to hear the synth must not get.
NOT_FOR_PLAYING = {
    "sound server": {"pulseaudio", "pipewire", "pipewire-bin", "pipewire-pulse", "wireplumber",
                     "jackd2", "dbus-daemon", "pulseaudio-utils", "libasound2-plugins"},
    "debugger": {"gdb"},
    "linter": {"lintian", "mandoc"},
    "test framework": {"libgtest-dev", "libgmock-dev", "libbenchmark-dev"},
    "X server": {"xvfb", "xauth", "xdotool"},
    "compiler of the fuzzing": {"clang", "llvm"},
}

# target: (packages it must ask for, packages it must not ask for, whether only BUILD_AND_RUN)
CASES = [
    ("", BUILD_AND_RUN, set(), True),
    ("run", BUILD_AND_RUN, set(), True),
    ("test", BUILD_AND_RUN | {"libgtest-dev", "xvfb", "gdb", "jackd2", "pipewire",
                              "wireplumber", "pulseaudio-utils"}, {"lintian", "clang"}, False),
    ("bench", BUILD_AND_RUN | {"libbenchmark-dev"}, {"xvfb", "jackd2", "libgtest-dev"}, False),
    ("package", BUILD_AND_RUN | {"lintian", "dpkg-dev"}, {"xvfb", "jackd2", "libgtest-dev"}, False),
]

SHIMS = {
    # Records every call, one line of arguments each.
    "apt-get": '#!/bin/sh\necho "$*" >> "$APT_RECORD"\n',
    # Nothing is installed.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "debconf-set-selections": "#!/bin/sh\ncat > /dev/null\n",
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "cmake": "#!/bin/sh\nexit 0\n",
    "ctest": "#!/bin/sh\nexit 0\n",
    "cpack": "#!/bin/sh\nexit 0\n",
}


def requested(record):
    """The packages of every `apt-get install`, and the other apt-get verbs used."""
    packages, verbs = set(), []
    for line in record.splitlines():
        words = line.split()
        verb = next((w for w in words if not w.startswith("-")), "")
        verbs.append(verb)
        if verb == "install":
            packages |= {w for w in words[words.index("install") + 1:] if not w.startswith("-")}
    return packages, verbs


def run_target(source, scratch, target):
    shims = os.path.join(scratch, "bin")
    build = os.path.join(scratch, "build")
    record = os.path.join(scratch, "apt-" + (target or "all"))
    os.makedirs(shims, exist_ok=True)
    os.makedirs(build, exist_ok=True)
    for name, body in SHIMS.items():
        path = os.path.join(shims, name)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)
    os.makedirs(os.path.join(build, "bench"), exist_ok=True)
    for stub in ("scopesynth", os.path.join("bench", "scopesynth_bench")):
        with open(os.path.join(build, stub), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(build, stub), 0o755)
    open(record, "w").close()
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MAKELEVEL", "MFLAGS")}
    env["PATH"] = shims + os.pathsep + env.get("PATH", "")
    env["APT_RECORD"] = record
    command = ["make", "-C", source, "BUILD_DIR=" + build] + ([target] if target else [])
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120)
    with open(record) as f:
        return done.returncode, done.stdout, f.read()


def main():
    source = os.path.abspath(sys.argv[1])
    faults = []
    with tempfile.TemporaryDirectory(prefix="install-deps-check-") as scratch:
        for target, wanted, unwanted, only in CASES:
            name = "make " + target if target else "make"
            status, output, record = run_target(source, scratch, target)
            if status != 0:
                faults.append(f"{name} failed ({status}):\n{output}")
                continue
            packages, verbs = requested(record)
            print(f"{name}: apt-get {', '.join(verbs) or 'not called'}; "
                  f"asks for {' '.join(sorted(packages))}")
            if wanted - packages:
                faults.append(f"{name} does not ask for {' '.join(sorted(wanted - packages))}")
            if packages & unwanted:
                faults.append(f"{name} asks for {' '.join(sorted(packages & unwanted))}")
            if only:
                for kind, names in NOT_FOR_PLAYING.items():
                    if packages & names:
                        faults.append(f"{name} installs a {kind}: "
                                      f"{' '.join(sorted(packages & names))}")
                if packages - BUILD_AND_RUN:
                    faults.append(f"{name} asks for more than building and running needs: "
                                  f"{' '.join(sorted(packages - BUILD_AND_RUN))}")
                if set(verbs) - {"update", "install"}:
                    faults.append(f"{name} calls apt-get {' '.join(set(verbs))}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
