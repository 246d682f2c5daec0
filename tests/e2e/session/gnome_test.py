"""The installed session entry on a real gnome-shell, where it becomes the installed GNOME watcher:
headless on Wayland (the saver on Xwayland) and as the window manager of Xvfb, launched by
gnome.py, with the package and its short idle time from the velmor_installed fixture
(installed.py). The shell's own idle monitor starts the saver; input through the shell's
RemoteDesktop counts as the user's; an idle inhibitor (a mock session manager) keeps it off; on
X11 the shell restarts in place. Needs Debian's /usr/bin/python3 (python3-gi, python3-dbusmock)
and VELMOR_ARTIFACTS."""

import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import gnome  # noqa: E402
import harness  # noqa: E402
import installed  # noqa: E402
import suites  # noqa: E402
from suites import IDLE  # noqa: E402

TITLE = "Webclient Closing....."


class GnomeCase(suites.SessionCase):
    """The adapter: gnome-shell in a session of its own, the entry started in it as GNOME's
    autostart starts it; input and keys through RemoteDesktop."""

    mode = "wayland"
    tolerance = 2.0  # the shell's idle monitor and Xwayland on a loaded 2-core machine
    uid = 0

    def setUp(self):
        super().setUp()
        gnome.require(installed.SESSION)
        self.shell = gnome.GnomeShell(self.mode)
        self.addCleanup(self.shell.close)
        self.shell.close_overview()
        self.input = self.shell.remote_desktop()
        self.addCleanup(lambda: self.input.close())
        self.log = os.path.join(self.shell.folder, "watcher.txt")
        self.marker = os.path.join(self.shell.folder, "marker.txt")
        self.watcher = None

    def start_entry(self):
        self.stderr = open(self.log, "w+")
        self.addCleanup(self.stderr.close)
        self.watcher = subprocess.Popen(
            installed.session_command(), env=dict(self.shell.env, VELMOR_TEST_MARKER=self.marker),
            cwd=self.shell.home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.stderr, start_new_session=True)
        self.addCleanup(harness.end_process, self.watcher)
        self.wait_for_watch(1)
        return self.user_input()

    def wait_for_watch(self, count):
        """Until the watcher says it has its idle watch for the `count`th time."""
        harness.wait_for(lambda: self.watcher.poll() is not None
                         or self.watcher_log().count("watching for") >= count, 15,
                         "the watcher to add its idle watch")
        self.assertIsNone(self.watcher.poll(), self.watcher_log())

    def watcher_log(self):
        self.stderr.flush()
        with open(self.log, errors="replace") as f:
            return f.read()

    def savers_started(self):
        return [int(pid) for pid in re.findall(r"idle: started .* \(pid (\d+)\)",
                                               self.watcher_log())]

    def savers(self):
        return [pid for pid in self.savers_started() if harness.alive(pid)]

    def leftovers(self):
        return installed.ours(self.shell.session_processes())

    def user_input(self):
        moved = time.monotonic()
        self.input.nudge()
        return moved

    def end_with_a_key(self, pid):
        """A click on the black saver takes the keys from the dialog; a key then ends it. Again
        while the saver runs, for a shell slow to hand over the focus."""
        for _ in range(5):
            self.input.move_to(100, 900)
            self.input.click()
            pressed = time.monotonic()
            self.input.key(0x20)  # space
            if harness.wait_for_quietly(lambda: not harness.alive(pid), 1.0):
                return pressed
        self.fail("a key on the black window did not end the saver")

    def wait_for_the_dialog(self):
        dialog = harness.wait_for(self.dialog_shown, 10, "the dialog to be mapped").split()[0]
        mapped = time.monotonic()
        info = self.shell_x("xwininfo", "-id", dialog)
        return mapped, tuple(int(re.search(rf"{key}:\s+(-?\d+)", info).group(1)) for key in
                             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def pointer_steps(self):
        for _ in range(2):
            self.input.step(3, 2)
            time.sleep(0.2)

    def dialog_shown(self):
        return self.shell_x("xdotool", "search", "--onlyvisible", "--name", TITLE).strip()

    def shell_x(self, *args):
        """An X client in the session: on the shell's own X display (Xwayland or Xvfb)."""
        result = subprocess.run([harness.which(args[0]), *args[1:]], env=self.shell.env,
                                capture_output=True, text=True, timeout=30)
        return result.stdout

    def screenshot(self, name):
        return self.shell.screenshot(self.artifact(name))

    def check_only_the_saver_shows(self, shot):
        """Nothing of the shell shows (its top bar, a notification): the screen is black but for
        the picture at its start and the dialog in its frame."""
        dialog = harness.wait_for(self.dialog_shown, 10, "the dialog to show").split()[0]
        info = self.shell_x("xwininfo", "-id", dialog)
        x, y, w, h = (int(re.search(rf"{key}:\s+(-?\d+)", info).group(1)) for key in
                      ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        margin = 40  # the frame the shell draws around the dialog, and its shadow
        frame = (x - margin, y - margin, w + 2 * margin, h + 2 * margin)
        start = harness.PICTURE_START
        rest = harness.masked(shot, [(start, start, 196, 60), frame], shot + ".rest.png")
        self.assertEqual(harness.maximum(rest, (0, 0, *gnome.SIZE)), 0.0,
                         f"something else shows beside the saver: {rest}")
        self.assertGreater(harness.measure(shot, (x, y, w, h), "mean"), 0.5,
                           f"the dialog is not in front: {shot}")
        inside = harness.crop(shot, (x, y, w, h), shot + ".dialog.png")
        self.assertIn("SHUTDOWN", harness.ocr(inside).upper().replace(" ", ""), inside)

    def end_session(self):
        """The session ends as at a logout: on Wayland the compositor first, and the session bus
        may outlive it (a user bus does); on X11 the shell, the session bus and the X server. The
        watcher ends with it, and its saver."""
        self.input.close()
        if self.mode == "wayland":
            self.shell.process.terminate()
        else:
            self.shell.stop()
        try:
            self.watcher.wait(10)
        except subprocess.TimeoutExpired:
            self.fail("the watcher still runs 10 s after the compositor ended")
        self.assertEqual(self.watcher.returncode, 0)
        self.shell.stop()


class Wayland(GnomeCase, suites.OnIdle, suites.HeldBackByInput, suites.EveryIdlePeriod,
              suites.SeenOnTheScreen):
    def test_idle_inhibitor_keeps_it_off_until_it_goes(self):
        manager = gnome.DBusMock(self.shell.client, self.shell.session_bus.address,
                                 "session_manager", {"flags": 8}, env=self.shell.env)
        self.addCleanup(manager.close)
        quiet_since = self.start_entry()
        harness.wait_for(lambda: "inhibits idle" in self.watcher_log(),
                         IDLE + self.tolerance + 2, "the watcher to find idle inhibited")
        self.assertEqual(self.savers_started(), [], self.watcher_log())
        self.assertEqual(self.dialog_shown(), "")
        # The call is over, the user is still away: the saver starts now.
        gone_at = time.monotonic()
        manager.call("org.velmor.Test.Inhibitors", "Set", "u", 0)
        _, shown_at = self.wait_for_new_saver(within=5)
        self.assertLess(shown_at - gone_at, 2.0)
        self.assertGreater(shown_at - quiet_since, IDLE)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")


class X11(GnomeCase, suites.OnIdle, suites.SeenOnTheScreen):
    mode = "x11"

    def test_idle_starts_the_saver_again_after_the_shell_restarts(self):
        self.start_entry()
        saver, _ = self.wait_for_new_saver(within=IDLE + self.tolerance + 2)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")
        os.kill(saver, 15)
        harness.wait_for(lambda: not harness.alive(saver), 5, "the saver to end")
        # The shell restarts in place, as GNOME on X11 does: the idle monitor's owner changes.
        owner = self.shell_owner()
        self.shell.replace()
        self.assertNotEqual(self.shell_owner(), owner)
        self.assertIn("went away", self.watcher_log())
        self.wait_for_watch(2)
        self.input = self.shell.remote_desktop()  # the old one went with the old shell
        back = self.user_input()
        _, shown_at = self.wait_for_new_saver(before=(saver,), within=IDLE + self.tolerance + 2)
        self.assertAtIdleTime(shown_at, back, "idle after the restart")
        harness.wait_for(self.dialog_shown, 10, "the dialog to show again")

    def shell_owner(self):
        return self.shell.client.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetNameOwner", "s",
                                      "org.gnome.Mutter.IdleMonitor")[0]


if __name__ == "__main__":
    unittest.main(verbosity=2)
