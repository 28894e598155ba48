#!/usr/bin/env python3
"""The manual page, checked as Debian's tools read it and against the program's own keys.

- The source page and the installed (compressed, versioned) page pass `mandoc -Tlint`, give
  their NAME line to `lexgrog` (the whatis database), and format without a warning from groff
  run as lintian runs it.
- The installed page's footer names the project's version.
- Every key that app/controls.cpp handles, and every added key of app/added_keys.h (the
  presets' and the scope's: no two additions may take one key, nor a described one), is a tag
  of CONSOLE KEYS, and the added keys stand in the README's key table; every window key of app/window_events.cpp is a tag of WINDOW KEYS: a key added to
  the program without its line in the page fails here.
- The MIDI controller map of app/midi_control.h (kMidiControllers, and the channel mode
  messages beside it) is the page's list of controllers, number for number: each controller
  the code maps is listed with its knob, and the page lists no controller the code does not
  answer.

Usage: manual_page_check.py SOURCE_PAGE INSTALLED_PAGE_GZ VERSION APP_DIR
(the README is APP_DIR/../README.md)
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


def readme_keys(readme):
    """The keys of the README's key table: each key in a code span of its own ("`a` / `q`")."""
    lines = readme.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip() == "## Keys")
    keys = set()
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            for span in re.findall(r"`([^`]+)`", line):
                keys |= {word for word in span.split() if len(word) == 1}
    return keys


def check_keys(source, app_dir):
    controls = ""
    for name in ("controls.cpp",):  # the synthesizer's keys
        with open(os.path.join(app_dir, name)) as f:
            controls += f.read()
    # The keys of the switches, and those of the table of oscillator settings.
    console_keys = set(re.findall(r"case '(.)':", controls))
    console_keys |= set(re.findall(r"\{'(.)', &Voice::", controls))
    # The keys added to the described ones, each a constant of its own.
    with open(os.path.join(app_dir, "added_keys.h")) as f:
        added = re.findall(r"constexpr char (k\w+) = '(.)';", f.read())
    taken = {}
    for name, key in added:
        if key in console_keys or key in taken:
            raise Failure(f"added key {name} takes '{key}', already {taken.get(key, 'a described key')}")
        taken[key] = name
    if len(added) < 2:
        raise Failure(f"the added keys were not found in {app_dir}/added_keys.h")
    console_keys |= set(taken)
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
    with open(os.path.join(app_dir, os.pardir, "README.md")) as f:
        missing = sorted(console_keys - readme_keys(f.read()))
    if missing:
        raise Failure(f"console keys missing from the README's key table: {missing}")


def roff_text(lines):
    """The words of roff lines as they read: macro names and escapes left out."""
    words = []
    for line in lines:
        if line.startswith("."):
            line = line.split(" ", 1)[1] if " " in line else ""
        line = line.replace("\\ ", " ").replace("\\-", "-").replace("\\&", "").replace('"', "")
        words.append(line)
    return " ".join(" ".join(words).split())


# The words a knob of app/midi_control.h is named by in the page.
KNOB_WORDS = {"ampl": "amplitude", "freq": "frequency", "type": "waveform",
              "attack": "attack", "decay": "decay", "sustain": "sustain"}


def check_midi_controllers(source, app_dir):
    with open(os.path.join(app_dir, "midi_control.h")) as f:
        header = f.read()
    mapped = {int(n): knob for n, knob in re.findall(r"\{(\d+), MidiKnob::(\w+)\}", header)}
    # The channel mode messages beside the map: kAllSoundOff is "All Sound Off".
    for name, n in re.findall(r"constexpr uint8_t k(\w+) = (\d+);", header):
        mapped[int(n)] = " ".join(re.findall(r"[A-Z][a-z]*", name))
    if len(mapped) < 20:
        raise Failure(f"the controller map was not found in {app_dir}/midi_control.h: {mapped}")

    # The page's controllers: a .TP whose tag is "CC n", then its text.
    lines = section(source, "MIDI")
    listed = {}
    for i, line in enumerate(lines[:-1]):
        tag = re.fullmatch(r"\.B CC (\d+)", lines[i + 1]) if line == ".TP" else None
        if not tag:
            continue
        end = next((j for j in range(i + 2, len(lines))
                    if lines[j] in (".TP", ".PP") or lines[j].startswith(".SS")), len(lines))
        number = int(tag.group(1))
        if number in listed:
            raise Failure(f"CC {number} is listed twice under MIDI")
        listed[number] = roff_text(lines[i + 2:end])

    for number, knob in sorted(mapped.items()):
        if number not in listed:
            raise Failure(f"CC {number} ({knob}) has no line under MIDI")
        if "_" in knob:
            owner, field = knob.split("_", 1)
            words = f"{owner.upper()} {KNOB_WORDS[field]}"
        else:
            words = knob
        if words not in listed[number]:
            raise Failure(f"CC {number} drives {words} in the code; the page says: {listed[number]}")
    extra = sorted(set(listed) - set(mapped))
    if extra:
        raise Failure(f"the page lists controllers the code does not answer: {extra}")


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
        source = f.read()
    check_keys(source, app_dir)
    check_midi_controllers(source, app_dir)
    print("manual page: lint-clean, versioned, every key and MIDI controller listed")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        sys.exit(1)
