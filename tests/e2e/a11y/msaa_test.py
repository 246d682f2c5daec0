"""What a screen reader gets from the real Velmor.scr under Wine, through Microsoft Active
Accessibility: velmor-msaa.exe hooks the focus and live-region events out of context and reads
the objects they name from outside the saver's process, as Narrator's and NVDA's MSAA side do.
Runs in the Wine prefix and on the X server of wine_test.py (same environment)."""

import os
import re
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(E2E, "saver"), E2E]
import harness  # noqa: E402
import suites  # noqa: E402
import wine_test  # noqa: E402

CLIENT = os.path.join(wine_test.BUILD, "velmor-msaa.exe")
ROLE_CLIENT, ROLE_DIALOG, ROLE_PUSHBUTTON = 0x0A, 0x12, 0x2B
FOCUSED, INVISIBLE, FOCUSABLE = 0x4, 0x8000, 0x100000
DISP_E_MEMBERNOTFOUND = 0x80020003
# Each second's count as the label says it; "10" is there before the first tick, and the "0"
# and "-1" of the ticks that also set "Shutting..." or hide the dialog are never shown.
COUNTS = suites.COUNTDOWN[1:]


def parse_object(text):
    fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', text))
    item = {k: v.strip('"') for k, v in fields.items()}
    for key in ("role", "t", "children"):
        if key in item:
            item[key] = int(item[key])
    if "state" in item:
        item["state"] = int(item["state"], 16)
    return item


class Reader(harness.OutputWatch):
    """velmor-msaa --watch: each event as a dict stamped on arrival, with the window and children
    printed after a focus event under "window" and "children"."""

    def __init__(self, env, milliseconds=60000):
        self.events = []
        self._ready = threading.Event()
        super().__init__([harness.which("wine"), CLIENT, "--watch", str(milliseconds)], env)
        if not self._ready.wait(30):
            raise AssertionError("the accessibility client did not hook the events")

    def take(self, line):
        kind, _, rest = line.rstrip("\n").partition(" ")
        if kind == "ready":
            self._ready.set()
        elif kind.startswith("event="):
            event = parse_object(line)
            event.update(arrived=time.monotonic(), children=[])
            self.events.append(event)
        elif kind == "window" and self.events:
            self.events[-1]["window"] = parse_object(rest)
        elif kind == "child" and self.events:
            self.events[-1]["children"].append(parse_object(rest))

    def of(self, kind, after=0.0):
        return [e for e in list(self.events) if e["event"] == kind and e["arrived"] >= after]


class Msaa(wine_test.WineCase):
    def setUp(self):
        super().setUp()
        self.reader = Reader(self.env)
        self.addCleanup(self.reader.stop)

    def press(self):
        """The button's default action, asked from outside: (the button's object, the result)."""
        out = subprocess.run([harness.which("wine"), CLIENT, "--press"], env=self.env,
                             capture_output=True, text=True, timeout=60).stdout
        button = re.search(r"^button (.*)$", out, re.M)
        result = re.search(r"^press hr=([0-9a-f]{8})$", out, re.M)
        self.assertTrue(button and result, out)
        return parse_object(button[1]), int(result[1], 16)

    def focus_on_button(self, shown_at):
        """The first focus event since the dialog showed, once its window and children are read."""
        def read():
            focus = self.reader.of("focus", shown_at - 1)[:1]
            return focus if focus and "window" in focus[0] and len(
                focus[0]["children"]) == min(focus[0]["window"]["children"], 16) else None
        return harness.wait_for(read, 5, "the focus event")[0]

    def test_the_dialog_its_focused_button_and_every_count_reach_a_reader(self):
        folder = self.make_folder()
        marker = self.watch_marker(folder)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()

        # As the dialog appears the focus goes to the button: a push button, focused, that
        # presses; the reader reads the dialog around it by its role and caption.
        focus = self.focus_on_button(shown_at)
        self.assertLess(focus["arrived"] - shown_at, 1.0)
        self.assertEqual((focus["class"], focus["role"], focus["name"], focus["action"]),
                         ("Button", ROLE_PUSHBUTTON, "STOP SHUTDOWN!", "Press"))
        self.assertEqual(focus["state"] & (FOCUSED | FOCUSABLE | INVISIBLE), FOCUSED | FOCUSABLE)
        window = focus["window"]
        self.assertEqual((window["role"], window["name"]), (ROLE_DIALOG, harness.TITLE))
        self.assertFalse(window["state"] & INVISIBLE)
        # Its children are the system's for its three controls: frame, count and button.
        self.assertEqual(window["children"], 3)
        self.assertEqual(len(focus["children"]), 3)

        # Every second's new count, once each, from the label, a second apart by the saver's clock.
        harness.wait_for(lambda: marker.first_seen, 15, "the launch")
        hidden_at = self.wait_dialog_gone()
        time.sleep(1.5)  # a tick of the hidden dialog would come by now
        live = self.reader.of("liveregion")
        self.assertEqual([e["name"] for e in live], COUNTS)
        self.assertEqual({e["class"] for e in live}, {"Static"})
        for second, event in enumerate(live, start=1):
            self.assertAlmostEqual(event["t"] - live[0]["t"], (second - 1) * 1000,
                                   delta=harness.TOLERANCE * 1000, msg=event["name"])
        self.assertAlmostEqual(live[0]["arrived"] - shown_at, 1.0, delta=harness.TOLERANCE)
        self.assertLess(live[-1]["arrived"], hidden_at)

        # Once it is gone, its button presses nothing: the run started velmor.bat and says so.
        button, result = self.press()
        self.assertEqual(button["role"], ROLE_PUSHBUTTON)
        self.assertTrue(button["state"] & INVISIBLE)
        self.assertEqual(result, DISP_E_MEMBERNOTFOUND)
        time.sleep(0.5)
        self.assertEqual([e[0] for e in self.events(process)], [1])
        self.assertEqual(folder.marker_lines(), ["started"])
        self.assertRunning(process)

    def test_the_buttons_default_action_stops_the_countdown(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        self.focus_on_button(shown_at)
        suites.until(shown_at + 2.5)

        pressed_at = time.monotonic()
        button, result = self.press()
        self.assertEqual((button["role"], button["name"]), (ROLE_PUSHBUTTON, "STOP SHUTDOWN!"))
        self.assertEqual(result, 0)
        hidden_at = self.wait_dialog_gone()
        self.assertLess(hidden_at - pressed_at, 1.0)

        # Past the launch time nothing started, and the hidden count said nothing more.
        suites.until(shown_at + 12.5)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [self.event(2, suites.STOPPED_TEXT)])
        self.assertEqual([e["name"] for e in self.reader.of("liveregion")], ["9", "8"])
        # The focus left the dialog with it, for the saver's window.
        self.assertEqual([(e["class"], e["role"]) for e in self.reader.of("focus", pressed_at)],
                         [("VelmorForm", ROLE_CLIENT)])
        self.x.key("a")
        self.assertEnds(process)


if __name__ == "__main__":
    unittest.main(verbosity=2)
