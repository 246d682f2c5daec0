"""What the installed session entry does in every kind of desktop session, written once. A
session's test file makes each behaviour a test case by mixing it with its adapter (a
SessionCase), which provides:

  start_entry()            starts the session entry as that session starts it; returns the
                           monotonic moment from which the first idle period counts
  savers()                 the pids of the savers running in the session now
  user_input()             input the session counts as the user's (never ending a saver that
                           shows its dialog); returns the monotonic moment it counted
  end_with_a_key(pid)      ends that saver with a key; returns the moment the key counted as
                           the user's
  screenshot(name)         the session's screen, kept in the artifacts under `name`
  wait_for_the_dialog()    the monotonic moment the saver's dialog was mapped, and its inside
  pointer_steps()          the pointer moved by a few pixels in two steps, as a user's hand does
  check_only_the_saver_shows(shot)
  end_session()            the session ends, as at a logout
  leftovers()              what is left running of ours in the session
  log, marker, uid         the session log, the file the fixture's velmor.bat notes its starts
                           in, the session user's uid

The mixins are plain classes, so that only the session files' test cases run."""

import os
import re
import time

import harness
import installed

IDLE = installed.IDLE
TOLERANCE = 0.6  # seconds, for a loaded 2-core machine


class SessionCase(harness.SaverTestCase):
    """What every adapter shares: waiting for the session's savers and its end."""

    tolerance = TOLERANCE

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            harness.missing("the session suites run as root")
        if not os.path.exists(installed.SAVER):
            harness.missing("the package is not installed (the velmor_installed fixture)")

    def wait_for_new_saver(self, before=(), within=IDLE + 10):
        pid = harness.wait_for(lambda: next((p for p in self.savers() if p not in before), None),
                               within, "the saver to start", interval=0.05)
        return pid, time.monotonic()

    def read_count(self, shot, inside):
        """The count the dialog's label shows on a screenshot, read inside the label's edges."""
        x, y, _, _ = inside
        label = harness.crop(shot, (x + 10, y + 18, 181, 36), shot + ".count.png")
        return re.sub(r"\s+", "", harness.ocr(label, single_line=True))

    def assertAtIdleTime(self, shown_at, since, what):
        self.assertAlmostEqual(shown_at - since, IDLE, delta=self.tolerance, msg=what)

    def check_the_session_end_leaves_nothing_of_ours(self):
        self.assertTrue(self.leftovers(), "nothing of ours runs before the session ends")
        self.end_session()
        gone = harness.wait_for_quietly(lambda: not self.leftovers(), 5)
        self.assertTrue(gone, self.leftovers())


class OnIdle:
    """The saver comes at the idle time of /etc/default/velmor and covers the screen; at the 11th
    second velmor.bat runs as the session's user in its folder, and the session log has the
    record."""

    def test_saver_at_the_idle_time_covers_the_screen_launches_and_is_recorded(self):
        since = self.start_entry()
        first, shown_at = self.wait_for_new_saver()
        self.assertAtIdleTime(shown_at, since, "the first idle period")
        self.assertEventually(lambda: self.check_only_the_saver_shows(self.screenshot("saver.png")),
                              within=3.0)

        harness.wait_for(lambda: installed.marker_lines(self.marker), 15, "the launch")
        (_, at, folder, uid), = installed.marker_lines(self.marker)
        self.assertEqual((folder, uid), (os.path.dirname(installed.BATCH), str(self.uid)))
        # The marker's clock is the wall clock; the saver's start is seen on the monotonic one.
        launched_after = float(at) - (time.time() - (time.monotonic() - shown_at))
        self.assertAlmostEqual(launched_after, 11.0, delta=0.8)
        harness.wait_for(lambda: installed.events(self.log), 5, "the record line")
        self.assertEqual(installed.events(self.log),
                         [f"velmor: event 1: Started {installed.BATCH}"])
        self.assertEqual(self.savers(), [first])
        self.check_the_session_end_leaves_nothing_of_ours()


class SeenOnTheScreen:
    """What the user sees, read off the screen itself: from half a second after the dialog is
    mapped every look shows the dialog with the count due by then and the picture at its
    starting place; velmor.bat runs at the 11th second; then a move of the pointer by a few
    pixels, in two steps, ends the saver, and the next idle period brings it back (where the
    session has user_input() to begin one)."""

    looks = 4  # one a second, half-way through each

    def test_the_countdown_is_seen_the_pointer_ends_it_and_idle_brings_it_back(self):
        self.start_entry()
        first, _ = self.wait_for_new_saver()
        mapped_at, inside = self.wait_for_the_dialog()
        seen = []
        for look in range(self.looks):
            time.sleep(max(0.0, mapped_at + 0.5 + look - time.monotonic()))
            shot = self.screenshot(f"look-{look}.png")
            seen.append(self.read_count(shot, inside))
            self.assertPictureAt(shot, 16, 16)
        # 0.5 s after the map the count shows 10 (9 on a machine slow to take the screenshot),
        # and one less at each look after.
        self.assertIn(seen[0], ("10", "9"), seen)
        self.assertEqual(seen, [str(int(seen[0]) - look) for look in range(self.looks)])

        harness.wait_for(lambda: installed.marker_lines(self.marker), 15, "the launch")
        (_, at, _, _), = installed.marker_lines(self.marker)
        launched_after = float(at) - (time.time() - (time.monotonic() - mapped_at))
        self.assertAlmostEqual(launched_after, 11.0, delta=0.8)
        self.assertEqual(self.savers(), [first])
        self.pointer_steps()
        self.assertTrue(harness.wait_for_quietly(lambda: first not in self.savers(), 3),
                        "a move of the pointer after the launch did not end the saver")
        # The user is back, as the session counts it (a compositor never hears of what Xwayland
        # was told by XTest), then leaves again; where no input of the test's counts as the
        # user's (kwin), no idle period can begin again.
        if not hasattr(self, "user_input"):
            return
        self.user_input()
        second, _ = self.wait_for_new_saver(before=[first])
        self.assertEqual(self.savers(), [second])
        self.end_with_a_key(second)


class EveryIdlePeriod:
    """Each idle period brings the saver, not only the first: a key ends it, and a whole idle time
    after that key the next one comes."""

    periods = 3

    def test_every_idle_period_brings_the_saver_and_a_key_ends_it(self):
        since = self.start_entry()
        seen = []
        for period in range(1, self.periods + 1):
            pid, shown_at = self.wait_for_new_saver(before=seen)
            self.assertAtIdleTime(shown_at, since, f"idle period {period}")
            self.assertEqual(self.savers(), [pid], f"idle period {period}")
            seen.append(pid)
            since = self.end_with_a_key(pid)
        self.assertEqual(installed.marker_lines(self.marker), [])
        self.check_the_session_end_leaves_nothing_of_ours()


class HeldBackByInput:
    """The user's input before the idle time holds the saver back a whole idle time; input while
    a saver runs, then a whole idle time, starts no second one."""

    def test_input_holds_the_saver_back_and_one_runs_at_a_time(self):
        since = self.start_entry()
        time.sleep(max(0.0, since + IDLE - 1.5 - time.monotonic()))
        active_at = self.user_input()
        first, shown_at = self.wait_for_new_saver()
        self.assertGreater(shown_at - since, IDLE + 1.0)
        self.assertAtIdleTime(shown_at, active_at, "idle after the input")

        active_at = self.user_input()
        time.sleep(max(0.0, active_at + IDLE + 1.0 - time.monotonic()))
        self.assertEqual(self.savers(), [first])
