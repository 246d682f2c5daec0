"""Velmor's benchmarks on Linux: each figure measured for the saver and for its reference in turn
(A B A B ...) in one run, on a private Xvfb; prints medians, min, max and the ratio.

    python3 bench/run.py [--pairs N] [--idle-seconds S] [--write]

--write puts the results into bench/RESULTS.md. No figure is asserted."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

SAVER = os.path.join(ROOT, "build", "linux", "Velmor.scr")
WINDOWS_SAVER = os.path.join(ROOT, "build", "windows", "Velmor.scr")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
XWATCH = os.path.join(ROOT, "build", "bench", "xwatch")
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
    switches = int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", status).group(1))
    rss = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
    with open(f"/proc/{pid}/maps") as f:
        libraries = {line.split()[-1] for line in f if ".so" in line.split()[-1]}
    return cpu, switches, rss, libraries


def end(pid):
    try:
        os.kill(pid, 15)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--idle-pairs", type=int, default=3)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()

    x = harness.XServer()
    env = x.env
    folder = tempfile.mkdtemp(prefix="velmor-bench-")
    saver = os.path.join(folder, "Velmor.scr")
    subprocess.run(["cp", SAVER, saver], check=True)
    with open(os.path.join(folder, "velmor.bat"), "w") as f:
        f.write(BATCH)
    os.chmod(os.path.join(folder, "velmor.bat"), 0o755)
    results = {}
    try:
        figures = {
            "start to black (ms)": ("black", 5, 1000, [saver, "/s"], [FLOOR]),
            "start to dialog (ms)": ("paint", 640, 512, [saver, "/s"], [FLOOR, "--dialog"]),
            "key to exit (ms)": ("key", 5, 1000, None, [FLOOR]),
        }
        for name, (mode, px, py, ours, floor) in figures.items():
            a, b = [], []
            for _ in range(args.pairs):
                if ours is None:  # the saver's key exit comes once its dialog is stopped
                    a.append(xwatch(env, "stopkey", px, py, saver, "/s", cwd=folder)[0])
                else:
                    a.append(xwatch(env, mode, px, py, *ours, cwd=folder)[0])
                b.append(xwatch(env, mode, px, py, *floor)[0])
            results[name] = (summary(a), summary(b), "floor")
            print(name, results[name], flush=True)

        # The countdown: the launch's time stamp against the dialog's first paint.
        errors = []
        for _ in range(args.pairs):
            marker = os.path.join(folder, "marker.txt")
            if os.path.exists(marker):
                os.remove(marker)
            _, painted, pid = xwatch(env, "paint", 640, 512, saver, "/s", keep=True, cwd=folder)
            harness.wait_for(lambda: os.path.exists(marker), 20, "the launch")
            time.sleep(0.05)
            with open(marker) as f:
                launched = float(f.read().split()[0])
            errors.append((launched - painted - 11.0) * 1000)
            end(pid)
        results["countdown error (ms)"] = (summary(errors), {"median": 0.0, "min": 0.0, "max": 0.0},
                                           "11.000 s exact")
        print("countdown error", results["countdown error (ms)"], flush=True)

        # Idle cost after the launch, and the footprint.
        cpu_a, cpu_b, wake_a, wake_b, rss_a, rss_b = [], [], [], [], [], []
        libs = {}
        for _ in range(args.idle_pairs):
            for which, cmd in (("ours", [saver, "/s"]), ("floor", [FLOOR])):
                _, _, pid = xwatch(env, "black", 5, 1000, *cmd, keep=True, cwd=folder)
                time.sleep(max(0.0, 12.0 - 0.1))
                cpu0, sw0, _, _ = proc_figures(pid)
                time.sleep(args.idle_seconds)
                cpu1, sw1, rss, libraries = proc_figures(pid)
                end(pid)
                (cpu_a if which == "ours" else cpu_b).append((cpu1 - cpu0) * 1000)
                (wake_a if which == "ours" else wake_b).append((sw1 - sw0) / args.idle_seconds)
                (rss_a if which == "ours" else rss_b).append(rss / 1024)
                libs[which] = len(libraries)
        results[f"idle CPU over {args.idle_seconds:.0f} s (ms)"] = (summary(cpu_a), summary(cpu_b), "floor")
        results["idle wakeups (a second)"] = (summary(wake_a), summary(wake_b), "floor")
        results["peak RSS (MiB)"] = (summary(rss_a), summary(rss_b), "floor")
        results["shared libraries loaded"] = ({"median": libs["ours"], "min": libs["ours"], "max": libs["ours"]},
                                              {"median": libs["floor"], "min": libs["floor"], "max": libs["floor"]}, "floor")
        sizes = {"Linux Velmor.scr (KiB)": SAVER, "Windows Velmor.scr (KiB)": WINDOWS_SAVER}
        for name, path in sizes.items():
            if os.path.exists(path):
                size = os.path.getsize(path) / 1024
                results[name] = ({"median": size, "min": size, "max": size}, None, "512 KiB limit"
                                 if "Windows" in name else "")
    finally:
        x.close()
        subprocess.run(["rm", "-rf", folder])

    lines = [f"Linux figures on Xvfb 1280x1024, {os.cpu_count()} cores, {args.pairs} pairs "
             f"(idle: {args.idle_pairs} pairs), command: `python3 bench/run.py --write`.", "",
             "| figure | ours: median (min-max) | reference: median (min-max) | reference | ratio |",
             "|---|---|---|---|---|"]
    for name, (ours, ref, what) in results.items():
        ratio = ""
        if ref and ref["median"]:
            ratio = f"{ours['median'] / ref['median']:.2f}"
        ref_text = f"{ref['median']:.1f} ({ref['min']:.1f}-{ref['max']:.1f})" if ref else ""
        lines.append(f"| {name} | {ours['median']:.1f} ({ours['min']:.1f}-{ours['max']:.1f}) | "
                     f"{ref_text} | {what} | {ratio} |")
    print("\n".join(lines))
    if args.write:
        with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
            f.write("# Benchmark results\n\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
