"""The installed package in Wayland sessions: the autostart entry's program, run as the session
runs it, starts the saver under Xwayland when the compositor's idle time (from
/etc/default/velmor) is reached, and the session's end leaves nothing of ours running. Needs the
package installed by the velmor_installed fixture (installed.py) and VELMOR_ARTIFACTS."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import compositors  # noqa: E402
import harness  # noqa: E402
import installed  # noqa: E402

ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())
IDLE = installed.IDLE
TOLERANCE = 0.6  # seconds, for a loaded 2-core machine
PICTURE = "rectangle 16,16 211,75"  # the picture's starting place, painted out of a screenshot


class WaylandSession(unittest.TestCase):
    """What the suites share: the session entry started in the compositor, the saver's
    processes, the screen and what is left when the session ends."""

    def setUp(self):
        if os.geteuid() != 0:
            harness.missing("the session suites run as root (sway drops to nobody)")
        if not os.path.exists(installed.SAVER):
            harness.missing("the package is not installed (the velmor_installed fixture)")

    def savers(self):
        return [pid for pid, words in self.session.session_processes()
                if words == [installed.SAVER, "/s"]]

    def wait_for_new_saver(self, before=(), within=IDLE + 10):
        pid = harness.wait_for(lambda: next((p for p in self.savers() if p not in before), None),
                               within, "the saver to start", interval=0.05)
        return pid, time.time()

    def check_only_the_saver_shows(self, shot):
        """Black everywhere but the picture's starting place and the dialog, which is whole."""
        rest = shot + ".rest.png"
        subprocess.run([harness.which("convert"), shot, "-fill", "black", "-draw", PICTURE, rest],
                       check=True)
        box = harness.non_black_box(rest)
        self.assertLess(box[2], 260, f"more than the dialog shows: {box}")
        self.assertLess(box[3], 180, f"more than the dialog shows: {box}")
        dialog = harness.crop(shot, box, shot + ".dialog.png")
        self.assertIn("SHUTDOWN", harness.ocr(dialog).upper().replace(" ", ""))

    def check_the_launch_was_recorded(self, uid):
        harness.wait_for(lambda: installed.marker_lines(self.session.marker), 15, "the launch")
        self.assertEqual([line[2:] for line in installed.marker_lines(self.session.marker)],
                         [[os.path.dirname(installed.BATCH), str(uid)]])
        harness.wait_for(lambda: installed.events(self.log), 5, "the record line")
        self.assertEqual(installed.events(self.log),
                         [f"velmor: event 1: Started {installed.BATCH}"])

    def check_the_session_end_leaves_nothing_of_ours(self):
        self.assertTrue(installed.ours(self.session.session_processes()))
        self.session.stop()
        left = harness.wait_for_quietly(
            lambda: not installed.ours(self.session.session_processes()), 5)
        self.assertTrue(left, installed.ours(self.session.session_processes()))

    def session_line(self):
        """The autostart entry's command, its standard error going to the session's log."""
        return f"exec {shlex.join(installed.session_command())} 2>>{shlex.quote(self.log)}"


class Sway(WaylandSession):
    """sway headless as nobody: swayidle on org_kde_kwin_idle, wtype's keys as the user."""

    def setUp(self):
        super().setUp()
        harness.which("wtype")
        harness.which("grim")
        self.session = compositors.Sway()
        self.addCleanup(self.session.close)
        self.log = self.session.path("session.log")
        # A second idle client, of the test's own, that notes when the compositor saw activity:
        # proof that an input counted, whatever the saver did with it.
        self.activity = self.session.path("activity.txt")
        note = f"echo $(date +%s.%N) {{}} >> {shlex.quote(self.activity)}"
        self.observer = subprocess.Popen(
            [*self.session.as_user(), "swayidle", "-C", "/dev/null", "timeout", "1",
             note.format("idle"),
             "resume", note.format("resume")],
            env=self.session.env, start_new_session=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(harness.end_process, self.observer)

    def resumed_after(self, moment):
        try:
            with open(self.activity) as f:
                return [float(t) for t, what in map(str.split, f) if what == "resume"
                        and float(t) > moment]
        except FileNotFoundError:
            return []

    def activity_elsewhere(self):
        """Input that the compositor counts but the saver never sees, as when the user moves the
        mouse during the countdown: a key on an empty workspace."""
        self.session.run("swaymsg", "workspace", "9")
        sent = time.time()
        self.session.key("Escape")
        self.session.run("swaymsg", "workspace", "1")
        return sent

    def test_saver_on_idle_held_back_by_input_one_at_a_time_ended_by_a_key_and_back(self):
        # The user's own swayidle configuration, which is no business of Velmor's swayidle.
        users_own = self.session.path("users-own-swayidle-ran")
        config = self.session.path(".config/swayidle/config")
        os.makedirs(os.path.dirname(config))
        with open(config, "w") as f:
            f.write(f"timeout 1 'touch {shlex.quote(users_own)}'\n")
        started = time.time()
        self.session.exec(self.session_line())
        # Input before the idle time holds the saver back: it comes a whole idle time later.
        time.sleep(1.5)
        input_at = time.time()
        self.session.key("Escape")
        active_at = harness.wait_for(lambda: self.resumed_after(input_at), 5,
                                     "the input to count")[0]
        first, shown_at = self.wait_for_new_saver()
        self.assertGreater(shown_at - started, IDLE + 1.0)
        self.assertAlmostEqual(shown_at - active_at, IDLE, delta=TOLERANCE)
        self.assertFalse(os.path.exists(users_own), "the user's swayidle events ran in Velmor's")

        time.sleep(0.8)
        shot = self.session.screenshot(os.path.join(ARTIFACTS, "wayland-sway-saver.png"))
        self.check_only_the_saver_shows(shot)

        # Activity while the saver runs, then a whole idle time: swayidle's timeout comes again,
        # and the saver that still runs stays the only one.
        moved_at = self.activity_elsewhere()
        harness.wait_for(lambda: self.resumed_after(moved_at), 5, "the activity to count")
        time.sleep(IDLE + 1.0)
        self.assertEqual(self.savers(), [first])

        # The countdown runs out: velmor.bat runs as the session's user, and it is recorded.
        self.check_the_launch_was_recorded(compositors.NOBODY)

        # A key ends the saver; the next idle period brings a new one.
        key_at = time.time()
        self.session.key("Escape")
        harness.wait_for(lambda: first not in self.savers(), 5, "the key to end the saver")
        back_at = harness.wait_for(lambda: self.resumed_after(key_at), 5, "the key to count")[0]
        second, shown_at = self.wait_for_new_saver(before=(first,))
        self.assertAlmostEqual(shown_at - back_at, IDLE, delta=TOLERANCE)
        self.assertEqual(self.savers(), [second])

        self.check_the_session_end_leaves_nothing_of_ours()


class Kwin(WaylandSession):
    """kwin with a virtual output: swayidle on ext-idle-notify-v1."""

    def setUp(self):
        super().setUp()
        harness.which("spectacle")
        self.folder = tempfile.mkdtemp(prefix="velmor-kwin-log-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.log = os.path.join(self.folder, "session.log")
        # kwin starts the session entry itself, once Xwayland is up, as a Plasma session would.
        self.session = compositors.Kwin(self.session_line())
        self.addCleanup(self.session.close)

    def test_saver_on_idle_through_ext_idle_notify(self):
        globals_offered = self.session.run(
            os.path.join(installed.LIBRARY, "velmor-wayland-globals")).split()
        self.assertIn("ext_idle_notifier_v1", globals_offered)
        first, shown_at = self.wait_for_new_saver()
        self.assertAlmostEqual(shown_at - self.session.session_started, IDLE, delta=TOLERANCE)

        time.sleep(1.0)
        shot = self.session.screenshot(os.path.join(ARTIFACTS, "wayland-kwin-saver.png"))
        self.check_only_the_saver_shows(shot)

        self.check_the_launch_was_recorded(0)
        self.assertEqual(self.savers(), [first])
        self.check_the_session_end_leaves_nothing_of_ours()


if __name__ == "__main__":
    unittest.main(verbosity=2)
