"""velmor-gnome-idle in a headless gnome-shell session, two figures:

- what it costs while it waits: with its idle watch in place and nobody touching anything, the
  context switches of all its threads (each one a wakeup) and its resident memory over a stretch
  of time (--seconds), side by side with a floor measured at the same time in the same session:
  `gdbus wait` for a name that never comes, a bare GDBus client on the same bus;
- its latency (--latency-pairs, 0 to skip): from the idle moment to the full-screen window on
  Xwayland's display, the watcher starting the saver (a copy, with a velmor.bat that just exits)
  and, in turn (A B A B ...), the bare FLTK floor window. The idle moment is when GNOME's own idle
  monitor says so: an idle watch of the benchmark's own with the same idle time, added before
  the input that starts the idle period. The map is seen by mapwatch; a rootless Xwayland has
  no root pixels, so there is no black-pixel figure here.

No figure is asserted.

    /usr/bin/python3 bench/gnome_idle_bench.py [--seconds 60] [--latency-pairs 5] [--watcher PATH]

Needs gnome-shell, python3-gi and libglib2.0-bin (gdbus); runs as root, like the GNOME suites."""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import gnome  # noqa: E402
import harness  # noqa: E402

from gi.repository import GLib  # noqa: E402  (gnome needs python3-gi anyway)

BUILD = os.path.join(ROOT, "build", "linux")
SAVER = os.path.join(BUILD, "Velmor.scr")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
MAPWATCH = os.path.join(ROOT, "build", "bench", "mapwatch")
IDLE = 2  # seconds, for the latency samples
BATCH = "#!/bin/sh\nexit 0\n"
MONITOR = ("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
           "org.gnome.Mutter.IdleMonitor")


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


class IdleWatch:
    """GNOME's idle monitor telling the benchmark itself when the idle time is reached: the
    moments of WatchFired for watches of its own, taken on a GLib main loop of their own."""

    def __init__(self, client):
        self.client = client
        self.fired = {}  # watch id: wall-clock seconds of each fire
        self.lock = threading.Lock()
        self.context = GLib.MainContext()
        self.context.push_thread_default()  # the subscription delivers on this context
        try:
            self.subscription = client.connection.signal_subscribe(
                None, MONITOR[2], "WatchFired", MONITOR[1], None, 0, self._on_fired)
        finally:
            self.context.pop_thread_default()
        self.loop = GLib.MainLoop(self.context)
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def _on_fired(self, connection, sender, path, interface, signal_name, parameters):
        now = time.time()
        watch, = parameters.unpack()
        with self.lock:
            self.fired.setdefault(watch, []).append(now)

    def add(self, milliseconds):
        watch, = self.client.call(*MONITOR, "AddIdleWatch", "t", milliseconds, reply="(u)")
        return watch

    def remove(self, watch):
        self.client.call(*MONITOR, "RemoveWatch", "u", watch)

    def fires(self, watch):
        with self.lock:
            return list(self.fired.get(watch, []))

    def close(self):
        self.client.connection.signal_unsubscribe(self.subscription)
        self.loop.quit()
        self.thread.join(5)


def latency_sample(shell, watch, nudger, watcher, program):
    """One idle period: the watcher started for `program`, the benchmark's watch added, a
    nudge that starts the idle period; the milliseconds from the watch's fire to the map."""
    log = open(os.path.join(shell.folder, "latency-watcher.txt"), "w+")
    nudger.nudge()  # the user is active while the watcher starts
    process = subprocess.Popen([watcher, "--idle-seconds", str(IDLE), "--", *program],
                               env=shell.env, cwd=shell.home, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
    ours = None
    mapwatch = None

    def said():
        log.seek(0)
        return log.read()
    try:
        harness.wait_for(lambda: process.poll() is not None or "watching for" in said(), 15,
                         "the watcher's idle watch")
        if process.poll() is not None:
            raise RuntimeError(f"the watcher ended: {said()}")
        mapwatch = subprocess.Popen([MAPWATCH, "--map-only"], env=shell.env,
                                    stdout=subprocess.PIPE, text=True)
        if mapwatch.stdout.readline().strip() != "ready":
            raise RuntimeError("mapwatch did not start")
        ours = watch.add(IDLE * 1000)
        nudged = time.time()
        nudger.nudge()  # both idle watches count from here
        line = [None]
        reader = threading.Thread(target=lambda: line.__setitem__(0, mapwatch.stdout.readline()))
        reader.start()
        reader.join(IDLE + 15)
        if not line[0]:
            raise RuntimeError(f"no full-screen window was mapped; the watcher said: {said()}")
        mapped = float(line[0])
        fired = harness.wait_for(lambda: [t for t in watch.fires(ours) if t > nudged], 5,
                                 "the benchmark's idle watch to fire")[0]
        started = re.findall(r"idle: started .* \(pid (\d+)\)", said())
        if len(started) != 1 or mapped < nudged:
            raise RuntimeError(f"not one start after the nudge: {said()}")
        pid = int(started[0])
        os.kill(pid, signal.SIGTERM)  # the saver or the floor, by its pid
        harness.wait_for(lambda: not harness.alive(pid), 5, "the program to end")
        return (mapped - fired) * 1000
    finally:
        if mapwatch:
            harness.end_process(mapwatch)
        if ours is not None:
            watch.remove(ours)
        harness.end_process(process)
        log.close()
        nudger.nudge()  # the user is back: the next idle period starts from the next sample
        time.sleep(0.3)


def summary(values):
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def latency(shell, watcher, pairs):
    for path in (SAVER, FLOOR, MAPWATCH):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build it first (./run-bench builds the bench programs)")
    folder = harness.SaverFolder(SAVER, batch=BATCH, parent=shell.folder)
    nudger = shell.remote_desktop()
    watch = IdleWatch(shell.client)
    try:
        ours, floor = [], []
        for _ in range(pairs):
            ours.append(latency_sample(shell, watch, nudger, watcher, [folder.binary, "/s"]))
            floor.append(latency_sample(shell, watch, nudger, watcher, [FLOOR]))
        print(f"Latency, {pairs} pairs in turn (A B A B ...), idle time {IDLE} s, from GNOME's "
              "WatchFired to the full-screen map on Xwayland", flush=True)
        print("| figure | ours: median (min-max) | reference: median (min-max) | reference "
              "| ours / reference |", flush=True)
        print(f"| GNOME watcher: idle to saver window (ms) | {summary(ours)} | {summary(floor)} "
              f"| FLTK floor | {statistics.median(ours) / statistics.median(floor):.2f} |",
              flush=True)
    finally:
        watch.close()
        nudger.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60,
                        help="the stretch for the waiting cost (0 to skip it)")
    parser.add_argument("--latency-pairs", type=int, default=5,
                        help="pairs of the latency figure (0 to skip it)")
    parser.add_argument("--watcher", default=os.path.join(BUILD, "velmor-gnome-idle"))
    args = parser.parse_args()

    shell = gnome.GnomeShell()
    try:
        shell.close_overview()
        if args.latency_pairs > 0:
            latency(shell, args.watcher, args.latency_pairs)
        if args.seconds > 0:
            waiting(shell, args)
    finally:
        shell.close()


def waiting(shell, args):
    """The waiting cost, side by side with the floor."""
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


if __name__ == "__main__":
    main()
