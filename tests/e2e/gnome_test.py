"""velmor-gnome-idle on a real gnome-shell: headless on Wayland (the saver on Xwayland) and as
the window manager of Xvfb. The shell's own idle monitor starts the real Linux saver; input
through the shell's RemoteDesktop holds it back; an idle inhibitor (a mock session manager)
keeps it off; the session's end leaves no process of ours.

What runs comes from the environment, the build tree's by default:
  VELMOR_GNOME_IDLE   the watcher (the installed one: /usr/lib/velmor/velmor-gnome-idle)
  VELMOR_GNOME_SAVER  a saver to start as it is (the installed one: /usr/lib/velmor/Velmor.scr,
                      whose velmor.bat is the machine's); unset, VELMOR_LINUX_SAVER is copied to
                      a folder of the test's with a velmor.bat of its own
  VELMOR_GNOME_SESSION_ENTRY  if set, what the session starts instead of the watcher with its
                      arguments: the installed /usr/lib/velmor/velmor-session, which on GNOME
                      becomes the installed watcher, with an idle time of 3 s set in
                      /etc/default/velmor (the installed-package fixture writes that)
  VELMOR_ARTIFACTS    where the screenshots are kept"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

import gnome  # noqa: E402

WATCHER = os.environ.get("VELMOR_GNOME_IDLE", "")
SAVER = os.environ.get("VELMOR_GNOME_SAVER") or os.environ.get("VELMOR_LINUX_SAVER", "")
COPY_SAVER = not os.environ.get("VELMOR_GNOME_SAVER")
SESSION_ENTRY = os.environ.get("VELMOR_GNOME_SESSION_ENTRY", "")
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())
TITLE = "Webclient Closing....."
IDLE = 3  # seconds
TOLERANCE = 2.0  # seconds, for a loaded 2-core machine
BATCH = """#!/bin/sh
echo "started $(date +%s.%N)" >> "${VELMOR_TEST_MARKER:-marker.txt}"
"""


class ShellTestCase(unittest.TestCase):
    mode = "wayland"

    def setUp(self):
        gnome.require(*([SESSION_ENTRY] if SESSION_ENTRY else [WATCHER, SAVER]))
        self.shell = gnome.GnomeShell(self.mode)
        self.addCleanup(self.shell.close)
        self.shell.close_overview()
        self.input = self.shell.remote_desktop()
        self.addCleanup(self.input.close)
        if COPY_SAVER and not SESSION_ENTRY:
            folder = harness.SaverFolder(SAVER, batch=BATCH, parent=self.shell.folder)
            self.saver = folder.binary
        else:
            self.saver = SAVER
        self.watcher = None

    def start_watcher(self):
        self.stderr = open(os.path.join(self.shell.folder, "watcher.txt"), "w+")
        self.addCleanup(self.stderr.close)
        command = [SESSION_ENTRY] if SESSION_ENTRY else [
            WATCHER, "--idle-seconds", str(IDLE), "--", self.saver, "/s"]
        self.watcher = subprocess.Popen(
            command, env=self.shell.env,
            cwd=self.shell.home, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.stderr, start_new_session=True)
        self.addCleanup(harness.end_process, self.watcher)
        self.wait_for_watch(1)

    def wait_for_watch(self, count):
        """Until the watcher says it has its idle watch for the `count`th time."""
        harness.wait_for(lambda: self.watcher.poll() is not None
                         or self.log().count("watching for") >= count, 15,
                         "the watcher to add its idle watch")
        self.assertIsNone(self.watcher.poll(), self.log())

    def shell_owner(self):
        return self.shell.client.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetNameOwner", "s",
                                      "org.gnome.Mutter.IdleMonitor")[0]

    def log(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def savers_started(self):
        return [int(pid) for pid in re.findall(r"idle: started .* \(pid (\d+)\)", self.log())]

    def keep_busy(self, seconds):
        """The user works: a nudge of the pointer every half second."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.input.nudge()
            time.sleep(0.5)
        self.input.nudge()
        return time.monotonic()

    def dialog_shown(self):
        return self.shell_x("xdotool", "search", "--onlyvisible", "--name", TITLE).strip()

    def shell_x(self, *args):
        """An X client in the session: on the shell's own X display (Xwayland or Xvfb)."""
        result = subprocess.run([harness.which(args[0]), *args[1:]], env=self.shell.env,
                                capture_output=True, text=True, timeout=30)
        return result.stdout

    def wait_for_saver(self, count, since, within):
        harness.wait_for(lambda: len(self.savers_started()) >= count, within,
                         f"saver {count} to start")
        return time.monotonic() - since

    def check_covers_the_screen(self, name):
        """Nothing of the shell shows (its top bar, a notification): the screen is black but for
        the picture at its start and the dialog in its frame. The screenshot is kept."""
        time.sleep(0.5)  # the first frame painted
        shot = self.shell.screenshot(os.path.join(ARTIFACTS, name))
        dialog = self.dialog_shown().split()[0]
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
        # The title: in the shell's frame (managed, under Xwayland), or in the bar the saver
        # draws above the dialog (on X11, where no window manager manages it).
        above = harness.crop(shot, (x, max(y - 20, 0), w, 20), shot + ".title.png")
        self.assertIn("Webclient Closing", harness.ocr(shot) + harness.read_title(above), shot)


class Wayland(ShellTestCase):
    def test_idle_starts_the_saver_input_holds_it_back_and_the_return_rearms(self):
        self.start_watcher()
        last_input = self.keep_busy(IDLE + 2)  # longer than the idle time: held back
        self.assertEqual(self.savers_started(), [], self.log())
        took = self.wait_for_saver(1, last_input, IDLE + TOLERANCE + 2)
        self.assertGreater(took, IDLE - 0.5)
        self.assertLess(took, IDLE + TOLERANCE)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")
        self.check_covers_the_screen("gnome_wayland_dialog.png")
        # A click on the black saver takes the keys from the dialog; a key then ends it.
        saver = self.savers_started()[0]
        self.input.move_to(100, 900)
        self.input.click()
        time.sleep(0.3)
        self.input.key(0x20)  # space
        harness.wait_for(lambda: not harness.alive(saver), 5, "the saver to end on the key")
        # The user is back; idle once more and the next saver starts.
        back = self.keep_busy(1)
        took = self.wait_for_saver(2, back, IDLE + TOLERANCE + 2)
        self.assertLess(took, IDLE + TOLERANCE)

    def test_idle_inhibitor_keeps_it_off_until_it_goes(self):
        manager = gnome.DBusMock(self.shell.client, self.shell.session_bus.address,
                                 "session_manager", {"flags": 8}, env=self.shell.env)
        self.addCleanup(manager.close)
        self.start_watcher()
        quiet_since = self.keep_busy(0)
        time.sleep(IDLE + TOLERANCE)
        self.assertEqual(self.savers_started(), [], self.log())
        self.assertIn("inhibits idle", self.log())
        self.assertEqual(self.dialog_shown(), "")
        # The call is over, the user is still away: the saver starts now.
        manager.call("org.velmor.Test.Inhibitors", "Set", "u", 0)
        self.wait_for_saver(1, quiet_since, 5)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")

    def test_session_end_leaves_no_process_of_ours(self):
        self.start_watcher()
        self.wait_for_saver(1, self.keep_busy(0), IDLE + TOLERANCE + 2)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")
        saver = self.savers_started()[0]
        # The compositor ends first; the session bus may outlive it (a user bus does).
        self.input.close()
        self.shell.process.terminate()
        try:
            self.watcher.wait(10)
        except subprocess.TimeoutExpired:
            self.fail("the watcher still runs 10 s after the compositor ended")
        self.assertEqual(self.watcher.returncode, 0)
        harness.wait_for(lambda: not harness.alive(saver), 5, "the saver to end")
        self.shell.stop()
        harness.wait_for(lambda: not self.shell.session_processes(), 5,
                         "no process of the session to be left")


class X11(ShellTestCase):
    mode = "x11"

    def test_idle_starts_the_saver_and_again_after_the_shell_restarts(self):
        self.start_watcher()
        self.wait_for_saver(1, self.keep_busy(1), IDLE + TOLERANCE + 2)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show")
        self.check_covers_the_screen("gnome_x11_dialog.png")
        saver = self.savers_started()[0]
        os.kill(saver, 15)
        harness.wait_for(lambda: not harness.alive(saver), 5, "the saver to end")
        # The shell restarts in place, as GNOME on X11 does: the idle monitor's owner changes.
        owner = self.shell_owner()
        self.shell.replace()
        self.assertNotEqual(self.shell_owner(), owner)
        self.assertIn("went away", self.log())
        self.wait_for_watch(2)
        self.input = self.shell.remote_desktop()  # the old one went with the old shell
        self.addCleanup(self.input.close)
        back = self.keep_busy(1)
        self.wait_for_saver(2, back, IDLE + TOLERANCE + 2)
        harness.wait_for(self.dialog_shown, 10, "the dialog to show again")


if __name__ == "__main__":
    unittest.main(verbosity=2)
