"""Installs the Debian package once for the session suites that run side by side, and purges it
again: `installed.py install` and `installed.py purge` (as root; needs VELMOR_BUILD).

Installing writes a short idle time into /etc/default/velmor and an /etc/velmor/velmor.bat that
appends a line to the file its session names in VELMOR_TEST_MARKER. It refuses to run where a
velmor package or a velmor.bat is there already, and purging removes only what it wrote."""

import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import package_test  # noqa: E402

IDLE = 3  # seconds: VELMOR_IDLE_SECONDS for every session suite
DEFAULTS = "/etc/default/velmor"
BATCH = package_test.BATCH
# What the batch file appends: when, where it ran, and as whom.
MARKER_SCRIPT = """#!/bin/sh
# Written by the session suites' fixture: notes each start in the file its session names.
echo "started $(date +%s.%N) $(pwd) $(id -u)" >> "${VELMOR_TEST_MARKER:-/dev/null}"
"""


SAVER = package_test.SAVER
LIBRARY = os.path.dirname(SAVER)


def session_command():
    """The program the installed autostart entry starts, as a session would run it."""
    with open(package_test.AUTOSTART) as f:
        return shlex.split(re.search(r"^Exec=(.*)$", f.read(), re.M).group(1))


def ours(processes):
    """Of (pid, command line) pairs, those of the package and of the watchers it started."""
    return [(pid, words) for pid, words in processes
            if words[:1] in (["swayidle"], ["xss-lock"])
            or any(word.startswith(LIBRARY + "/") for word in words)]


def events(log):
    """The saver's record lines in a session log."""
    with open(log, errors="replace") as f:
        return [line.strip() for line in f if line.startswith("velmor: event")]


def marker_lines(path):
    """The batch file's lines: [started, time, folder, uid]."""
    try:
        with open(path) as f:
            return [line.split() for line in f if line.startswith("started")]
    except FileNotFoundError:
        return []


def state_file():
    return os.path.join(package_test.BUILD, "velmor-installed-fixture.txt")


def install():
    if os.geteuid() != 0:
        harness.missing("installing the package needs root")
    if package_test.installed_status():
        sys.exit("a velmor package is installed already; the fixture will not touch it")
    if os.path.lexists(BATCH):
        sys.exit(f"{BATCH} exists already; the fixture will not touch it")
    made_folder = not os.path.isdir(os.path.dirname(BATCH))
    # Written first, so that the purge knows what is ours even if the install fails half-way.
    with open(state_file(), "w") as f:
        f.write("batch\n" + ("folder\n" if made_folder else ""))
    package_test.apt_get("install", "--no-install-recommends", package_test.package_file())
    with open(DEFAULTS, "w") as f:
        f.write(f"VELMOR_IDLE_SECONDS={IDLE}\n")
    os.makedirs(os.path.dirname(BATCH), exist_ok=True)
    with open(BATCH, "w") as f:
        f.write(MARKER_SCRIPT)
    os.chmod(BATCH, 0o755)
    print(f"installed {package_test.package_file()}, idle time {IDLE} s, {BATCH} written")


def purge():
    try:
        with open(state_file()) as f:
            ours = f.read().split()
    except FileNotFoundError:
        print("the fixture installed nothing; nothing to purge")
        return
    if package_test.installed_status():
        package_test.apt_get("purge", "velmor")
    if "batch" in ours and os.path.lexists(BATCH):
        os.remove(BATCH)
    if "folder" in ours and os.path.isdir(os.path.dirname(BATCH)):
        os.rmdir(os.path.dirname(BATCH))
    if os.path.exists(state_file()):
        os.remove(state_file())
    if package_test.installed_status() or os.path.lexists(DEFAULTS):
        sys.exit("the package is still there after the purge")
    print("purged")


if __name__ == "__main__":
    {"install": install, "purge": purge}[sys.argv[1]]()
