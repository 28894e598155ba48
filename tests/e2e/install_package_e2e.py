"""The program installed as a user installs it: with `cmake --install` into a prefix, and as
the Debian package that cpack makes, unpacked into a scratch root (or, with --system,
installed onto this machine with apt and removed again). Each installed program is started
in a pseudo-terminal on an X server of its own, through the dialog to the help lines, and
quit with '.'. Its manual page is found by `man` as a user looks it up, its licence and the
package's changelog are where Debian puts them, and removing the package leaves none of its
files behind.

Usage: install_package_e2e.py BUILD_DIR/scopesynth [--system]
"""

import fnmatch
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from program_harness import (STATUS_BLOCK, Program, XServer, choose_silent_output,  # noqa: E402
                             expect_start)


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs).stdout


# apt and dpkg wait for a lock another installation holds rather than fail at once.
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")

MAN_PAGE = "share/man/man1/scopesynth.1.gz"
DOC_DIR = "share/doc/scopesynth"


def man(argv):
    """`man` as a user runs it, its page written out plainly at 80 columns."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    return run(["man"] + argv, env=env)


def check_manual(shown, version):
    """The page as `man -P cat` shows it: its title, its NAME line and the version."""
    lines = shown.splitlines()
    assert lines and lines[0].startswith("SCOPESYNTH(1)"), f"man shows {lines[:1]}"
    assert any(re.match(r"\s+scopesynth - small software synthesizer", l) for l in lines), shown
    assert lines[-1].startswith(f"scopesynth {version} "), f"the page's footer is {lines[-1]!r}"


def upstream_version(deb):
    """The package's version without its Debian revision: the project's own version."""
    return run(["dpkg-deb", "-f", deb, "Version"]).strip().rsplit("-", 1)[0]


def check_debian_documents(root, deb):
    """The licence in the machine-readable format and the changelog, whose latest entry is the
    package's version, both in /usr/share/doc/scopesynth of an unpacked or installed root."""
    doc = os.path.join(root, "usr", DOC_DIR)
    with open(os.path.join(doc, "copyright")) as f:
        copyright_ = f.read()
    assert copyright_.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert re.search(r"^License: Expat$", copyright_, re.M), "copyright names no licence"
    with gzip.open(os.path.join(doc, "changelog.Debian.gz"), "rt") as f:
        latest = f.readline()
    version = run(["dpkg-deb", "-f", deb, "Version"]).strip()
    assert latest.startswith(f"scopesynth ({version}) "), f"changelog starts {latest!r}"


def dpkg_path_rules():
    """The path-exclude and path-include rules of dpkg's configuration, in order (minimal
    container images leave out /usr/share/man and most of /usr/share/doc this way)."""
    rules = []
    for name in ["/etc/dpkg/dpkg.cfg"] + sorted(glob.glob("/etc/dpkg/dpkg.cfg.d/*")):
        try:
            with open(name) as f:
                for line in f:
                    word, _, pattern = line.strip().partition(" ")
                    word = word.lstrip("-")
                    if word in ("path-exclude", "path-include") and pattern:
                        rules.append((word, pattern.strip().strip("=")))
        except OSError:
            pass
    return rules


def dpkg_installs(path):
    """Whether dpkg, as configured here, writes `path` when it installs a package: the last
    matching rule decides, as in dpkg."""
    verdict = True
    for word, pattern in dpkg_path_rules():
        if fnmatch.fnmatch(path, pattern):
            verdict = word == "path-include"
    return verdict


def install_and_remove(deb, display, unpacked_page):
    """apt installs the package onto this machine; everything is checked installed; apt
    removes it, and nothing of it is left."""
    own_files = [line.split(None, 5)[5][1:] for line in run(["dpkg-deb", "-c", deb]).splitlines()]
    own_dirs = [p.rstrip("/") for p in own_files if p.endswith("/")]
    existed_before = {d for d in own_dirs if os.path.isdir(d)}
    run(APT + ["install", "--no-install-recommends", os.path.abspath(deb)], env=APT_ENV)
    try:
        assert shutil.which("scopesynth") == "/usr/bin/scopesynth"
        check_depends(deb, "/usr/bin/scopesynth")
        version = upstream_version(deb)
        page = "/usr/" + MAN_PAGE
        if dpkg_installs(page):
            assert man(["-w", "scopesynth"]).strip() == page
            check_manual(man(["-P", "cat", "scopesynth"]), version)
        else:
            # This machine's dpkg leaves manual pages out: the page is checked from the package.
            print(f"dpkg here does not install {page}; the page is checked from the package")
            check_manual(man(["-P", "cat", "-l", unpacked_page]), version)
        documents = ("/usr/" + DOC_DIR + "/copyright", "/usr/" + DOC_DIR + "/changelog.Debian.gz")
        if all(dpkg_installs(p) for p in documents):
            check_debian_documents("/", deb)
        start_and_quit("/usr/bin/scopesynth", display)
    finally:
        run(APT + ["remove", "scopesynth"], env=APT_ENV)

    status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", "scopesynth"],
                            capture_output=True, text=True).stdout.strip()
    assert status in ("", "un"), f"after apt remove the package is still known: {status!r}"
    left = [p for p in own_files if not p.endswith("/") and os.path.lexists(p)]
    assert not left, f"apt remove left files of the package: {left}"
    left = [d for d in own_dirs if d not in existed_before and os.path.isdir(d)]
    assert not left, f"apt remove left directories the package made: {left}"


def start_and_quit(program, display):
    """Dialog, help lines, one key, '.': status 0 and the terminal as it was."""
    session = Program(program, display=display, env_changes={"XAUTHORITY": None})
    try:
        choose_silent_output(session)
        expect_start(session)
        session.type("z")
        session.expect(STATUS_BLOCK, 30)
        session.type(".")
        session.expect(STATUS_BLOCK, 30)
        status = session.wait(30)
        assert status == 0, f"{program} ended with status {status}"
        assert session.terminal_kept(), f"{program} left the terminal changed"
        assert not session.error_text(), f"{program} wrote to standard error: {session.error_text()!r}"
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
    assert "libasound2" in declared, f"Depends lacks libasound2: {depends}"
    assert any(name.startswith("libsdl1.2") for name in declared), f"Depends lacks SDL 1.2: {depends}"
    # PortAudio is linked into the program; the JACK client library it uses is not.
    assert any(name.startswith("libjack") for name in declared), f"Depends lacks JACK: {depends}"

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run(["readelf", "-d", program]))
    assert not any(n.startswith("libportaudio") for n in needed), f"PortAudio is shared: {needed}"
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
        # cmake --install: the program lands in bin/ of the prefix and runs from there; its
        # manual page is found by `man` in the prefix's man folder.
        prefix = os.path.join(scratch, "prefix")
        run(["cmake", "--install", build_dir, "--prefix", prefix])
        installed = os.path.join(prefix, "bin", "scopesynth")
        assert os.access(installed, os.X_OK), "cmake --install put no bin/scopesynth"
        manpath = os.path.join(prefix, "share", "man")
        page = os.path.join(prefix, MAN_PAGE)
        assert man(["-M", manpath, "-w", "scopesynth"]).strip() == page
        assert os.path.isfile(os.path.join(prefix, DOC_DIR, "copyright"))
        start_and_quit(installed, xserver.display)

        # The Debian package: its files and its declared dependencies.
        packages = os.path.join(scratch, "packages")
        run(["cpack", "-G", "DEB", "-B", packages,
             "--config", os.path.join(build_dir, "CPackConfig.cmake")])
        debs = [f for f in os.listdir(packages) if f.endswith(".deb")]
        assert len(debs) == 1, f"cpack made {debs}"
        deb = os.path.join(packages, debs[0])
        contents = run(["dpkg-deb", "-c", deb])
        for path in ("bin/scopesynth", MAN_PAGE, DOC_DIR + "/copyright",
                     DOC_DIR + "/changelog.Debian.gz"):
            assert re.search(rf" \./usr/{re.escape(path)}$", contents, re.M), (path, contents)
        assert run(["dpkg-deb", "-f", deb, "Package"]).strip() == "scopesynth"
        root = os.path.join(scratch, "root")
        run(["dpkg-deb", "-x", deb, root])
        unpacked_page = os.path.join(root, "usr", MAN_PAGE)
        check_debian_documents(root, deb)

        if on_system:
            install_and_remove(deb, xserver.display, unpacked_page)
        else:
            check_manual(man(["-P", "cat", "-l", unpacked_page]),
                         upstream_version(deb))
            unpacked = os.path.join(root, "usr", "bin", "scopesynth")
            check_depends(deb, unpacked)
            start_and_quit(unpacked, xserver.display)
    finally:
        xserver.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print("installed program started through the dialog and quit with status 0; "
          "its manual page found by man")


if __name__ == "__main__":
    main()
