"""The program installed as a user installs it: with `cmake --install` into a prefix, and as
the Debian package that cpack makes, unpacked into a scratch root (or, with --system,
installed onto this machine with dpkg and removed again). Each installed program is started
in a pseudo-terminal on an X server of its own, through the dialog to the help lines, and
quit with '.'.

Usage: install_package_e2e.py BUILD_DIR/scopesynth [--system]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_session import (ProgramSession, STATUS_BLOCK, XServer,  # noqa: E402
                             start_through_dialog)


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs).stdout


def start_and_quit(program, display):
    """Dialog, help lines, one key, '.': status 0 and the terminal as it was."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("XAUTHORITY", None)
    session = ProgramSession([program], env)
    try:
        at = start_through_dialog(session)
        session.send(b"z")
        at = session.expect(STATUS_BLOCK, 30, at)
        session.send(b".")
        session.expect(STATUS_BLOCK, 30, at)
        status = session.wait_exit(30)
        assert status == 0, f"{program} ended with status {status}"
        assert session.terminal_restored(), f"{program} left the terminal changed"
    finally:
        session.close()


def package_of(path):
    """The Debian package that owns a library file: the file the loader finds by its soname
    first (on merged /usr, under /lib or /usr/lib), then the file it points to."""
    candidates = []
    for p in (path, os.path.realpath(path)):
        candidates.append(p)
        if p.startswith("/usr/lib/"):
            candidates.append(p[len("/usr"):])
        elif p.startswith("/lib/"):
            candidates.append("/usr" + p)
    for p in candidates:
        found = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].strip()
    raise AssertionError(f"no package owns {path}")


def names_satisfying(package):
    """The package's own name and every name it provides."""
    provides = run(["dpkg-query", "-W", "-f=${Provides}", package])
    names = {package}
    for item in provides.split(","):
        if item.strip():
            names.add(item.split()[0])
    return names


def check_depends(deb, program):
    """Every library the program links comes from a package that Depends names."""
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    alternatives = [{alt.split()[0] for alt in clause.split("|")}
                    for clause in depends.split(",") if clause.strip()]
    declared = set().union(*alternatives) if alternatives else set()
    for wanted in ("libportaudio2", "libasound2"):
        assert wanted in declared, f"Depends lacks {wanted}: {depends}"
    assert any(name.startswith("libsdl1.2") for name in declared), f"Depends lacks SDL 1.2: {depends}"

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run(["readelf", "-d", program]))
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", program]), re.M))
    for soname in needed:
        assert soname in resolved, f"{soname} does not resolve on this machine"
        satisfying = names_satisfying(package_of(resolved[soname]))
        assert any(clause & satisfying for clause in alternatives), (
            f"{soname} comes from {sorted(satisfying)}, which Depends does not name: {depends}")


def main():
    build_dir = os.path.dirname(os.path.abspath(sys.argv[1]))
    on_system = "--system" in sys.argv[2:]
    scratch = tempfile.mkdtemp(prefix="scopesynth-install-")
    xserver = XServer()
    try:
        # cmake --install: the program lands in bin/ of the prefix and runs from there.
        prefix = os.path.join(scratch, "prefix")
        run(["cmake", "--install", build_dir, "--prefix", prefix])
        installed = os.path.join(prefix, "bin", "scopesynth")
        assert os.access(installed, os.X_OK), "cmake --install put no bin/scopesynth"
        start_and_quit(installed, xserver.display)

        # The Debian package: its files and its declared dependencies.
        packages = os.path.join(scratch, "packages")
        run(["cpack", "-G", "DEB", "-B", packages,
             "--config", os.path.join(build_dir, "CPackConfig.cmake")])
        debs = [f for f in os.listdir(packages) if f.endswith(".deb")]
        assert len(debs) == 1, f"cpack made {debs}"
        deb = os.path.join(packages, debs[0])
        contents = run(["dpkg-deb", "-c", deb])
        assert re.search(r" \./usr/bin/scopesynth$", contents, re.M), contents
        assert run(["dpkg-deb", "-f", deb, "Package"]).strip() == "scopesynth"

        if on_system:
            # Installed onto this machine: dpkg checks the dependencies against what is there.
            run(["dpkg", "-i", deb])
            try:
                assert shutil.which("scopesynth") == "/usr/bin/scopesynth"
                check_depends(deb, "/usr/bin/scopesynth")
                start_and_quit("/usr/bin/scopesynth", xserver.display)
            finally:
                run(["dpkg", "--purge", "scopesynth"])
            assert not os.path.exists("/usr/bin/scopesynth"), "dpkg --purge left the program"
        else:
            root = os.path.join(scratch, "root")
            run(["dpkg-deb", "-x", deb, root])
            unpacked = os.path.join(root, "usr", "bin", "scopesynth")
            check_depends(deb, unpacked)
            start_and_quit(unpacked, xserver.display)
    finally:
        xserver.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print("installed program started through the dialog and quit with status 0")


if __name__ == "__main__":
    main()
