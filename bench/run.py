"""Velmor's benchmarks on Linux: each figure measured for the saver and for its reference in turn
(A B A B ...) in one run, on private Xvfbs with openbox; prints medians, min, max and the ratio.
The references: a bare Xlib and a bare FLTK override-redirect window (with --dialog the same
dialog as the saver's), the screen lockers installed here, xscreensaver's blank mode, and under
Wine a bare Win32 program with and without the saver's manifest.

    python3 bench/run.py [--pairs N] [--idle-seconds S] [--only idle|linux-idle|wine-idle]
                         [--write]
    python3 bench/run.py --only front-idle [--saver PATH] [--idle-pairs N] [--idle-seconds S]
                         [--write]
    python3 bench/run.py --only accessibility-bus --before OLD/Velmor.scr [--pairs N] [--write]

--write puts the results into bench/RESULTS.md; with --only, only the idle figures after the
launch are measured (Linux, Wine or both), or with `accessibility-bus` the start with and without
an accessibility bus, this build against the saver at --before, and --write replaces just their
rows; `front-idle` measures the wakeups after the launch with no window manager and under
openbox. No figure is asserted."""

import argparse
import contextlib
import os
import re
import statistics
import subprocess
import sys
import shutil
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

SAVER = os.path.join(ROOT, "build", "linux", "Velmor.scr")
WINDOWS_SAVER = os.path.join(ROOT, "build", "windows", "Velmor.scr")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
FLOOR_XLIB = os.path.join(ROOT, "build", "bench", "floor-xlib")
XWATCH = os.path.join(ROOT, "build", "bench", "xwatch")
FLOOR_WIN32 = os.path.join(ROOT, "build", "bench", "floor-win32.exe")
FLOOR_WIN32_MANIFEST = os.path.join(ROOT, "build", "bench", "floor-win32-manifest.exe")
BATCH = '#!/bin/sh\necho "$(date +%s.%N)" >> marker.txt\n'


def xwatch(env, mode, x, y, *cmd, keep=False, cwd=None):
    run_env = dict(env, XWATCH_KEEP="1") if keep else env
    out = subprocess.run([XWATCH, mode, str(x), str(y), "--", *cmd], env=run_env, cwd=cwd,
                         capture_output=True, text=True, timeout=60, check=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2])


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def proc_figures(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    # Wakeups: every time one of its threads went to sleep of its own accord and was woken.
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                switches += int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", f.read()).group(1))
        except FileNotFoundError:
            pass
    rss = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
    with open(f"/proc/{pid}/maps") as f:
        libraries = {line.split()[-1] for line in f if ".so" in line.split()[-1]}
    return cpu, switches, rss, libraries


def note(results, name, ours, reference, what):
    """Keeps a figure's summaries, ours and the reference's, and prints them."""
    results[name] = (summary(ours), summary(reference) if reference else None, what)
    print(name, results[name], flush=True)


def saver_folder(binary):
    """A folder of its own holding a copy of `binary` beside a velmor.bat that notes its start."""
    folder = tempfile.mkdtemp(prefix="velmor-bench-")
    shutil.copy2(binary, folder)
    with open(os.path.join(folder, "velmor.bat"), "w") as f:
        f.write(BATCH)
    os.chmod(os.path.join(folder, "velmor.bat"), 0o755)
    return folder


def end(pid):
    try:
        os.kill(pid, 15)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def pairs(n, ours, reference):
    """Runs ours and the reference in turn, n times each; returns both lists."""
    a, b = [], []
    for _ in range(n):
        a.append(ours())
        b.append(reference())
    return a, b


@contextlib.contextmanager
def past_launch(env, cmd, cwd, pid_of=None):
    """Starts `cmd` and waits past the launch (12 s); yields the pid to watch, and ends the
    program afterwards."""
    _, _, pid = xwatch(env, "black", 5, 1000, *cmd, keep=True, cwd=cwd)
    watched = pid_of() if pid_of else pid
    time.sleep(12.0)
    try:
        yield watched
    finally:
        end(pid)
        if watched != pid:
            end(watched)


def idle_sample(env, cmd, cwd, seconds, pid_of=None):
    """Starts `cmd`, waits past the launch, then measures over `seconds`."""
    with past_launch(env, cmd, cwd, pid_of) as watched:
        cpu0, sw0, _, _ = proc_figures(watched)
        time.sleep(seconds)
        cpu1, sw1, rss, libraries = proc_figures(watched)
    return (cpu1 - cpu0) * 1000, (sw1 - sw0) / seconds, rss / 1024, len(libraries)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--idle-pairs", type=int, default=10)
    parser.add_argument("--write", action="store_true")
    parser.add_argument("--only", choices=["idle", "linux-idle", "wine-idle", "accessibility-bus",
                                           "front-idle"])
    parser.add_argument("--before", help="an earlier build's Velmor.scr, for accessibility-bus")
    parser.add_argument("--saver", default=SAVER, help="the Linux Velmor.scr for front-idle")
    args = parser.parse_args()
    if args.only == "accessibility-bus":
        return accessibility_bus(args)
    if args.only == "front-idle":
        return front_idle(args)

    # Ours, the floor, the peer: side by side, each with openbox as a user's desktop has one.
    servers = [harness.XServer(window_manager=True) for _ in range(3)]
    env, floor_env, peer_env = (x.env for x in servers)
    folder = tempfile.mkdtemp(prefix="velmor-bench-")
    saver = os.path.join(folder, "Velmor.scr")
    subprocess.run(["cp", SAVER, saver], check=True)
    with open(os.path.join(folder, "velmor.bat"), "w") as f:
        f.write(BATCH)
    os.chmod(os.path.join(folder, "velmor.bat"), 0o755)
    results = {}

    def record(name, ours, reference, what):
        note(results, name, ours, reference, what)

    peer = start_peer(peer_env) if not args.only else None
    try:
        if args.only:
            if args.only in ("idle", "linux-idle"):
                linux_idle(args, env, floor_env, peer_env, peer, saver, folder, record)
            if args.only in ("idle", "wine-idle") and os.path.exists(WINDOWS_SAVER):
                wine_idle(args, wine_env(env), folder, record)
            return finish(args, results, only=True)
        # Linux, FLTK: the saver against a bare FLTK window (with its dialog where it counts).
        def ours_black():
            return xwatch(env, "black", 5, 1000, saver, "/s", cwd=folder)[0]

        a, b = pairs(args.pairs, ours_black,
                     lambda: xwatch(env, "black", 5, 1000, FLOOR_XLIB)[0])
        record("Linux: start to black (ms)", a, b, "bare Xlib override-redirect window")
        a, b = pairs(args.pairs, ours_black, lambda: xwatch(env, "black", 5, 1000, FLOOR)[0])
        record("Linux: start to black, FLTK floor (ms)", a, b,
               "bare FLTK override-redirect window")
        for name, cmd in lockers(folder):
            a, b = pairs(args.pairs, ours_black,
                         lambda: xwatch(env, "black", 5, 1000, *cmd, cwd=folder)[0])
            record(f"Linux: start to black, {name} (ms)", a, b, f"{name}, started by hand")
        if peer:
            a, c = pairs(args.pairs, ours_black, lambda: peer_blank(peer))
            record("Linux: start to black, peer (ms)", a, c, "xscreensaver -activate, blank mode")
        a, b = pairs(args.pairs,
                     lambda: xwatch(env, "paint", 550, 500, saver, "/s", cwd=folder)[0],
                     lambda: xwatch(env, "paint", 550, 500, FLOOR, "--dialog")[0])
        record("Linux: start to dialog (ms)", a, b, "FLTK floor with the same dialog")

        def ours_exit():
            return xwatch(env, "stopkey", 5, 1000, saver, "/s", cwd=folder)[0]

        a, b = pairs(args.pairs, ours_exit, lambda: xwatch(env, "key", 5, 1000, FLOOR)[0])
        record("Linux: key to exit (ms)", a, b, "FLTK floor")
        a, b = pairs(args.pairs, ours_exit, lambda: xwatch(env, "key", 5, 1000, FLOOR_XLIB)[0])
        record("Linux: key to exit, Xlib floor (ms)", a, b, "bare Xlib override-redirect window")

        # The countdown: the launch's time stamp against the dialog's first paint.
        errors = []
        marker = os.path.join(folder, "marker.txt")
        for _ in range(args.pairs):
            if os.path.exists(marker):
                os.remove(marker)
            _, painted, pid = xwatch(env, "paint", 550, 500, saver, "/s", keep=True, cwd=folder)
            harness.wait_for(lambda: os.path.exists(marker), 20, "the launch")
            time.sleep(0.05)
            with open(marker) as f:
                launched = float(f.read().split()[0])
            errors.append((launched - painted - 11.0) * 1000)
            end(pid)
        record("Linux: launch time minus 11 s after the first paint (ms)", errors, None,
               "11.000 s exact")

        # The ticks, seen from outside: each repaint of the label, against the first tick's
        # repaint plus k x 1000 ms (the launch figure above covers the start).
        def tick_lateness(run_env, cmd, cwd):
            out = subprocess.run([XWATCH, "ticks", "608", "490", "--", *cmd], env=run_env,
                                 cwd=cwd, capture_output=True, text=True, timeout=60).stdout
            times = [float(t) for t in out.split()]
            ticks = [t for t in times if t > 500][:10]
            if len(ticks) < 8:
                return None
            return max(abs(t - ticks[0] - 1000 * k) for k, t in enumerate(ticks))

        late = [v for v in (tick_lateness(env, [saver, "/s"], folder) for _ in range(args.pairs))
                if v is not None]
        if late:
            record("Linux: worst tick against the first + k x 1 s (ms)", late, None, "0 exact")

        linux_idle(args, env, floor_env, peer_env, peer, saver, folder, record)

        # Windows, under Wine: against a bare Win32 window under the same Wine.
        if os.path.exists(WINDOWS_SAVER) and shutil.which("wine"):
            wine = wine_env(env)
            win_folder = os.path.join(folder, "win")
            os.makedirs(win_folder)
            subprocess.run(["cp", WINDOWS_SAVER, win_folder], check=True)
            scr = os.path.join(win_folder, "Velmor.scr")
            subprocess.run(["wineserver", "-p"], env=wine, check=True)
            xwatch(wine, "black", 5, 1000, "wine", FLOOR_WIN32)  # warms Wine up
            late = []
            for _ in range(args.pairs):
                value = tick_lateness(wine, ["wine", scr, "/s"], win_folder)
                if value is not None:
                    late.append(value)
            if late:
                record("Windows under Wine: worst tick against the first + k x 1 s (ms)", late,
                       None, "0 exact")
            manifest = "the saver's manifest"
            for name, mode, x, y, ours, ref, what in (
                    ("Windows under Wine: start to black (ms)", "black", 5, 1000, [scr, "/s"],
                     [FLOOR_WIN32_MANIFEST], f"bare Win32 window, {manifest}"),
                    ("Windows under Wine: start to dialog (ms)", "paint", 550, 500, [scr, "/s"],
                     [FLOOR_WIN32_MANIFEST, "--dialog"],
                     f"bare Win32 window with the same dialog, {manifest}"),
                    ("Windows under Wine: start to dialog, no manifest (ms)", "paint", 550, 500,
                     [scr, "/s"], [FLOOR_WIN32, "--dialog"],
                     "bare Win32 window with the same dialog, no manifest"),
                    ("Windows under Wine: key to exit (ms)", "key", 5, 1000, [scr, "/s"],
                     [FLOOR_WIN32_MANIFEST], f"bare Win32 window, {manifest}"),
                    ("Windows under Wine: key to exit, no manifest (ms)", "key", 5, 1000,
                     [scr, "/s"], [FLOOR_WIN32], "bare Win32 window, no manifest")):
                ours_mode = "stopkey" if mode == "key" else mode
                a, b = pairs(args.pairs,
                             lambda: xwatch(wine, ours_mode, x, y, "wine", *ours, cwd=win_folder)[0],
                             lambda: xwatch(wine, mode, x, y, "wine", *ref)[0])
                record(name, a, b, what)
            wine_idle(args, wine, folder, record)
        for name, path in (("Linux Velmor.scr (KiB)", SAVER),
                           ("Windows Velmor.scr (KiB)", WINDOWS_SAVER)):
            if os.path.exists(path):
                size = os.path.getsize(path) / 1024
                record(name, [size], None, "512 KiB limit" if "Windows" in name else "")
    finally:
        if shutil.which("wineserver") and args.only != "linux-idle":
            subprocess.run(["wineserver", "-k"], env=wine_env(env))
        stop_peer(peer)
        for x in servers:
            x.close()
        subprocess.run(["rm", "-rf", folder])

    finish(args, results)


def lockers(folder):
    """The screen lockers installed here, as each is started to lock at once: (name, command).
    slock runs from a copy of its own in `folder`: the packaged one carries file capabilities
    that a container may not grant, and the copy has none (it then only says that it cannot
    protect itself from the out-of-memory killer). Each is ended by xwatch, by its pid."""
    found = []
    if shutil.which("slock"):
        copy = os.path.join(folder, "slock")
        shutil.copyfile(shutil.which("slock"), copy)
        os.chmod(copy, 0o755)
        found.append(("slock", [copy]))
    if shutil.which("i3lock"):
        found.append(("i3lock", ["i3lock", "--nofork", "--color=000000"]))
    if shutil.which("xsecurelock"):
        found.append(("xsecurelock", ["xsecurelock"]))
    return found


def accessibility_bus(args):
    """Start to black, to the dialog and key to exit on an X server without and with an
    accessibility bus (a session bus, the bus launcher, its address on the root window, no
    reader), this build and the one at --before in turn. This build serves the readers once the
    first frames are up; the one before has no screen reader support at all."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "a11y"))
    import screenreader  # noqa: E402
    results = {}
    folders = []
    for binary in (SAVER, args.before):
        folder = saver_folder(binary)
        module = os.path.join(os.path.dirname(binary), "modules")
        if os.path.isdir(module):
            shutil.copytree(module, os.path.join(folder, "modules"))
        folders.append(folder)
    ours, before = ([os.path.join(f, "Velmor.scr"), "/s"] for f in folders)
    try:
        for bus in (False, True):
            desktop = screenreader.ReaderDesktop(reader=False, accessibility_bus=bus,
                                                 session_bus=bus)
            where = "accessibility bus" if bus else "no accessibility bus"
            try:
                for figure, mode, x, y in (("start to black", "black", 5, 1000),
                                           ("start to dialog", "paint", 550, 500),
                                           ("key to exit", "stopkey", 5, 1000)):
                    a, b = pairs(args.pairs,
                                 lambda: xwatch(desktop.env, mode, x, y, *ours, cwd=folders[0])[0],
                                 lambda: xwatch(desktop.env, mode, x, y, *before, cwd=folders[1])[0])
                    note(results, f"Linux: {figure}, {where} (ms)", a, b, "the build before")
                if bus:
                    # What serving the readers costs once it is loaded, 2 s after the start.
                    def footprint(cmd, cwd):
                        process = subprocess.Popen(cmd, env=desktop.env, cwd=cwd,
                                                   stderr=subprocess.DEVNULL)
                        time.sleep(2)
                        _, _, rss, libraries = proc_figures(process.pid)
                        end(process.pid)
                        return rss / 1024, len(libraries)
                    a, b = pairs(max(3, args.pairs // 4), lambda: footprint(ours, folders[0]),
                                 lambda: footprint(before, folders[1]))
                    for i, name in enumerate((f"Linux: peak RSS, {where} (MiB)",
                                              f"Linux: shared libraries loaded, {where}")):
                        note(results, name, [v[i] for v in a], [v[i] for v in b],
                             "the build before")
            finally:
                desktop.close()
    finally:
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
    write_section(args, results, "Screen readers: with and without an accessibility bus",
                  f"{os.cpu_count()} cores; {args.pairs} pairs run in turn (A B A B ...), this "
                  "build against the one at `--before`, on one private Xvfb each way. Reproduce "
                  "with `python3 bench/run.py --only accessibility-bus --before OLD/Velmor.scr "
                  "--write`.")


def write_section(args, results, title, header):
    """Prints the table; with --write, puts it under its own heading in RESULTS.md, replacing
    that section's table (and header line) and keeping the notes after it."""
    lines = [header, "", *table(results)]
    print("\n".join(lines))
    if not args.write:
        return
    path = os.path.join(HERE, "RESULTS.md")
    with open(path) as f:
        old = f.read().rstrip("\n").split("\n")
    heading = f"## {title}"
    if heading not in old:
        old += ["", heading, "", "(replaced)", "", "| |"]
    start = old.index(heading) + 2
    end = start
    while end < len(old) and not old[end].startswith("|"):
        end += 1
    while end < len(old) and old[end].startswith("|"):
        end += 1
    old[start:end] = lines
    with open(path, "w") as f:
        f.write("\n".join(old) + "\n")


def shown(v):
    return f"{v:.1f}" if abs(v) >= 10 or v == 0 else f"{v:.2f}"


def table(results):
    """The results as a Markdown table: its heading, then a row for each figure."""
    lines = ["| figure | ours: median (min-max) | reference: median (min-max) | reference | ours / reference |",
             "|---|---|---|---|---|"]
    for name, (ours, ref, what) in results.items():
        ratio = f"{ours['median'] / ref['median']:.2f}" if ref and ref["median"] else ""
        ref_text = f"{shown(ref['median'])} ({shown(ref['min'])}-{shown(ref['max'])})" if ref else ""
        lines.append(f"| {name} | {shown(ours['median'])} ({shown(ours['min'])}-"
                     f"{shown(ours['max'])}) | {ref_text} | {what} | {ratio} |")
    return lines


def finish(args, results, only=False):
    """Prints the table; with --write, puts it into RESULTS.md (with --only, just its rows)."""
    lines = [f"{os.cpu_count()} cores; {args.pairs} pairs run in turn (A B A B ...); idle: "
             f"{args.idle_pairs} pairs over {args.idle_seconds:.0f} s, ours, the floor and the peer "
             "side by side on three private Xvfbs with openbox (1280x1024), pinned to two cores. "
             "Reproduce with `./run-bench --write`.",
             "", *table(results)]
    print("\n".join(lines))
    if args.write and only:
        path = os.path.join(HERE, "RESULTS.md")
        with open(path) as f:
            old = f.read().split("\n")
        rows = {line.split(" | ")[0]: line for line in lines[4:]}
        kept = []
        for line in old:
            name = line.split(" | ")[0]
            kept.append(rows.pop(name, line))
        # New rows go at the end of the table.
        last = max(i for i, line in enumerate(kept) if line.startswith("| "))
        kept[last + 1:last + 1] = list(rows.values())
        with open(path, "w") as f:
            f.write("\n".join(kept))
    elif args.write:
        # The first table is this run's; the notes and the other benchmarks' sections after it
        # stay as they are.
        path = os.path.join(HERE, "RESULTS.md")
        rest = []
        if os.path.exists(path):
            with open(path) as f:
                old = f.read().split("\n")
            # The table's rows, its heading and its rule.
            rows = [i for i, line in enumerate(old) if line.startswith("|")]
            if rows:
                end = rows[0]
                while end < len(old) and old[end].startswith("|"):
                    end += 1
                rest = old[end:]
        with open(path, "w") as f:
            f.write("# Benchmark results\n\n" + "\n".join(lines) + "\n" + "\n".join(rest))


def col(rows, i):
    return [r[i] for r in rows]


def idle_side_by_side(args, env, floor_env, saver, folder, meanwhile=None):
    """Ours and the floor with its dialog past the launch at once, each on its own server:
    idle_sample's figures for each, --idle-pairs times; `meanwhile` runs beside each pair."""
    ours_idle, floor_idle = [], []
    for _ in range(args.idle_pairs):
        samples = {}
        threads = [threading.Thread(target=lambda k=k, f=f: samples.__setitem__(k, f()))
                   for k, f in (
                       ("ours", lambda: idle_sample(env, [saver, "/s"], folder,
                                                    args.idle_seconds)),
                       ("floor", lambda: idle_sample(floor_env, [FLOOR, "--dialog"], None,
                                                     args.idle_seconds)))]
        for t in threads:
            t.start()
        if meanwhile:
            meanwhile()
        for t in threads:
            t.join()
        ours_idle.append(samples["ours"])
        floor_idle.append(samples["floor"])
    return ours_idle, floor_idle


def front_idle(args):
    """What keeping the front costs once the dialog has gone: the wakeups over --idle-seconds
    after the launch with no window manager and under openbox, against the floor with its
    dialog on a server of its own with the same window manager."""
    header = (f"{os.cpu_count()} cores; {args.idle_pairs} pairs over {args.idle_seconds:.0f} s, "
              "ours and the floor side by side on two private Xvfbs (1280x1024), with no window "
              "manager and under openbox; voluntary context switches of all threads. Reproduce "
              "with `python3 bench/run.py --only front-idle --write`.")
    results = {}
    with contextlib.ExitStack() as run:
        folder = saver_folder(args.saver)
        run.callback(shutil.rmtree, folder, True)
        saver = os.path.join(folder, os.path.basename(args.saver))
        for desktop, window_manager in (("no window manager", False), ("openbox", True)):
            with contextlib.ExitStack() as servers:
                ours_env, floor_env = (
                    servers.enter_context(contextlib.closing(
                        harness.XServer(window_manager=window_manager))).env for _ in range(2))
                ours, floor = idle_side_by_side(args, ours_env, floor_env, saver, folder)
            note(results, f"Linux, {desktop}: wakeups over {args.idle_seconds:.0f} s after the "
                 "launch (a second)", col(ours, 1), col(floor, 1), "FLTK floor with dialog")
    write_section(args, results, "The X11 front: wakeups after the launch", header)


def linux_idle(args, env, floor_env, peer_env, peer, saver, folder, record):
    """Idle cost after the launch and the footprint: ours, the floor and the peer at once."""
    peer_idle = []
    ours_idle, floor_idle = idle_side_by_side(
        args, env, floor_env, saver, folder,
        (lambda: peer_idle.append(peer_idle_sample(peer_env, peer, args.idle_seconds)))
        if peer else None)
    record(f"Linux: idle CPU over {args.idle_seconds:.0f} s after the launch (ms)",
           col(ours_idle, 0), col(floor_idle, 0), "FLTK floor with dialog")
    if peer_idle:
        record(f"Linux: idle CPU over {args.idle_seconds:.0f} s, peer (ms)", col(ours_idle, 0),
               col(peer_idle, 0), "xscreensaver daemon, blanked")
    record("Linux: idle wakeups (a second)", col(ours_idle, 1), col(floor_idle, 1),
           "FLTK floor with dialog")
    if peer_idle:
        record("Linux: idle wakeups, peer (a second)", col(ours_idle, 1), col(peer_idle, 1),
               "xscreensaver daemon, blanked")
    record("Linux: peak RSS (MiB)", col(ours_idle, 2), col(floor_idle, 2),
           "FLTK floor with dialog")
    record("Linux: shared libraries loaded", col(ours_idle, 3), col(floor_idle, 3),
           "FLTK floor with dialog")


def windows_process(path):
    """The pid of the Wine process running that Windows program (Wine's loader may hand the
    program to a process of its own)."""
    def find():
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0].decode(errors="replace").endswith(path):
                        return int(pid)
            except (FileNotFoundError, ProcessLookupError, PermissionError, ValueError):
                continue
        return None
    return harness.wait_for(find, 10, f"{path} to run")


def wine_idle(args, wine, folder, record):
    """After the launch under Wine: the Windows saver and a bare Win32 window with one 1 s timer
    in turn, under the same Wine on the same display. First the voluntary context switches, as
    on Linux; under Wine these are not the wakeups alone (every call a program makes to the Wine
    server blocks for its reply and counts as one more switch), so the reference shows what one
    wakeup a second costs there. Then the wakeups themselves, from the Wine server's log."""
    win_folder = os.path.join(folder, "win-idle")
    os.makedirs(win_folder, exist_ok=True)
    subprocess.run(["cp", WINDOWS_SAVER, win_folder], check=True)
    scr = os.path.join(win_folder, "Velmor.scr")
    # After the full run's Wine figures the persistent server is still up: keep that one.
    subprocess.run(["wineserver", "-p"], env=wine, stderr=subprocess.DEVNULL)
    xwatch(wine, "black", 5, 1000, "wine", FLOOR_WIN32)  # warms Wine up
    # In turn, not side by side: two Wine programs on two displays at once disturb each other.
    ours, floor = pairs(
        args.idle_pairs,
        lambda: idle_sample(wine, ["wine", scr, "/s"], win_folder, args.idle_seconds,
                            lambda: windows_process(scr))[1],
        lambda: idle_sample(wine, ["wine", FLOOR_WIN32, "--dialog", "--timer"], None,
                            args.idle_seconds, lambda: windows_process(FLOOR_WIN32))[1])
    record("Windows under Wine: context switches after the launch (a second)", ours, floor,
           "bare Win32 window with dialog and one 1 s timer, same Wine")

    # The wakeups themselves: how often a thread of the program found nothing to do, waited
    # (its wait request answered "pending" by the Wine server) and was woken again.
    subprocess.run(["wineserver", "-k"], env=wine)
    subprocess.run(["wineserver", "-w"], env=wine)
    trace = WaitTrace(wine)
    try:
        xwatch(wine, "black", 5, 1000, "wine", FLOOR_WIN32)  # warms Wine up
        ours, floor = pairs(
            args.idle_pairs,
            lambda: wait_sample(wine, trace, [scr, "/s"], win_folder, scr, args.idle_seconds),
            lambda: wait_sample(wine, trace, [FLOOR_WIN32, "--dialog", "--timer"], None,
                                FLOOR_WIN32, args.idle_seconds))
    finally:
        trace.close(wine)
    record("Windows under Wine: idle wakeups after the launch (a second)", ours, floor,
           "bare Win32 window with dialog and one 1 s timer, same Wine")


def wait_sample(wine, trace, cmd, cwd, program, seconds):
    """Like idle_sample: the sleeping waits of the program's threads over `seconds` from 12 s
    after it started, a second."""
    with past_launch(wine, ["wine", *cmd], cwd, lambda: windows_process(program)) as watched:
        threads = linux_threads(watched)
        start = time.monotonic()
        time.sleep(seconds)
        stop = time.monotonic()
        threads |= linux_threads(watched)
    time.sleep(0.5)  # what the server wrote last is read
    return trace.waits(watched, threads, start, stop) / seconds


def linux_threads(pid):
    try:
        return {int(t) for t in os.listdir(f"/proc/{pid}/task")}
    except FileNotFoundError:
        return set()


class WaitTrace:
    """A Wine server of its own that logs every request (`wineserver -d1`): remembers, with the
    time it was read, each wait that had to sleep ("select() = PENDING"), and which Linux process
    (its first thread) or thread each of the server's thread ids stood for then."""

    LINE = re.compile(r"^([0-9a-f]{4}): (?:(select\(\) = PENDING)|init_first_thread\( unix_pid=(\d+)"
                      r"|init_thread\( unix_tid=(\d+))")

    def __init__(self, env):
        self.owner = {}
        self.pending = []  # (time read, ("pid" or "tid", number))
        self.server = subprocess.Popen(["wineserver", "-f", "-p", "-d1"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.server.stderr:
            match = self.LINE.match(raw.decode(errors="replace"))
            if not match:
                continue
            thread, pending, pid, tid = match.groups()
            if pending:
                self.pending.append((time.monotonic(), self.owner.get(thread)))
            else:
                self.owner[thread] = ("pid", int(pid)) if pid else ("tid", int(tid))

    def waits(self, pid, threads, start, stop):
        mine = {("pid", pid)} | {("tid", t) for t in threads}
        return sum(1 for at, owner in list(self.pending) if start <= at < stop and owner in mine)

    def close(self, env):
        subprocess.run(["wineserver", "-k"], env=env)
        self.server.wait(timeout=30)


# ---- The peer: xscreensaver's daemon in blank mode ----

PEER_CONFIG = """mode:\t\tblank
timeout:\t1:00:00
lock:\t\tFalse
fade:\t\tFalse
unfade:\t\tFalse
splash:\t\tFalse
dpmsEnabled:\tFalse
"""


def start_peer(env):
    if not shutil.which("xscreensaver"):
        print("xscreensaver is not installed: no peer figures", flush=True)
        return None
    home = tempfile.mkdtemp(prefix="velmor-peer-")
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write(PEER_CONFIG)
    peer_env = dict(env, HOME=home)
    process = subprocess.Popen(["xscreensaver", "-no-splash"], env=peer_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    time.sleep(2)
    return {"process": process, "env": peer_env, "home": home}


def peer_blank(peer):
    ms = xwatch(peer["env"], "black", 5, 1000, "xscreensaver-command", "-activate")[0]
    subprocess.run(["xscreensaver-command", "-deactivate"], env=peer["env"], capture_output=True)
    time.sleep(0.5)
    return ms


def stop_peer(peer):
    if peer:
        harness.end_process(peer["process"])
        subprocess.run(["rm", "-rf", peer["home"]])


def peer_tree(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True,
                         text=True).stdout.split()
    return [pid] + [int(p) for p in out]


def peer_idle_sample(env, peer, seconds):
    subprocess.run(["xscreensaver-command", "-activate"], env=peer["env"], capture_output=True)
    time.sleep(12.0)
    pids = peer_tree(peer["process"].pid)
    before = [proc_figures(p) for p in pids]
    time.sleep(seconds)
    after = [proc_figures(p) for p in pids]
    subprocess.run(["xscreensaver-command", "-deactivate"], env=peer["env"], capture_output=True)
    cpu = sum(a[0] - b[0] for a, b in zip(after, before)) * 1000
    wakeups = sum(a[1] - b[1] for a, b in zip(after, before)) / seconds
    return cpu, wakeups, sum(a[2] for a in after) / 1024, 0


def wine_env(env):
    return dict(env, WINEPREFIX=os.path.join(ROOT, "build", "bench", "wine-prefix"),
                WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


if __name__ == "__main__":
    main()
