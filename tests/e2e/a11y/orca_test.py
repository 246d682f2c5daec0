"""The Linux saver with screen readers: Orca itself, headless, on a private Xvfb with the
accessibility bus, its speech written to a file by a voice that takes as long as speaking would
(screenreader.py); the accessible objects read and pressed through AT-SPI as a reader does
(atspi_probe.py); and, where no reader can be, that nothing of it is loaded. Needs
VELMOR_LINUX_SAVER (the binary, with modules/velmor-atk.so beside it). Run on Debian's own python3, which
has python3-pyatspi."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import screenreader  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
MODULE = os.path.join(os.path.dirname(SAVER), "modules", "velmor-atk.so")
FAKE_BATCH = "#!/bin/sh\necho started >> marker.txt\n"
COUNTS = [str(n) for n in range(9, 0, -1)]


def plain(text):
    """An utterance without the full stop Orca ends a sentence with ("10." is "10"); an
    ellipsis stays."""
    text = text.strip()
    return text[:-1] if text.endswith(".") and not text.endswith("..") else text


class ReaderCase(harness.SaverTestCase):
    """A desktop of the class's kind for each test, and the saver started on it."""

    desktop_options = {}  # None: each test makes its desktops itself

    def setUp(self):
        super().setUp()
        if not os.path.exists(SAVER) or not os.path.exists(MODULE):
            harness.missing(f"no Linux build with velmor-atk.so at {SAVER}")
        if self.desktop_options is not None:
            self.desktop = screenreader.ReaderDesktop(**self.desktop_options)
            self.addCleanup(self.desktop.close)
            self.x = self.desktop.x

    def start_saver(self, batch=FAKE_BATCH):
        self.folder = self.saver_folder(SAVER, batch)
        os.makedirs(os.path.join(self.folder.path, "modules"))
        shutil.copy2(MODULE, os.path.join(self.folder.path, "modules"))
        self.saver = self.launch([self.folder.binary, "/s"], self.desktop.env, self.folder.path)
        self.started = time.monotonic()
        harness.wait_for(self.x.dialog, 10, "the dialog")
        self.shown = time.monotonic()
        return self.saver

    def probe(self, command):
        result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "atspi_probe.py"), command],
                                env=self.desktop.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def libraries(self, prefix):
        """The files the saver has mapped whose names begin with `prefix`."""
        with open(f"/proc/{self.saver.pid}/maps") as f:
            names = {os.path.basename(line.split()[-1]) for line in f if "/" in line}
        return sorted(name for name in names if name.startswith(prefix))

    def assertInside(self, inner, outer, what):
        x, y, w, h = inner
        ox, oy, ow, oh = outer
        self.assertTrue(ox <= x and x + w <= ox + ow and oy <= y and y + h <= oy + oh,
                        f"{what} {tuple(inner)} is not inside {tuple(outer)}")

    def assertNothingStarted(self, at):
        """velmor.bat was not started by `at` s after the dialog showed, and the saver runs."""
        time.sleep(max(0.0, self.shown + at - time.monotonic()))
        self.assertEqual(self.folder.launches(), [])
        self.assertRunning(self.saver)


class Served(ReaderCase):
    """With the accessibility bus and no reader: the objects a reader finds, and the action."""

    desktop_options = {"reader": False}

    def test_the_dialog_is_an_alert_with_its_count_and_a_focused_button(self):
        self.start_saver()
        app = self.probe("tree")
        self.assertEqual(app["role"], "application")
        windows = {w["role"]: w for w in app["children"]}
        self.assertEqual(sorted(windows), ["alert", "window"])
        alert, saver = windows["alert"], windows["window"]
        self.assertEqual(alert["name"], harness.TITLE)
        self.assertIn("active", alert["states"])
        self.assertNotIn("active", saver["states"])
        _, dialog_box = self.x.dialog()
        # The alert is the whole window, with the title bar the saver draws where no window
        # manager frames it; the dialog's inside lies in it, and the button in the inside.
        self.assertInside(dialog_box, alert["extents"], "the dialog's inside")
        self.assertEqual(saver["extents"], [0, 0, *harness.SCREEN])
        [frame] = alert["children"]
        self.assertEqual((frame["role"], frame["name"]), ("panel", "TIME LEFT: "))
        label, button = frame["children"]
        self.assertEqual((label["role"], button["role"]), ("label", "push button"))
        self.assertIn(label["name"], ("10", "9", "8"))
        self.assertEqual(button["name"], "STOP SHUTDOWN!")
        self.assertEqual(button["actions"], ["click"])
        self.assertTrue({"focusable", "focused", "showing"} <= set(button["states"]),
                        button["states"])
        # The count is the button's description too, which readers say when it changes.
        self.assertEqual(button["description"], label["name"])
        self.assertInside(button["extents"], dialog_box, "the button")
        self.assertGreater(button["extents"][2] * button["extents"][3], 0)
        self.assertTrue(self.libraries("libatk-bridge-2.0.so"))

    def test_the_accessible_action_stops_the_countdown(self):
        self.start_saver()
        self.assertTrue(self.probe("press"))
        harness.wait_for(lambda: self.x.dialog() is None, 5, "the dialog to go")
        self.assertIn("event 2: STOP SHUTDOWN! was pressed", self.errors_of(self.saver))
        self.assertNothingStarted(at=12.5)


class ServedUnderOpenbox(Served):
    """The same where a window manager frames the dialog."""

    desktop_options = {"reader": False, "window_manager": True}


class NoReader(ReaderCase):
    """Where no accessibility bus is, the saver loads none of its libraries."""

    desktop_options = None
    cases = ({"accessibility_bus": False}, {"session_bus": False})

    def test_nothing_is_loaded_without_an_accessibility_bus(self):
        for options in self.cases:
            with self.subTest(**options):
                self.desktop = screenreader.ReaderDesktop(**options)
                self.x = self.desktop.x
                try:
                    self.start_saver()
                    time.sleep(1.0)  # well after the first frames, when the layer would load
                    self.assertEqual(self.libraries("libatk"), [])
                    self.assertEqual(self.libraries("velmor-atk"), [])
                    self.assertEqual(self.errors_of(self.saver), "")
                finally:
                    harness.end_process(self.saver)
                    self.desktop.close()


class Orca(ReaderCase):
    """Orca 43 and the saver, as a blind user meets it."""

    def said_since(self, start):
        """[(seconds since the dialog showed, utterance)] begun since `start`."""
        return [(t - self.shown, plain(text)) for t, what, text in self.desktop.speech()
                if what == "start" and t >= start]

    def assertCountsCurrent(self, said, slack=1):
        """Every count said is at most `slack` seconds behind the one showing as it is said."""
        for at, text in said:
            if text in COUNTS:
                showing = 10 - int(at)
                self.assertLessEqual(int(text), showing + slack,
                                     f"{text!r} said {at:.1f} s after the dialog showed: {said}")

    def test_the_dialog_its_button_and_every_count_are_spoken(self):
        self.start_saver()
        harness.wait_for(self.folder.launches, 15, "velmor.bat")
        time.sleep(1.5)
        said = self.said_since(self.started)
        texts = [text for _, text in said]
        self.assertIn("alert Webclient Closing.....", texts, said)
        self.assertIn("STOP SHUTDOWN! push button", texts, said)
        counts = [text for text in texts if text in COUNTS]
        self.assertEqual(counts, COUNTS, said)
        shutting = next(at for at, text in said if text == "Shutting...")
        self.assertLess(shutting, 11.0 + harness.TOLERANCE, said)
        ended = next(at for at, text in said if text == "countdown ended")
        self.assertGreater(ended, shutting)
        self.assertEqual(self.folder.launches(), ["started"])

    def test_the_press_is_spoken_and_nothing_runs(self):
        self.start_saver()
        harness.wait_for(lambda: any("push button" in t for t in self.desktop.spoken()), 10,
                         "the button to be spoken")
        pressed = time.monotonic()
        self.assertTrue(self.probe("press"))
        harness.wait_for(lambda: "STOP SHUTDOWN! pressed" in map(plain, self.desktop.spoken()), 8,
                         "the press spoken")
        said = self.said_since(pressed)
        self.assertNotIn("countdown ended", [t for _, t in said])
        self.assertNothingStarted(at=12.5)

    def test_a_failed_start_is_spoken_as_the_screen_shows_it(self):
        self.start_saver(batch=None)  # no velmor.bat
        harness.wait_for(lambda: any(text.startswith("Could not start")
                                     for text in self.desktop.spoken()), 16, "the failure spoken")
        said = [text for _, text in self.said_since(self.started)]
        failure = next(text for text in said if text.startswith("Could not start"))
        self.assertIn("velmor.bat: No such file or directory", failure)
        self.assertNotIn("countdown ended", said)

    def test_a_key_the_reader_hears_silences_what_is_behind(self):
        self.start_saver()
        # While the dialog is being read, counts queue up behind it.
        speaking = harness.wait_for(
            lambda: next((t for t, what, text in self.desktop.speech()
                          if what == "start" and "Webclient Closing" in text), None),
            10, "the dialog to be read")
        # The clock first: the reader may echo the key before xdotool has returned.
        pressed = time.monotonic()
        self.x.key("shift")
        time.sleep(6)
        speech = self.desktop.speech()
        cut = [text for t, what, text in speech if what == "end" and t >= speaking
               and "Webclient Closing" in text]
        self.assertEqual(cut, [], f"the dialog's reading was not stopped: {speech}")
        self.assertCountsCurrent(self.said_since(pressed + 0.3))
        # Orca echoes the key it heard.
        self.assertTrue(any("shift" in text.lower() for _, text in self.said_since(pressed)))


if __name__ == "__main__":
    unittest.main()
