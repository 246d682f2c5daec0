"""What velmor-gnome-idle costs while it waits: in a headless gnome-shell session, with its idle
watch in place and nobody touching anything, the context switches of all its threads (each one
a wakeup) and its resident memory over a stretch of time, side by side with a floor measured at
the same time in the same session: `gdbus wait` for a name that never comes, a bare GDBus
client on the same bus. No figure is asserted.

    /usr/bin/python3 bench/gnome_idle_bench.py [--seconds 60] [--watcher PATH]

Needs gnome-shell, python3-gi and libglib2.0-bin (gdbus); runs as root, like the GNOME suites."""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import gnome  # noqa: E402
import harness  # noqa: E402


def sample(pid):
    """(voluntary, involuntary context switches summed over its threads, VmRSS in kB, threads)."""
    voluntary = involuntary = 0
    tasks = os.listdir(f"/proc/{pid}/task")
    for task in tasks:
        with open(f"/proc/{pid}/task/{task}/status") as f:
            fields = dict(line.split(":", 1) for line in f)
        voluntary += int(fields["voluntary_ctxt_switches"])
        involuntary += int(fields["nonvoluntary_ctxt_switches"])
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return voluntary, involuntary, rss, len(tasks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--watcher", default=os.path.join(ROOT, "build", "linux",
                                                          "velmor-gnome-idle"))
    args = parser.parse_args()

    shell = gnome.GnomeShell()
    try:
        shell.close_overview()
        log = open(os.path.join(shell.folder, "watcher.txt"), "w+")
        # An idle time far beyond the measurement: the watcher only waits.
        programs = {
            "velmor-gnome-idle": subprocess.Popen(
                [args.watcher, "--idle-seconds", "3600", "--", "/bin/true"], env=shell.env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log),
            "gdbus wait (floor)": subprocess.Popen(
                [harness.which("gdbus"), "wait", "--session", "org.velmor.Bench.NeverThere"],
                env=shell.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL),
        }

        def watching():
            log.seek(0)
            return "watching for" in log.read()
        harness.wait_for(watching, 15, "the watcher's idle watch")
        time.sleep(2)  # both settled after their start
        before = {name: sample(p.pid) for name, p in programs.items()}
        time.sleep(args.seconds)
        after = {name: sample(p.pid) for name, p in programs.items()}
        for p in programs.values():
            p.terminate()
            p.wait()
        log.seek(0)
        print(f"Idle, {args.seconds:g} s, headless gnome-shell session, nobody at the keys")
        print(f"{'program':<20} {'voluntary':>9} {'involuntary':>11} {'per s':>7} "
              f"{'VmRSS kB':>9} {'threads':>7}")
        figures = {}
        for name in programs:
            voluntary = after[name][0] - before[name][0]
            involuntary = after[name][1] - before[name][1]
            figures[name] = voluntary + involuntary
            print(f"{name:<20} {voluntary:>9} {involuntary:>11} "
                  f"{figures[name] / args.seconds:>7.2f} {after[name][2]:>9} {after[name][3]:>7}")
        floor = figures["gdbus wait (floor)"]
        watcher = figures["velmor-gnome-idle"]
        print(f"ratio of switches, watcher / floor: "
              f"{watcher / floor:.2f}" if floor else f"floor 0, watcher {watcher}")
        print("watcher said:", log.read().strip().replace("\n", " | "))
    finally:
        shell.close()


if __name__ == "__main__":
    main()
