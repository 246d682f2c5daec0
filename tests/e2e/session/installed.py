"""Installs the Debian package once for the session suites that run side by side, and purges it
again: `installed.py install` and `installed.py purge` (as root; needs VELMOR_BUILD).

Installing writes a short idle time into /etc/default/velmor and an /etc/velmor/velmor.bat that
appends a line to the file its session names in VELMOR_TEST_MARKER. It refuses to run where a
velmor package or a velmor.bat is there already, and purging removes only what it wrote."""

import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402

BUILD = os.environ.get("VELMOR_BUILD", "")
IDLE = 3  # seconds: VELMOR_IDLE_SECONDS for every session suite
DEFAULTS = "/etc/default/velmor"
BATCH = "/etc/velmor/velmor.bat"
LIBRARY = "/usr/lib/velmor"
SAVER = f"{LIBRARY}/Velmor.scr"
SESSION = f"{LIBRARY}/velmor-session"
AUTOSTART = "/etc/xdg/autostart/velmor.desktop"
SWAY_ENTRY = "/etc/sway/config.d/velmor.conf"
# What the batch file appends: when, where it ran, and as whom.
MARKER_SCRIPT = """#!/bin/sh
# Written by the session suites' fixture: notes each start in the file its session names.
echo "started $(date +%s.%N) $(pwd) $(id -u)" >> "${VELMOR_TEST_MARKER:-/dev/null}"
"""


def version():
    """The package version the build made, as the build wrote it down."""
    path = os.path.join(BUILD, "velmor-deb-version.txt")
    if not os.path.exists(path):
        harness.missing(f"no Linux build with a package at {BUILD}")
    with open(path) as f:
        return f.read().strip()


def package_file():
    return os.path.join(BUILD, f"velmor_{version()}_amd64.deb")


def run(*args, **kwargs):
    return subprocess.run([harness.which(args[0]), *args[1:]], capture_output=True, text=True,
                          check=True, **kwargs).stdout


def apt_get(*args):
    # Others may be installing on this machine: wait for the lock rather than fail.
    return run("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args,
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=600)


def installed_status():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "velmor"], capture_output=True,
                            text=True)
    return result.stdout if result.returncode == 0 else ""


def session_command():
    """The program the installed autostart entry starts, as a session would run it."""
    with open(AUTOSTART) as f:
        return shlex.split(re.search(r"^Exec=(.*)$", f.read(), re.M).group(1))


def ours(processes):
    """Of (pid, command line) pairs, those of the package and of the watchers it started."""
    return [(pid, words) for pid, words in processes
            if words[:1] in (["swayidle"], ["xss-lock"])
            or any(word.startswith(LIBRARY + "/") for word in words)]


def events(log):
    """The saver's record lines in a session log."""
    try:
        with open(log, errors="replace") as f:
            return [line.strip() for line in f if line.startswith("velmor: event")]
    except FileNotFoundError:
        return []


def marker_lines(path):
    """The batch file's lines: [started, time, folder, uid]."""
    try:
        with open(path) as f:
            return [line.split() for line in f if line.startswith("started")]
    except FileNotFoundError:
        return []


def state_file():
    return os.path.join(BUILD, "velmor-installed-fixture.txt")


def install():
    if os.geteuid() != 0:
        harness.missing("installing the package needs root")
    if installed_status():
        sys.exit("a velmor package is installed already; the fixture will not touch it")
    if os.path.lexists(BATCH):
        sys.exit(f"{BATCH} exists already; the fixture will not touch it")
    made_folder = not os.path.isdir(os.path.dirname(BATCH))
    # Written first, so that the purge knows what is ours even if the install fails half-way.
    with open(state_file(), "w") as f:
        f.write("batch\n" + ("folder\n" if made_folder else ""))
    apt_get("install", "--no-install-recommends", package_file())
    with open(DEFAULTS, "w") as f:
        f.write(f"VELMOR_IDLE_SECONDS={IDLE}\n")
    os.makedirs(os.path.dirname(BATCH), exist_ok=True)
    with open(BATCH, "w") as f:
        f.write(MARKER_SCRIPT)
    os.chmod(BATCH, 0o755)
    print(f"installed {package_file()}, idle time {IDLE} s, {BATCH} written")


def purge():
    try:
        with open(state_file()) as f:
            ours = f.read().split()
    except FileNotFoundError:
        print("the fixture installed nothing; nothing to purge")
        return
    if installed_status():
        apt_get("purge", "velmor")
    if "batch" in ours and os.path.lexists(BATCH):
        os.remove(BATCH)
    if "folder" in ours and os.path.isdir(os.path.dirname(BATCH)):
        os.rmdir(os.path.dirname(BATCH))
    if os.path.exists(state_file()):
        os.remove(state_file())
    if installed_status() or os.path.lexists(DEFAULTS):
        sys.exit("the package is still there after the purge")
    print("purged")


if __name__ == "__main__":
    {"install": install, "purge": purge}[sys.argv[1]]()
