"""The session watchers' part in Velmor's start on idle, measured on Linux as root:

- from the idle time being reached to the saver's full-screen window (and, on Xorg, its black
  pixel), for xss-lock on the Xorg dummy server and swayidle under headless sway, each against
  the same watcher starting the bare FLTK floor window instead (A B A B ...), as a ratio;
- on Xorg, the same time cut in two where xss-lock starts the program (its execve, seen by
  strace): xss-lock's own part before, the program's own after; and the program started by hand
  on the same server, with no watcher at all (--trace-pairs);
- what the session entry costs while it waits: velmor-session has become the watcher by then,
  so its wakeups over 60 s and resident memory, in an X11 and in a sway session.

    python3 bench/session_bench.py [--pairs N] [--trace-pairs N] [--wait-seconds S]
                                   [--xss-lock-finds-session]

Needs the Linux build (build/linux) and the benchmarks' programs (build/bench: the floor and
mapwatch; ./run-bench builds them). The idle moment on Xorg is the last XTest move plus the idle
time; under sway it is when a second swayidle of the benchmark's own, given the same timeout,
fires (its own start of `date` counted in, a few milliseconds). No figure is asserted."""

import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(ROOT, "tests", "e2e", "session"), os.path.join(ROOT, "tests", "e2e")]
import compositors  # noqa: E402
import harness  # noqa: E402
import logind  # noqa: E402

BUILD = os.path.join(ROOT, "build", "linux")
SAVER = os.path.join(BUILD, "Velmor.scr")
SESSION = os.path.join(BUILD, "velmor-session")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
MAPWATCH = os.path.join(ROOT, "build", "bench", "mapwatch")
IDLE = 2  # seconds, for the latency samples


def summary(values):
    q1, _, q3 = statistics.quantiles(values, n=4)
    return (f"median {statistics.median(values):7.1f}  min {min(values):7.1f}  max {max(values):7.1f}"
            f"  quartiles {q1:5.1f}-{q3:5.1f}")


def report(name, ours, floor):
    print(f"{name:34} saver  {summary(ours)} ms", flush=True)
    print(f"{'':34} floor  {summary(floor)} ms", flush=True)
    print(f"{'':34} ratio  {statistics.median(ours) / statistics.median(floor):.2f}", flush=True)


def start_mapwatch(prefix, env, *args):
    watch = subprocess.Popen([*prefix, MAPWATCH, *args], env=env, stdout=subprocess.PIPE,
                             text=True)
    if watch.stdout.readline().strip() != "ready":
        raise RuntimeError("mapwatch did not start")
    return watch


def moments(watch, count):
    values = [float(watch.stdout.readline()) for _ in range(count)]
    watch.wait(10)
    return values


def end_group(process):
    harness.end_process(process)


class XorgBench:
    """xss-lock on the Xorg dummy server, no window manager, the root white, with the login
    manager mocked as in the session suites (xss-lock wants one) and the session handed to it
    as velmor-session hands it."""

    def __init__(self, hand_session=True):
        self.x = harness.XorgServer()
        self.logind = logind.LogindMock()
        # Without it, xss-lock finds the session by its own process, as it did before
        # velmor-session named it (the mock answers that too).
        self.session_args = ["--session", "c1"] if hand_session else []
        self.tag = f"bench-{os.getpid()}"
        self.env = dict(self.x.env, DBUS_SYSTEM_BUS_ADDRESS=self.logind.address,
                        VELMOR_TEST_SESSION=self.tag)
        self.x.run("xsetroot", "-solid", "white")
        self.x.run("xset", "s", str(IDLE), str(IDLE), "s", "noblank", "s", "noexpose")
        self.moves = 0

    def sample(self, program, trace=False):
        """Idle to mapped and to black, in ms; with `trace`, also idle to xss-lock's execve of
        the program (strace, stopping the traced processes at execve only)."""
        trace_log = os.path.join(self.x.folder, "execve.txt")
        tracer = (["strace", "-f", "--seccomp-bpf", "-e", "trace=execve", "-ttt", "-qq", "-o",
                   trace_log] if trace else [])
        locker = subprocess.Popen([*tracer, "xss-lock", "--ignore-sleep", *self.session_args, "--",
                                   *program], env=self.env, start_new_session=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)  # xss-lock is listening
            watch = start_mapwatch([], self.x.env, "5", "1000")
            self.moves += 1
            self.x.move_pointer(600 + 100 * (self.moves % 2), 1000)
            idle_at = time.time() + IDLE
            mapped, black = moments(watch, 2)
            result = [(mapped - idle_at) * 1000, (black - idle_at) * 1000]
            if trace:
                with open(trace_log) as f:
                    started = [float(line.split()[1]) for line in f
                               if f'execve("{program[0]}"' in line]
                result.append((started[-1] - idle_at) * 1000)
            return result
        finally:
            end_programs(self.tag)
            end_group(locker)
            time.sleep(0.3)

    def by_hand(self, program):
        """The program started with no watcher, on the same server: start to mapped, in ms."""
        watch = start_mapwatch([], self.x.env, "5", "1000")
        started = time.time()
        process = subprocess.Popen(program, env=self.env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapped, _ = moments(watch, 2)
            return (mapped - started) * 1000
        finally:
            end_programs(self.tag)
            end_group(process)
            time.sleep(0.3)

    def close(self):
        self.logind.close()
        self.x.close()


class SwayBench:
    """swayidle under headless sway as nobody; the clients run as nobody too."""

    def __init__(self):
        self.session = compositors.Sway()

    def sample(self, program):
        s = self.session
        fired = s.path("fired.txt")
        if os.path.exists(fired):
            os.remove(fired)
        user = s.as_user()
        measured = subprocess.Popen([*user, "swayidle", "timeout", str(IDLE), shlex.join(program)],
                                    env=s.env, start_new_session=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        observer = subprocess.Popen(
            [*user, "swayidle", "timeout", str(IDLE), f"date +%s.%N >> {shlex.quote(fired)}"],
            env=s.env, start_new_session=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            watch = start_mapwatch(user, s.env, "--map-only")
            s.key("Escape")  # both idle timers start again from here
            mapped, = moments(watch, 1)
            idle_at = float(harness.wait_for(lambda: _read(fired), 5, "the observer"))
            return (mapped - idle_at) * 1000
        finally:
            for process in (measured, observer):
                end_group(process)
            end_programs(s.tag)
            time.sleep(0.3)

    def close(self):
        self.session.close()


def end_programs(tag):
    """Ends the saver or the floor that a sample started, and waits until it is gone."""
    def running():
        return [pid for pid, words in harness.session_processes(tag)
                if words[:1] in ([SAVER], [FLOOR])]
    for pid in running():
        os.kill(pid, 15)
    harness.wait_for(lambda: not running(), 5, "the program to end")


def _read(path):
    try:
        with open(path) as f:
            return f.read().split()[0]
    except (FileNotFoundError, IndexError):
        return None


def waiting_cost(pid, seconds):
    """Wakeups over `seconds` (voluntary context switches of the threads, counted from the
    start for a thread that began meanwhile) and resident memory."""
    def switches():
        counts = {}
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    counts[task] = int(re.search(r"voluntary_ctxt_switches:\s+(\d+)",
                                                 f.read()).group(1))
            except FileNotFoundError:
                pass
        return counts
    before = switches()
    time.sleep(seconds)
    after = sum(count - before.get(task, 0) for task, count in switches().items())
    with open(f"/proc/{pid}/status") as f:
        rss = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    return name, after, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--trace-pairs", type=int, default=0)
    parser.add_argument("--xss-lock-finds-session", action="store_true",
                        help="start xss-lock without --session, as before velmor-session named it")
    parser.add_argument("--wait-seconds", type=float, default=60)
    args = parser.parse_args()
    for path in (SAVER, SESSION, FLOOR, MAPWATCH):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build it first (./run-bench builds the bench programs)")
    if args.trace_pairs and not shutil.which("strace"):
        sys.exit("--trace-pairs needs strace (apt-get install strace)")

    xorg, sway = XorgBench(hand_session=not args.xss_lock_finds_session), SwayBench()
    try:
        saver_map, saver_black, floor_map, floor_black = [], [], [], []
        for _ in range(args.pairs):
            mapped, black = xorg.sample([SAVER, "/s"])
            saver_map.append(mapped)
            saver_black.append(black)
            mapped, black = xorg.sample([FLOOR])
            floor_map.append(mapped)
            floor_black.append(black)
        report("xss-lock: idle to window mapped", saver_map, floor_map)
        report("xss-lock: idle to black pixel", saver_black, floor_black)

        if args.trace_pairs:
            parts = {name: ([], []) for name in ("idle to execve", "execve to mapped",
                                                 "by hand: start to mapped")}
            for _ in range(args.trace_pairs):
                for side, program in enumerate(([SAVER, "/s"], [FLOOR])):
                    mapped, _, started = xorg.sample(program, trace=True)
                    parts["idle to execve"][side].append(started)
                    parts["execve to mapped"][side].append(mapped - started)
                    parts["by hand: start to mapped"][side].append(xorg.by_hand(program))
            for name, (ours, floor) in parts.items():
                report(f"xss-lock traced: {name}", ours, floor)

        ours, floor = [], []
        for _ in range(args.pairs):
            ours.append(sway.sample([SAVER, "/s"]))
            floor.append(sway.sample([FLOOR]))
        report("swayidle: idle to window mapped", ours, floor)

        # The session entry as each session starts it, with the default idle time (no
        # /etc/default/velmor is read from the build folder), waiting side by side.
        x_entry = subprocess.Popen([SESSION], env=dict(xorg.env, XDG_SESSION_TYPE="x11"),
                                   start_new_session=True, stderr=subprocess.DEVNULL)
        sway.session.exec(f"exec {shlex.quote(SESSION)} 2>/dev/null")
        # Past the start: GLib's worker threads, which xss-lock's D-Bus calls woke, have gone.
        time.sleep(20.0)
        sway_entry = next(pid for pid, words in sway.session.session_processes()
                          if words[:1] == ["swayidle"])
        results = {}
        threads = [threading.Thread(target=lambda k=k, p=p: results.__setitem__(
            k, waiting_cost(p, args.wait_seconds))) for k, p in (("X11", x_entry.pid),
                                                                  ("sway", sway_entry))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for kind, (name, wakeups, rss) in results.items():
            print(f"velmor-session waiting ({kind}, as {name}): {wakeups} wakeups in "
                  f"{args.wait_seconds:.0f} s, {rss / 1024:.1f} MiB resident", flush=True)
        end_group(x_entry)
    finally:
        sway.close()
        xorg.close()


if __name__ == "__main__":
    main()
