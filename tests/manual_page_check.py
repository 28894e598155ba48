#!/usr/bin/env python3
"""The manual page, checked as Debian's tools read it and against the program's own keys.

- The source page and the installed (compressed, versioned) page pass `mandoc -Tlint`, give
  their NAME line to `lexgrog` (the whatis database), and format without a warning from groff
  run as lintian runs it.
- The installed page's footer names the project's version.
- Every key that app/controls.cpp and app/scope_keys.cpp handle is a tag of CONSOLE KEYS, and
  every window key of app/window_events.cpp a tag of WINDOW KEYS: a key added to the program
  without its line in the page fails here.

Usage: manual_page_check.py SOURCE_PAGE INSTALLED_PAGE_GZ VERSION APP_DIR
"""
import os
import re
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree


class Failure(Exception):
    pass


def tool(argv):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    return subprocess.run(argv, capture_output=True, text=True, env=env)


def check_formatting(page):
    lint = tool(["mandoc", "-Tlint", page])
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        raise Failure(f"mandoc -Tlint {page}:\n{lint.stdout}{lint.stderr}")
    whatis = tool(["lexgrog", page])
    if whatis.returncode != 0 or '"scopesynth - ' not in whatis.stdout:
        raise Failure(f"lexgrog {page} finds no NAME line: {whatis.stdout}{whatis.stderr}")
    # What lintian's check of manual pages runs; any message on standard error is a finding.
    groff = tool(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page])
    if groff.returncode != 0 or groff.stderr:
        raise Failure(f"groff on {page}:\n{groff.stderr}")


def section(source, title):
    """The lines of one .SH section."""
    lines = source.splitlines()
    start = lines.index(f".SH {title}") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start:end]


def tag_words(lines):
    """The words of every .TP tag in the lines, roff escapes undone ('\\-' is '-', '\\&' is
    nothing); the ' / ' and ', ' between keys dropped (a '/' standing alone is a key)."""
    words = set()
    for i, line in enumerate(lines[:-1]):
        if line != ".TP":
            continue
        tag = lines[i + 1]
        if tag.startswith("."):
            tag = tag.split(" ", 1)[1] if " " in tag else ""
        for part in shlex.split(tag.replace("\\", "\\\\"), posix=True):
            if part == "/":  # the key itself; the separator is the quoted " / "
                words.add(part)
                continue
            for word in part.split():
                word = word.replace("\\-", "-").replace("\\&", "").strip(",")
                if word and word != "/":
                    words.add(word)
        # A comma is a key too when it stands alone between others ("x c v b n , ;").
        if re.search(r"(^| ),( |$)", tag):
            words.add(",")
    return words


def check_keys(source, app_dir):
    controls = ""
    for name in ("controls.cpp", "scope_keys.cpp"):  # the synthesizer's keys, the window's
        with open(os.path.join(app_dir, name)) as f:
            controls += f.read()
    # The keys of the switches, and those of the table of oscillator settings.
    console_keys = set(re.findall(r"case '(.)':", controls))
    console_keys |= set(re.findall(r"\{'(.)', &Voice::", controls))
    with open(os.path.join(app_dir, "window_events.cpp")) as f:
        events = f.read()
    window_keys = {k.upper() for k in re.findall(r"case SDLK_([a-z]):", events)}
    if "SDLK_ESCAPE" in events:
        window_keys.add("Escape")
    if len(console_keys) < 30 or len(window_keys) < 7:
        raise Failure(f"the keys were not found in {app_dir}: {console_keys} {window_keys}")

    documented = tag_words(section(source, "CONSOLE KEYS"))
    missing = sorted(console_keys - documented)
    if missing:
        raise Failure(f"console keys without their line under CONSOLE KEYS: {missing}")
    documented = tag_words(section(source, "WINDOW KEYS"))
    missing = sorted(window_keys - documented)
    if missing:
        raise Failure(f"window keys without their line under WINDOW KEYS: {missing}")


def main():
    source_page, installed_page, version, app_dir = sys.argv[1:5]
    for page in (source_page, installed_page):
        check_formatting(page)

    footer = f"scopesynth {version}"
    header = tool(["zcat", installed_page]).stdout
    if not re.search(r'^\.TH SCOPESYNTH 1 \S+ "' + re.escape(footer) + '"', header, re.M):
        raise Failure(f"the installed page's header does not name {footer}")
    shown = tool(["man", "-P", "cat", "-l", installed_page]).stdout.splitlines()
    if not shown or not shown[-1].startswith(footer + " "):
        raise Failure(f"the installed page's footer is {shown[-1:]!r}, not {footer}")

    with open(source_page) as f:
        check_keys(f.read(), app_dir)
    print("manual page: lint-clean, versioned, every key listed")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        sys.exit(1)
