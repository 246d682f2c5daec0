"""The Linux Velmor.scr ends with its X server: when the server goes away (the user logs out, the
display manager restarts, the server crashes), the saver ends at once and starts nothing, and a
batch file it started before runs on. Needs VELMOR_LINUX_SAVER."""

import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
# Says when it started, and again when it has run on for two seconds.
BATCH = """#!/bin/sh
echo "started $(date +%s.%N)" >> marker.txt
sleep 2
echo "finished $(date +%s.%N)" >> marker.txt
"""


def processes_of(folder):
    """Every process still running a program from the folder: the saver or its batch file."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and any(folder.path.encode() in word for word in words):
            found.append(int(pid))
    return found


class DisplayLost(harness.SaverTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        self.x = harness.XServer()
        self.addCleanup(self.x.close)
        self.folder = self.saver_folder(SAVER, BATCH)
        self.started_at = time.monotonic()
        self.saver = self.launch([self.folder.binary, "/s"], self.x.env, self.folder.root)
        harness.wait_for(self.x.dialog, 10, "the dialog to show")

    def end_server(self, crash):
        """Ends the X server, as a crash (SIGKILL) or as a display manager does (SIGTERM), and
        says how long the saver took to go, counted from the signal to the server."""
        gone_from = time.monotonic()
        (self.x.process.kill if crash else self.x.process.terminate)()
        self.x.process.wait(5)
        try:
            self.saver.wait(2)
        except subprocess.TimeoutExpired:
            self.fail("the saver still runs 2 s after its X server went away")
        self.assertNotEqual(self.saver.returncode, 0)
        self.assertIn("the X display is gone", self.errors_of(self.saver))
        return time.monotonic() - gone_from

    def marker(self, word):
        return [line for line in self.folder.marker_lines() if line.startswith(word)]

    def check_gone_during_the_countdown(self, crash):
        time.sleep(max(0.0, self.started_at + 2 - time.monotonic()))
        self.assertLess(self.end_server(crash), 0.5)
        time.sleep(max(0.0, self.started_at + 12.5 - time.monotonic()))
        self.assertEqual(self.folder.marker_lines(), [])
        self.assertEqual(processes_of(self.folder), [])

    def test_server_ended_during_the_countdown_nothing_starts(self):
        self.check_gone_during_the_countdown(crash=False)

    def test_server_crashed_during_the_countdown_nothing_starts(self):
        self.check_gone_during_the_countdown(crash=True)

    def test_server_gone_after_the_launch_the_batch_file_runs_on(self):
        harness.wait_for(lambda: self.marker("started"), 15, "the launch")
        self.assertLess(self.end_server(crash=False), 0.5)
        self.assertEqual(self.marker("finished"), [])  # still running when the saver went
        harness.wait_for(lambda: self.marker("finished"), 5, "the batch file to finish")
        self.assertEqual(len(self.marker("started")), 1)
        harness.wait_for(lambda: not processes_of(self.folder), 2, "no process to be left")


if __name__ == "__main__":
    unittest.main(verbosity=2)
