"""velmor-gnome-idle against a mock of GNOME's idle monitor and session manager on a private
session bus: when it starts the saver, when it does not, and how it ends. The test plays the user
through the mock (idle, back again); a stand-in saver notes each start in a marker file.
Needs VELMOR_GNOME_IDLE (default: the build's velmor-gnome-idle)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402

import gnome  # noqa: E402

WATCHER = os.environ.get("VELMOR_GNOME_IDLE", "")
USER = "org.velmor.Test.User"
INHIBITORS = "org.velmor.Test.Inhibitors"
# Where the test checks that the watcher did not act on a message, how long it looks: nothing the
# watcher does shows that it has let a message pass.
SETTLE = 0.5
PATIENCE = 20  # seconds without the idle monitor before the watcher says so
# A stand-in for the saver: notes its start, arguments and one variable of its environment,
# says a word on standard error, then waits to be ended (under the same pid).
FAKE_SAVER = """#!/bin/sh
{ printf 'started %s' "$$"; printf ' [%s]' "$@"; printf ' word=%s\\n' "${VELMOR_TEST_WORD-unset}"; } \
  >> "$VELMOR_TEST_MARKER"
echo "fake saver $$ on stderr" >&2
exec sleep 600
"""
# Flags of the session manager's inhibitors: 1 logout, 2 user switch, 4 suspend, 8 idle.
IDLE = 8


class WatcherTestCase(unittest.TestCase):
    def setUp(self):
        gnome.require(WATCHER)
        harness.which("dbus-daemon")
        self.folder = tempfile.mkdtemp(prefix="velmor-gnome-watcher-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.bus = gnome.PrivateBus(self.folder)
        self.addCleanup(self.bus.close)
        self.client = gnome.Client(self.bus.address)
        self.addCleanup(self.client.close)
        self.marker = os.path.join(self.folder, "marker.txt")
        self.saver = os.path.join(self.folder, "fake saver")
        with open(self.saver, "w") as f:
            f.write(FAKE_SAVER)
        os.chmod(self.saver, 0o755)
        self.monitor = self.mock("idle_monitor", first_id=41)
        self.watcher = None

    def mock(self, template, **parameters):
        mock = gnome.DBusMock(self.client, self.bus.address, template, parameters)
        self.addCleanup(mock.close)
        return mock

    def start_watcher(self, idle_seconds=2, saver_args=("/s",), wayland=False):
        """Starts the watcher as a GNOME session on X11 would, or on Wayland."""
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                   VELMOR_TEST_MARKER=self.marker, VELMOR_TEST_WORD="passed through")
        env.pop("WAYLAND_DISPLAY", None)
        if wayland:
            env["WAYLAND_DISPLAY"] = "velmor-no-such-display"  # only its name is read
        self.watcher = subprocess.Popen(
            [WATCHER, "--idle-seconds", str(idle_seconds), "--", self.saver, *saver_args],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
            start_new_session=True)
        self.addCleanup(self.end_all)
        harness.wait_for(lambda: self.monitor.calls("AddIdleWatch"), 10,
                         "the watcher to add its idle watch")

    def end_all(self):
        for pid in self.saver_pids():
            if harness.alive(pid):
                os.kill(pid, signal.SIGKILL)
        harness.end_process(self.watcher)

    def starts(self):
        try:
            with open(self.marker) as f:
                return [line.split(" ", 2)[2].strip() for line in f]
        except FileNotFoundError:
            return []

    def saver_pids(self):
        try:
            with open(self.marker) as f:
                return [int(line.split()[1]) for line in f]
        except FileNotFoundError:
            return []

    def idle(self, starts_now):
        """The user has been idle long enough; `starts_now` says whether a saver should start."""
        before = len(self.starts())
        fired = self.monitor.call(USER, "Idle")[0]
        self.assertGreater(fired, 0, "the monitor holds no idle watch of the watcher's")
        if starts_now:
            harness.wait_for(lambda: len(self.starts()) > before, 5, "the saver to start")
            self.assertEqual(len(self.starts()), before + 1)
        else:
            time.sleep(SETTLE)
            self.assertEqual(len(self.starts()), before, "a saver started")

    def come_back(self, monitor=None):
        """The user is back: the watcher must have asked to hear of it."""
        monitor = monitor or self.monitor
        harness.wait_for(lambda: monitor.call(USER, "ComeBack")[0], 5,
                         "the watcher's user-active watch")

    def end_saver(self):
        pid = self.saver_pids()[-1]
        os.kill(pid, signal.SIGTERM)
        harness.wait_for(lambda: f"the saver (pid {pid}) ended" in self.log(), 5,
                         "the watcher to hear of the saver's end")

    def log(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()


class Arguments(unittest.TestCase):
    def test_wrong_arguments_one_line_and_exit_code_2(self):
        gnome.require(WATCHER)
        for args in ([], ["--idle-seconds"], ["--idle-seconds", "5"], ["--idle-seconds", "5", "--"],
                     ["--idle-seconds", "0", "--", "/bin/true"],
                     ["--idle-seconds", "-3", "--", "/bin/true"],
                     ["--idle-seconds", "2.5", "--", "/bin/true"],
                     ["--idle-seconds", "99999999999999999999", "--", "/bin/true"],
                     ["--idle-seconds=", "--", "/bin/true"],
                     ["--idle", "5", "--", "/bin/true"], ["/bin/true"]):
            with self.subTest(args=args):
                # No bus at all: arguments are checked before anything else.
                result = subprocess.run([WATCHER, *args], capture_output=True, text=True,
                                        env={"PATH": "/usr/bin:/bin"}, timeout=5)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith("velmor-gnome-idle: "), lines[0])


class IdlePeriods(WatcherTestCase):
    def test_one_saver_an_idle_period_and_the_next_after_the_return(self):
        self.start_watcher(idle_seconds=7, saver_args=("/s", "two words", "$HOME;x"))
        self.assertEqual(self.monitor.calls("AddIdleWatch"), [[7000]])
        self.idle(starts_now=True)
        # The argv after -- exactly, no shell; the environment passes through.
        self.assertEqual(self.starts(), ["[/s] [two words] [$HOME;x] word=passed through"])
        self.idle(starts_now=False)  # it still runs
        self.end_saver()
        self.idle(starts_now=False)  # ended, but the user has not come back
        self.come_back()
        self.idle(starts_now=True)
        log = self.log()
        self.assertIn(f"fake saver {self.saver_pids()[0]} on stderr", log)
        # No session manager on this bus: not inhibited, and said once only.
        self.assertEqual(log.count("cannot ask org.gnome.SessionManager"), 1, log)
        self.assertTrue(all(line.startswith(("velmor-gnome-idle: ", "fake saver "))
                            for line in log.splitlines()), log)

    def test_back_while_the_saver_runs_the_next_idle_period_counts_once_it_ended(self):
        self.start_watcher()
        self.idle(starts_now=True)
        self.come_back()
        self.idle(starts_now=False)  # one saver at a time
        self.end_saver()
        self.idle(starts_now=True)

    def test_a_saver_that_cannot_start_is_said_and_tried_again_next_period(self):
        os.remove(self.saver)
        self.start_watcher()
        self.idle(starts_now=False)
        self.assertIn("cannot start", self.log())
        with open(self.saver, "w") as f:
            f.write(FAKE_SAVER)
        os.chmod(self.saver, 0o755)
        self.idle(starts_now=False)  # same idle period
        self.come_back()
        self.idle(starts_now=True)


class Inhibitors(WatcherTestCase):
    def test_only_an_idle_inhibitor_holds_the_saver_back(self):
        manager = self.mock("session_manager")
        self.start_watcher()
        for flags, starts in ((IDLE, False), (1 | 2 | 4, True), (IDLE | 4, False), (0, True)):
            with self.subTest(flags=flags):
                manager.call(INHIBITORS, "Set", "u", flags)
                self.idle(starts_now=starts)
                self.assertEqual(manager.calls("IsInhibited")[-1], [IDLE])
                if starts:
                    self.end_saver()
                self.come_back()
        self.assertNotIn("cannot ask", self.log())

    def test_inhibitor_gone_while_still_idle_starts_the_saver(self):
        manager = self.mock("session_manager", flags=IDLE)
        self.start_watcher()
        self.idle(starts_now=False)
        self.assertIn("inhibits idle", self.log())
        manager.call(INHIBITORS, "Set", "u", 0)
        harness.wait_for(self.starts, 5, "the saver to start once the inhibitor went")
        self.idle(starts_now=False)  # that idle period has had its saver

    def test_inhibitor_gone_after_the_return_starts_nothing(self):
        manager = self.mock("session_manager", flags=IDLE)
        self.start_watcher()
        self.idle(starts_now=False)
        self.come_back()
        manager.call(INHIBITORS, "Set", "u", 0)
        time.sleep(SETTLE)
        self.assertEqual(self.starts(), [])
        self.idle(starts_now=True)


class MonitorRestart(WatcherTestCase):
    def test_watches_added_again_when_the_monitor_comes_back(self):
        self.start_watcher(idle_seconds=3)
        self.idle(starts_now=True)
        # The shell restarts in place (GNOME on X11) while the saver runs.
        self.monitor.close()
        self.monitor = self.mock("idle_monitor", first_id=41)  # the same ids again
        harness.wait_for(lambda: self.monitor.calls("AddIdleWatch"), 5, "the idle watch again")
        self.assertEqual(self.monitor.calls("AddIdleWatch"), [[3000]])
        # The user has not come back since the saver started: the watcher asks to hear of it.
        harness.wait_for(lambda: self.monitor.calls("AddUserActiveWatch"), 5,
                         "the user-active watch again")
        self.end_saver()
        self.idle(starts_now=False)
        self.come_back()
        self.idle(starts_now=True)
        self.assertIn("went away", self.log())


class SessionEnd(WatcherTestCase):
    def check_ends_with_its_saver(self, end_session, wayland=False):
        self.start_watcher(wayland=wayland)
        self.idle(starts_now=True)
        saver = self.saver_pids()[0]
        end_session()
        try:
            self.watcher.wait(3)
        except subprocess.TimeoutExpired:
            self.fail("the watcher still runs 3 s after its session ended")
        self.assertEqual(self.watcher.returncode, 0)
        harness.wait_for(lambda: not harness.alive(saver), 3, "the saver to end with it")

    def test_session_bus_gone(self):
        self.check_ends_with_its_saver(self.bus.close)
        self.assertIn("the session bus is gone", self.log())

    def test_terminated(self):
        self.check_ends_with_its_saver(lambda: self.watcher.terminate())

    def test_wayland_compositor_gone(self):
        # On X11 the same is a restart in place (MonitorRestart).
        self.check_ends_with_its_saver(lambda: self.monitor.close(), wayland=True)
        self.assertIn("the session is over", self.log())


class MonitorMissing(WatcherTestCase):
    def test_waits_for_a_monitor_that_is_not_there_says_so_after_a_while_and_goes_on(self):
        self.monitor.close()
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        started = time.monotonic()
        self.watcher = subprocess.Popen(
            [WATCHER, "--idle-seconds", "2", "--", self.saver, "/s"],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                     VELMOR_TEST_MARKER=self.marker),
            stdin=subprocess.DEVNULL, stderr=self.stderr, start_new_session=True)
        self.addCleanup(self.end_all)
        harness.wait_for(lambda: "waiting for org.gnome.Mutter.IdleMonitor" in self.log(), 5,
                         "the watcher to say it waits")
        said = "no org.gnome.Mutter.IdleMonitor on the session bus for 20 s"
        harness.wait_for(lambda: said in self.log(), PATIENCE + 5, "the watcher to say so")
        self.assertGreater(time.monotonic() - started, PATIENCE - 0.5)
        self.assertIn("Velmor will not start on idle until it appears", self.log())
        self.assertEqual(self.log().count(said), 1, self.log())
        self.assertIsNone(self.watcher.poll())
        # It goes on waiting: the monitor that comes at last is watched.
        self.monitor = self.mock("idle_monitor")
        harness.wait_for(lambda: self.monitor.calls("AddIdleWatch"), 5, "the idle watch")
        self.idle(starts_now=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
