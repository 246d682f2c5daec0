"""The real Linux Velmor.scr on fuller desktops: window managers with panels on Xvfb, and two
monitors on the Xorg dummy server. Needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS and, for the icon,
the resources folder next to the tests."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
RESOURCES = os.path.join(os.path.dirname(__file__), "..", "..", "resources")
BATCH = '#!/bin/sh\necho "started $(date +%s.%N)" >> marker.txt\n'
PICTURE_START = 16  # 240 twips at 96 DPI, from the forms' screen's top left


def measure(png, box, what):
    """An ImageMagick figure (0 to 1) of a part of a screenshot: maxima, the brightest channel
    value, or mean."""
    x, y, w, h = box
    out = subprocess.run([harness.which("convert"), png, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-format", f"%[fx:{what}]", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return float(out)


def maximum(png, box):
    return measure(png, box, "maxima")


def masked(png, boxes, out):
    """A copy of a screenshot with the given parts painted black."""
    draws = []
    for x, y, w, h in boxes:
        draws += ["-draw", f"rectangle {x},{y} {x + w - 1},{y + h - 1}"]
    subprocess.run([harness.which("convert"), png, "-fill", "black", *draws, out], check=True)
    return out


def start_panel(x, panel=("tint2",)):
    """A panel on the X server `x`, with its environment; ended when `x` closes."""
    x.helpers.append(subprocess.Popen([harness.which(panel[0]), *panel[1:]], env=x.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


class DesktopCase(harness.SaverTestCase):
    def folder(self):
        return self.saver_folder(SAVER, BATCH, name="Velmor Desktop")

    def start(self, folder):
        return self.launch([folder.binary, "/s"], self.x.env, folder.root)

    def saver_windows(self):
        """The saver's two windows, by their class: (saver id, dialog id)."""
        def both():
            ids = self.x.run("xdotool", "search", "--class", "velmor", check=False).split()
            named = {self.x.run("xprop", "-id", w, "WM_NAME", check=False): w for w in ids}
            dialog = next((w for n, w in named.items() if harness.TITLE in n), None)
            saver = next((w for n, w in named.items() if harness.TITLE not in n), None)
            if dialog and saver and self.x.geometry(dialog)[1] and self.x.geometry(saver)[1]:
                return saver, dialog
            return None
        return harness.wait_for(both, 10, "the saver and its dialog", interval=0.05)

    def assertDialogInFront(self, shot, dialog):
        box, _ = self.x.geometry(dialog)
        # The dialog's light face, not the saver's black, where the dialog lies.
        self.assertGreater(measure(shot, box, "mean"), 0.5, f"the dialog is not in front in {shot}")


# ---- Window managers with panels ----

class PanelDesktop:
    """For a test class: an Xvfb with `window_manager` and `panel` on it, as cls.x."""
    window_manager = ("openbox", "--sm-disable")
    panel = ("tint2",)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XServer()
        cls.x.start_window_manager(cls.window_manager)
        start_panel(cls.x, cls.panel)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()


class PanelCase(PanelDesktop, DesktopCase):
    panel_class = "tint2"

    def panel_boxes(self):
        """Where the panels are: their mapped windows' rectangles on the screen, once they stay
        put (a panel starting on a busy machine can still be sliding into place)."""
        width, height = harness.SCREEN
        seen = []

        def on_screen(box):
            x, y, w, h = box
            left, top = max(x, 0), max(y, 0)
            right, bottom = min(x + w, width), min(y + h, height)
            return (left, top, right - left, bottom - top) if right > left and bottom > top else None

        def found():
            ids = self.x.run("xdotool", "search", "--onlyvisible", "--class", self.panel_class,
                             check=False).split()
            boxes = sorted(filter(None, (on_screen(b) for b, mapped in map(self.x.geometry, ids)
                                         if mapped and b[2] >= 100 and b[3] >= 10)))
            settled = boxes and seen and seen[-1] == boxes
            seen.append(boxes)
            return boxes if settled else None
        try:
            return harness.wait_for(found, 20, f"{self.panel[0]} to show its panel", interval=0.3)
        except AssertionError as e:
            raise AssertionError(f"{e}; last seen {seen[-3:]}") from None

    def test_panel_covered_dialog_in_front_fixed_and_never_lost(self):
        panels = self.panel_boxes()
        time.sleep(1.0)  # the panel paints its clock and buttons
        before = self.x.screenshot(self.artifact("before.png"))
        for box in panels:
            self.assertGreater(maximum(before, box), 0.1, f"the panel at {box} shows nothing")

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        time.sleep(1.0)
        # The panels' rows are black, but for the picture (at its start) and the dialog. A
        # loaded machine may take the window manager a moment longer than a second to restack.
        path = self.artifact("saver.png")

        # Where the picture is in the first 15 s: it jumps every five seconds, maybe into a
        # panel's rows.
        pictures = [(PICTURE_START, PICTURE_START, 196, 60)] + [
            (*harness.simulated_picture_position(*harness.SCREEN, ms), 196, 60)
            for ms in (5000, 10000)]
        lit = []

        def panels_covered(path=path, frame=None):
            shot = self.x.screenshot(path)
            frame = frame or self.x.frame(dialog)
            rest = masked(shot, [*pictures, frame], shot + ".rest.png")
            lit[:] = [box for box in panels if maximum(rest, box) != 0.0]
            return not lit

        def stacking():
            return self.x.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False).strip()

        if not harness.wait_for_quietly(panels_covered, 4.0, interval=0.25):
            self.fail(f"a panel still shows 5 s after the saver started: {path}, lit {lit} of "
                      f"{panels}; saver {saver}, dialog {dialog}; {stacking()}")
        shot = path
        frame = self.x.frame(dialog)
        self.assertDialogInFront(shot, dialog)
        self.assertEqual(self.x.geometry(saver)[0], (0, 0, *harness.SCREEN))
        box, _ = self.x.geometry(dialog)
        self.assertLessEqual(abs(2 * box[0] + box[2] - harness.SCREEN[0]), 1)

        # No window manager manages the windows, so none resizes, moves or minimizes them: a
        # request to minimize the dialog (as its minimize button or a key would make) leaves it
        # in front, still counting, over every panel.
        for wid in (saver, dialog):
            self.assertTrue(self.x.override_redirect(self.x.top_level(wid)), wid)
        for _ in range(2):
            self.x.xdotool("windowminimize", dialog)
            time.sleep(0.3)
            self.assertTrue(self.x.geometry(dialog)[1], "the dialog went")
            back = self.x.screenshot(shot + ".back.png")
            self.assertDialogInFront(back, dialog)
            rest = masked(back, [*pictures, frame], back + ".rest.png")
            for panel in panels:
                self.assertEqual(maximum(rest, panel), 0.0,
                                 f"the panel at {panel} shows again: {back}; {stacking()}")
        self.assertRunning(process)

        # The stop button is still there to press, and the saver then ends on the pointer.
        self.x.click(box[0] + box[2] // 2, box[1] + box[3] - 20)
        harness.wait_for(lambda: not self.x.geometry(dialog)[1], 3, "the dialog to hide")
        # With the dialog gone the saver has the keys, and stands over every panel.
        stopped = self.artifact("stopped.png")
        if not harness.wait_for_quietly(lambda: panels_covered(stopped, frame), 5.0, interval=0.25):
            self.fail(f"a panel shows over the saver once the dialog is gone: {stopped}, lit {lit}; "
                      f"{stacking()}")
        self.wiggle(process, 700, 300)
        self.assertEnds(process)
        self.assertEqual(folder.launches(), [])

    def test_a_click_on_the_saver_gives_it_the_keys(self):
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        time.sleep(0.5)
        self.x.click(900, 200)
        box, _ = self.x.geometry(dialog)
        path = self.artifact("clicked.png")
        if not harness.wait_for_quietly(lambda: maximum(self.x.screenshot(path), box) == 0.0, 3.0,
                                        interval=0.25):
            self.fail(f"the dialog is still in front of the clicked saver: {path}")
        self.assertRunning(process)
        self.x.key("a")
        self.assertEnds(process)

    def test_class_and_icon(self):
        folder = self.folder()
        process = self.start(folder)
        windows = self.saver_windows()
        for wid in windows:
            self.assertEqual(self.x.run("xprop", "-id", wid, "WM_CLASS").split("=")[1].strip(),
                             '"velmor", "Velmor"')
            if self.x.override_redirect(self.x.top_level(wid)):
                continue  # nothing shows an icon for a window no window manager manages
            icons = self.net_wm_icons(wid)
            self.assertEqual(sorted(icons), [16, 32, 48])
            for size, argb in icons.items():
                self.assertEqual(argb, self.ico_argb(size), f"the {size} px icon")
        # The dialog has the keys, even with the pointer resting on the saver.
        harness.wait_for(lambda: self.x.focused() == windows[1], 5, "the dialog to have the keys")
        self.x.key("a")
        time.sleep(0.3)
        self.assertRunning(process)

    def net_wm_icons(self, wid):
        out = self.x.run("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON")
        values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
        icons = {}
        while len(values) >= 2:
            w, h = values[0], values[1]
            icons[w] = values[2:2 + w * h]
            self.assertEqual(w, h)
            values = values[2 + w * h:]
        return icons

    def ico_argb(self, size):
        """The Windows icon's picture of that size, as _NET_WM_ICON's ARGB numbers."""
        index = {48: 1, 32: 2, 16: 3}[size]
        raw = subprocess.run([harness.which("convert"), f"{RESOURCES}/velmor.ico[{index}]",
                              "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        return [raw[i + 3] << 24 | raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2]
                for i in range(0, len(raw), 4)]


class OpenboxTint2(PanelCase):
    pass


class XfwmPanel(PanelCase):
    window_manager = ("xfwm4", "--compositor=off")
    panel = ("xfce4-panel",)
    panel_class = "xfce4-panel"


# ---- Two monitors side by side ----

class TwoMonitorCase(DesktopCase):
    primary = 0
    window_manager = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XorgServer(monitors=2, primary=cls.primary)
        if cls.window_manager:
            cls.x.start_window_manager(cls.window_manager)
        monitors = cls.x.monitors()
        cls.main = next(m[:4] for m in monitors if m[4])
        cls.other = next(m[:4] for m in monitors if not m[4])

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def test_both_black_picture_and_dialog_on_the_primary_key_after_a_click_elsewhere(self):
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        time.sleep(1.0)
        shot = self.x.screenshot(self.artifact("screen.png"))
        self.assertEqual(self.x.geometry(saver)[0], (0, 0, 2560, 1024))
        self.assertEqual(maximum(shot, self.other), 0.0, "the other monitor is not all black")

        mx, my, mw, mh = self.main
        box = self.x.frame(dialog)
        self.assertLessEqual(abs(2 * (box[0] - mx) + box[2] - mw), 1)
        self.assertLessEqual(abs(2 * (box[1] - my) + box[3] - mh), 1)
        self.assertDialogInFront(shot, dialog)
        self.assertPictureAt(shot, mx + PICTURE_START, my + PICTURE_START)
        # Nothing else lit on the primary: the picture and the dialog (with any frame) only.
        fx, fy, fw, fh = self.x.frame(dialog)
        for part in ((mx, my + 100, mw, fy - my - 100),
                     (mx, fy + fh, mw, my + mh - fy - fh)):
            self.assertEqual(maximum(shot, part), 0.0, f"{part} is not black")

        # A click on the other monitor's black part gives the saver the keys; a key ends it.
        ox, oy, ow, oh = self.other
        self.x.click(ox + ow // 2, oy + oh // 2)
        time.sleep(0.3)
        self.assertRunning(process)
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(folder.launches(), [])

    def test_after_the_launch_the_pointer_counts_from_the_primary_and_ends_it_anywhere(self):
        folder = self.folder()
        process = self.start(folder)
        self.saver_windows()
        mx, my = self.main[:2]
        ox, oy, ow, oh = self.other
        # Parked on the primary's left column, x 0 on the forms' screen, which the rule does not
        # count: the next move along the row only records its place, the one after ends the run.
        # Counted from the desktop's left edge instead, the move to the right of the primary
        # would end a primary on the right at once.
        self.x.move_pointer(mx, 500)
        harness.wait_for(folder.launches, 15, "the launch")
        time.sleep(0.3)
        self.x.move_pointer(mx + 600, 500)
        time.sleep(0.3)
        self.assertRunning(process)
        self.x.move_pointer(mx + 601, 500)
        self.assertEnds(process)

        # Movement on the other monitor alone ends a second run.
        process = self.start(folder)
        self.saver_windows()
        self.x.move_pointer(ox + ow // 2, oy + oh // 2)
        harness.wait_for(lambda: len(folder.launches()) == 2, 15, "the second launch")
        time.sleep(0.3)
        self.assertRunning(process)
        self.wiggle(process, ox + ow // 3, oy + oh // 3)
        self.assertEnds(process)


class TwoMonitorsPrimaryLeft(TwoMonitorCase):
    primary = 0


class TwoMonitorsPrimaryRight(TwoMonitorCase):
    primary = 1


# The same under window managers, which place a fullscreen window on one monitor unless it
# asks for more.
class TwoMonitorsOpenbox(TwoMonitorCase):
    primary = 1
    window_manager = ("openbox", "--sm-disable")


class TwoMonitorsXfwm(TwoMonitorCase):
    primary = 0
    window_manager = ("xfwm4", "--compositor=off")


del PanelCase, TwoMonitorCase  # bases only

if __name__ == "__main__":
    unittest.main(verbosity=2)
