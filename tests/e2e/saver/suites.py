"""The end-to-end suites both real savers run, the Linux one on Xvfb and the Windows one under Wine,
each written once. A platform's test file makes each suite a test case by mixing it with its own
adapter class (a harness.SaverTestCase), which provides:

  make_folder(batch=..., **kwargs)  a harness.SaverFolder with the platform's fake velmor.bat
  start(folder, *args)              the saver started from that folder, as a process
  mapped_windows()                  the X windows of the saver's that are mapped now
  wait_dialog(timeout)              (monotonic time it showed, the dialog: a dict with at least
                                    "inside" and "outside", its (x, y, w, h) without and with frame)
  dialog_count()                    how many dialogs show now
  wait_dialog_gone(discarded=False) the monotonic time the dialog was seen hidden (or destroyed)
  saver_box()                       the black saver window's (x, y, w, h)
  dialog_has_keys(dialog), saver_has_keys()
  stop_button(dialog)               the middle of STOP SHUTDOWN! on the screen
  close_dialog(dialog), close_saver()   as the window manager's close does
  look_at_label(dialog, name), read_label(look)   the count-down label now, read now or later
  events(process), event(id, text)  what the saver recorded for the admin, and one such record
  reported_path(path)               how the saver names a file of the test's
  missing_reason                    a regex of why a missing velmor.bat could not be started
  check_first_look(dialog), check_label_timeline(shown_at, hidden_at),
  check_launched(process, folder)   the platform's own checks at those points of a full run
  pause(process), resume(process)   stop the saver's process as a debugger or a paused machine
                                    does (SIGSTOP), and let it go on (SIGCONT)

The mixins below are plain classes, so that only the platform files' test cases run."""

import os
import re
import subprocess
import time

import harness

COUNTDOWN = ["10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "Shutting..."]
STOPPED_TEXT = "STOP SHUTDOWN! was pressed; velmor.bat will not be started"
FOLDER_TEXT = "it is a folder, not a batch file"
# The pointer wanders over the saver while the dialog is up, a pixel apart once among big jumps.
WANDER = ((100, 900), (1200, 100), (300, 300), (1000, 800), (101, 901))


def until(moment):
    time.sleep(max(0.0, moment - time.monotonic()))


class Arguments:
    def test_every_request_but_run_ends_at_once_with_no_window(self):
        folder = self.make_folder()
        for args in ([], ["/c"], ["/c:1234"], ["/p", "1234"], ["/s", "x"], ["/sx"], ["/P"]):
            with self.subTest(args=args):
                process = self.start(folder, *args)
                seen = []
                while process.poll() is None:
                    seen += self.mapped_windows()
                    time.sleep(0.02)
                self.assertEqual(process.wait(5), 0)
                self.assertEqual(seen, [])
                self.assertEqual(self.events(process), [])
        self.assertEqual(folder.marker_lines(), [])


class FullRun:
    """One /S run from start to the launch and on to the pointer exit."""

    def test_countdown_launch_picture_and_pointer_exit(self):
        folder = self.make_folder()
        marker = self.watch_marker(folder)
        self.expected_picture()  # made now, not while the seconds are watched
        process = self.start(folder, "/S")
        shown_at, dialog = self.wait_dialog()

        # The saver covers the screen; the dialog, its inside 202 by 99, is centred on it.
        self.assertEqual(self.saver_box(), (0, 0, *harness.SCREEN))
        self.assertEqual(dialog["inside"][2:], (202, 99))
        x, y, w, h = dialog["outside"]
        self.assertLessEqual(abs(2 * x + w - harness.SCREEN[0]), 1)
        self.assertLessEqual(abs(2 * y + h - harness.SCREEN[1]), 1)
        self.check_first_look(dialog)
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")

        # A look at the label every second, half-way through it; read once the run is over.
        looks = []  # (when it began, the look, when it ended), in seconds since the dialog showed
        for second in range(11):
            until(shown_at + second + 0.5)
            begun = time.monotonic() - shown_at
            look = self.look_at_label(dialog, f"label-{second}")
            looks.append((begun, look, time.monotonic() - shown_at))
            if second == 2:  # the picture sits at 240, 240 twips for the first five seconds
                self.assertPictureAt(self.x.screenshot(self.artifact("with-dialog.png")), 16, 16)
            if second in (3, 6, 9):  # the pointer wanders while the dialog is up: nothing happens
                for x, y in WANDER:
                    self.x.move_pointer(x, y)
        self.assertRunning(process)

        gone_at = self.wait_dialog_gone()
        harness.wait_for(lambda: marker.first_seen, 5, "the launch")
        # The picture has jumped twice, to where the simulated run of the same forms puts it.
        # Looked at before the slow reading below, well before the third jump at 15 s, and once
        # the saver has repainted what the dialog covered (the picture is partly behind it).
        until(shown_at + 12.0)
        shot = self.x.screenshot(self.artifact("after-launch.png"))
        self.assertLess(time.monotonic() - shown_at, 14.5)
        self.assertAlmostEqual(gone_at - shown_at, 11.0, delta=harness.TOLERANCE)
        self.assertAlmostEqual(marker.first_seen - shown_at, 11.0, delta=harness.TOLERANCE)

        # Each look shows the count of the second it was taken in. One that a loaded machine made
        # late, near or across the next second, may show either second's (the change itself is
        # timed by check_label_timeline).
        for begun, look, ended in looks:
            seconds = range(int(max(0.0, begun - harness.TOLERANCE)), min(int(ended), 10) + 1)
            self.assertIn(self.read_label(look), [COUNTDOWN[s] for s in seconds],
                          f"the look from {begun:.2f} s to {ended:.2f} s")
        self.check_label_timeline(shown_at, gone_at)
        left, top = harness.simulated_picture_position(*harness.SCREEN, 10000)
        self.assertTrue(0 <= left <= harness.SCREEN[0] - 196 and 0 <= top <= harness.SCREEN[1] - 60)
        self.assertPictureAt(shot, left, top)
        # Nothing else is left on the screen: the dialog is gone.
        x, y, w, h = harness.non_black_box(shot)
        self.assertTrue(left <= x and x + w <= left + 196 and top <= y and y + h <= top + 60)

        # Started once, and said so.
        until(marker.first_seen + 1.0)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        started = self.event(1, "Started " + self.reported_path(folder.batch))
        self.assertEqual(self.events(process), [started])
        self.check_launched(process, folder)

        # Now the pointer ends it: one pixel is 15 twips.
        self.wiggle(process, 640, 512)
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        self.assertEqual(self.events(process), [started])


class StopAndKeys:
    def started_with_the_dialog_keyed(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        return folder, process, shown_at, dialog

    def test_enter_stops_the_shutdown_and_a_key_then_ends(self):
        folder, process, shown_at, _ = self.started_with_the_dialog_keyed()
        self.x.key("Escape")  # on the dialog: neither a close nor a stop
        time.sleep(0.3)
        self.assertEqual(self.dialog_count(), 1)
        self.x.key("Return")
        self.wait_dialog_gone()
        # Past the launch time nothing started: the stop button stops the shutdown.
        until(shown_at + 12.5)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [self.event(2, STOPPED_TEXT)])
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [self.event(2, STOPPED_TEXT)])

    def test_space_stops_too_and_a_modifier_alone_ends(self):
        folder, process, _, _ = self.started_with_the_dialog_keyed()
        self.x.key("space")
        self.wait_dialog_gone()
        self.assertRunning(process)
        self.x.key("shift")
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [self.event(2, STOPPED_TEXT)])

    def test_click_stops_then_the_pointer_ends(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        x, y = self.stop_button(dialog)
        self.x.click(x, y)
        self.wait_dialog_gone()
        self.assertRunning(process)
        self.wiggle(process, x, y)
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [self.event(2, STOPPED_TEXT)])

    keys_on_the_saver = ("x", "shift")  # a platform adds the keys it has reason to try

    def test_a_key_on_the_saver_window_ends_even_mid_countdown(self):
        folder = self.make_folder()
        for key in self.keys_on_the_saver:
            with self.subTest(key=key):
                process = self.start(folder, "/s")
                self.wait_dialog()
                self.x.click(50, 900)  # brings the saver window over the dialog
                harness.wait_for(self.saver_has_keys, 5, "the saver window to have the keys")
                self.assertRunning(process)
                self.x.key(key)
                self.assertEnds(process)
                self.assertEqual(self.events(process), [])  # a key exit leaves no record
        self.assertEqual(folder.marker_lines(), [])


class CloseBox:
    window_manager = True  # on Linux, the window manager closes the windows

    def test_close_box_discards_the_countdown_and_leaves_the_key_exit(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        self.close_dialog(dialog)
        self.wait_dialog_gone(discarded=True)
        until(shown_at + 12.5)
        self.wander()
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.x.key("space")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [])

    def test_alt_f4_on_the_dialog_discards_it_as_its_close_box_does(self):
        # Where the system draws the close box it acts on the key; where the saver draws it, the
        # saver does.
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.x.key("alt+F4")
        self.wait_dialog_gone(discarded=True)
        until(shown_at + 12.5)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.x.key("space")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [])

    def test_the_saver_window_closed_ends_the_saver_and_its_countdown(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        until(shown_at + 2.0)
        self.close_saver()  # as Alt+F4 on it does
        try:
            process.wait(2.0)
        except subprocess.TimeoutExpired:
            pass
        outcome = {"exit status 2 s later": process.returncode,
                   "dialog gone": harness.wait_for_quietly(lambda: not self.dialog_count(), 1.0)}
        # Past the launch time: nothing started, nothing recorded.
        until(shown_at + 12.5)
        outcome.update(launches=folder.marker_lines(), events=self.events(process))
        self.assertEqual(outcome, {"exit status 2 s later": 0, "dialog gone": True,
                                   "launches": [], "events": []})


class HoldUp:
    def test_a_saver_stopped_for_nine_seconds_counts_on_from_where_it_was(self):
        # Stopped at 2.5 s, past the launch time: as it goes on, each second left is seen.
        folder = self.make_folder()
        marker = self.watch_marker(folder)
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        until(shown_at + 2.5)
        self.pause(process)
        try:
            until(shown_at + 11.5)
        finally:
            resumed_at = time.monotonic()
            self.resume(process)
        looks = []
        for second in range(3):
            until(resumed_at + second + 0.5)
            looks.append(self.look_at_label(dialog, f"resumed-{second}"))
        self.assertEqual(marker.first_seen, None)
        harness.wait_for(lambda: marker.first_seen, 15, "the launch")
        self.assertEqual([self.read_label(look) for look in looks], ["7", "6", "5"])
        self.assertAlmostEqual(marker.first_seen - resumed_at, 8.0, delta=harness.TOLERANCE)
        until(marker.first_seen + 1.0)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        self.wiggle(process)
        self.assertEnds(process)


class HighDpi:
    dpi = 144

    def test_sizes_follow_the_screen_dpi(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        self.assertEqual(dialog["inside"][2:], (303, 148))
        self.assertEventually(
            lambda: self.assertPictureAt(self.x.screenshot(self.artifact("saver.png")), 24, 24),
            within=3.0)
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        self.wiggle(process, 10, 1000)  # one pixel is 10 twips here: exactly the threshold
        self.assertEnds(process)


class Faults:
    """velmor.bat cannot be started: the saver says why on the screen and in its record, and keeps
    running with every exit working."""

    def check_reported(self, folder, reason, end=None):
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        until(shown_at + 11.8)
        self.assertRunning(process)
        shot = self.x.screenshot(self.artifact("notice.png"))
        strip = harness.crop(shot, (0, harness.SCREEN[1] - 60, harness.SCREEN[0], 60),
                             shot + ".strip.png")
        text = harness.ocr(strip, light_on_dark=True)
        self.assertIn("Could not start", text)
        self.assertRegex(text, r"velmor.?bat")
        # The admin reads the same words in the record, as an error.
        [recorded] = self.events(process)
        self.assertEqual(recorded[:-1], self.event(3, "")[:-1])
        prefix = f"Could not start {self.reported_path(folder.batch)}: "
        self.assertRegex(recorded[-1], f"^{re.escape(prefix)}{reason}$")
        if end:
            end()
        else:
            self.wiggle(process)
        self.assertEnds(process)
        return text

    def test_missing(self):
        self.check_reported(self.make_folder(batch=None), self.missing_reason,
                            end=lambda: self.x.key("Escape"))

    def test_a_folder_of_that_name(self):
        folder = self.make_folder(batch=None)
        os.mkdir(folder.batch)
        self.assertIn("folder", self.check_reported(folder, re.escape(FOLDER_TEXT)))


class TwiceAtOnce:
    """One saver per display (on Windows, per session): a second one started while one runs ends
    at once, shows and starts nothing and says so in one line; the first goes on as if alone."""

    SECOND = (r"^velmor: another Velmor saver runs (on this display|in this session); this one "
              r"ends and starts nothing\r?$")

    def assertEndsAsSecond(self, process, folder):
        self.assertEnds(process)
        said = re.findall(self.SECOND, self.errors_of(process), re.M)
        self.assertEqual(len(said), 1, self.errors_of(process))
        self.assertEqual(self.events(process), [])
        self.assertEqual(folder.marker_lines(), [])

    def test_a_second_saver_ends_at_once_and_the_first_goes_on_alone(self):
        folder, other = self.make_folder(), self.make_folder()
        first = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        second, deadline = self.start(other, "/s"), time.monotonic() + 5
        while second.poll() is None and time.monotonic() < deadline:
            self.assertEqual(self.dialog_count(), 1)
            time.sleep(0.02)
        self.assertEndsAsSecond(second, other)
        # The first one has its dialog in front with the keys, and launches at its own time.
        self.assertEqual(self.dialog_count(), 1)
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        harness.wait_for(folder.marker_lines, 20, "the first one's launch")
        self.wait_dialog_gone()
        self.assertEqual(folder.marker_lines(), ["started"])
        self.assertRunning(first)
        self.wiggle(first)
        self.assertEnds(first)

        # Two started together: one of them goes on, the other ends as a second one does.
        folders = self.make_folder(), self.make_folder()
        pair = [self.start(f, "/s") for f in folders]
        harness.wait_for(lambda: any(p.poll() is not None for p in pair), 10,
                         "one of two savers started together to end")
        ends = 0 if pair[0].poll() is not None else 1
        self.assertEndsAsSecond(pair[ends], folders[ends])
        going = pair[1 - ends]
        _, dialog = self.wait_dialog()
        self.assertEqual(self.dialog_count(), 1)
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.assertRunning(going)
        self.x.key("Return")
        self.wait_dialog_gone()
        self.x.key("a")
        self.assertEnds(going)
        self.assertEqual(folders[1 - ends].marker_lines(), [])
