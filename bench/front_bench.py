"""Start to black and start to dialog of two Linux savers side by side (A B A B ...), on a
private Xvfb with openbox: this build against another (the build from before a change).

    python3 bench/front_bench.py OTHER_VELMOR_SCR [--pairs N]

Needs ./run-bench to have built build/bench/xwatch. Prints medians, min, max and the ratio
this / other. No figure is asserted."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from run import BATCH, SAVER, xwatch  # noqa: E402


def folder_with(binary):
    folder = tempfile.mkdtemp(prefix="velmor-front-bench-")
    shutil.copy(binary, os.path.join(folder, "Velmor.scr"))
    with open(os.path.join(folder, "velmor.bat"), "w") as f:
        f.write(BATCH)
    os.chmod(os.path.join(folder, "velmor.bat"), 0o755)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("other")
    parser.add_argument("--pairs", type=int, default=20)
    args = parser.parse_args()
    x = harness.XServer(window_manager=True)
    ours, other = folder_with(SAVER), folder_with(args.other)
    try:
        for name, mode, px, py in (("start to black (ms)", "black", 5, 1000),
                                   ("start to dialog (ms)", "paint", 550, 500)):
            a, b = [], []
            for _ in range(args.pairs):
                for values, folder in ((a, ours), (b, other)):
                    saver = os.path.join(folder, "Velmor.scr")
                    values.append(xwatch(x.env, mode, px, py, saver, "/s", cwd=folder)[0])
            ma, mb = statistics.median(a), statistics.median(b)
            print(f"{name}: this {ma:.1f} ({min(a):.1f}-{max(a):.1f}), other {mb:.1f} "
                  f"({min(b):.1f}-{max(b):.1f}), ratio {ma / mb:.2f}", flush=True)
    finally:
        x.close()
        for folder in (ours, other):
            subprocess.run(["rm", "-rf", folder])


if __name__ == "__main__":
    main()
