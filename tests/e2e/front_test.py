"""The real Linux Velmor.scr in front of whatever the desktop shows: GNOME Shell's overview on
X11, panels that ask for the above layer (tint2) under every window manager the suites use, and
both outputs of sway under Xwayland. Needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS and VELMOR_SIM."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import compositors  # noqa: E402
import desktop_test  # noqa: E402
import gnome  # noqa: E402
import harness  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())
PICTURE = harness.PICTURE
PICTURE_START = desktop_test.PICTURE_START
PICTURE_SIZE = (196, 60)
maximum = desktop_test.maximum
masked = desktop_test.masked


def picture_boxes(width, height, times_ms):
    """Where the picture may be by each of the times: it jumps every five seconds."""
    return [(PICTURE_START, PICTURE_START, *PICTURE_SIZE)] + [
        (*harness.simulated_picture_position(width, height, ms), *PICTURE_SIZE)
        for ms in times_ms]


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def grown(box, by):
    x, y, w, h = box
    return (x - by, y - by, w + 2 * by, h + 2 * by)


class XClients:
    """The X tools on a display that someone else started (a compositor's Xwayland)."""

    def __init__(self, env):
        self.env = env

    # The tools and window queries of harness.XServer, on this display.
    run = harness.XServer.run
    geometry = harness.XServer.geometry
    frame = harness.XServer.frame
    top_level = harness.XServer.top_level
    override_redirect = harness.XServer.override_redirect


def wait_for_x_window_manager(x, what):
    """Until a window manager runs on the display of `x` (a compositor's, in its Xwayland)."""
    harness.wait_for(lambda: "window id" in x.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                  check=False), 20, what, interval=0.1)


class FrontCase(desktop_test.DesktopCase):
    """Starts the saver by hand from a folder of its own, standard error kept for the events;
    in the session that the class's open_session opens for all its tests."""

    def dialog_shows(self, shot, dialog):
        """Whether the dialog's light face, not the saver's black, is where the dialog lies: a
        compositor paints it a frame or more after the saver, so a wait checks this too."""
        return desktop_test.measure(shot, self.x.geometry(dialog)[0], "mean") > 0.5

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.session = cls.open_session()
        try:
            cls.settle()
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    @classmethod
    def settle(cls):
        """Waits until the session is ready for the tests."""

    def start(self, folder):
        self.stderr_path = os.path.join(folder.root, "stderr.txt")
        with open(self.stderr_path, "w") as stderr:
            process = subprocess.Popen(self.command(folder), env=self.x.env, cwd=folder.root,
                                       start_new_session=True, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        self.processes.append(process)
        self.started_at = time.monotonic()
        return process

    def command(self, folder):
        return [folder.binary, "/s"]

    def events(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if line.startswith("velmor: event")]

    def wait_for_launch(self, folder):
        harness.wait_for(lambda: folder.launches(), 16, "the launch of velmor.bat",
                         interval=0.05)
        return time.monotonic() - self.started_at


# ---- Panels of the above layer ----

class PanelAboveCase(desktop_test.PanelDesktop, FrontCase):
    """tint2 asks for the above layer by default: its rows black over the saver's whole run."""
    window_manager = None

    def panels(self):
        """tint2's panel rectangles on the screen, once they stay put."""
        seen = []

        def settled():
            ids = self.x.run("xdotool", "search", "--onlyvisible", "--class", "tint2",
                             check=False).split()
            boxes = sorted(box for box, mapped in map(self.x.geometry, ids)
                           if box and mapped and box[2] >= 100 and box[3] >= 10)
            done = boxes and seen and seen[-1] == boxes
            seen.append(boxes)
            return boxes if done else None
        return harness.wait_for(settled, 20, "tint2 to show its panel", interval=0.3)

    def lit_panels(self, shot, panels, hidden):
        rest = masked(shot, hidden, shot + ".rest.png")
        return [box for box in panels if maximum(rest, box) != 0.0]

    def test_the_panel_stays_covered_before_and_after_the_launch(self):
        panels = self.panels()
        time.sleep(1.0)  # its clock and icons painted
        before = self.x.screenshot(os.path.join(ARTIFACTS, f"front-{self.name}-before.png"))
        self.assertEqual(self.lit_panels(before, panels, []), panels, "the panel shows nothing")

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        pictures = picture_boxes(*harness.SCREEN, (5000, 10000, 15000))
        path = os.path.join(ARTIFACTS, f"front-{self.name}-counting.png")
        lit = []

        def covered(path, hidden, with_dialog=False):
            shot = self.x.screenshot(path)
            lit[:] = self.lit_panels(shot, panels, hidden)
            return not lit and (not with_dialog or self.dialog_shows(shot, dialog))
        frame = self.x.frame(dialog)
        if not harness.wait_for_quietly(lambda: covered(path, [*pictures, frame], True), 5.0,
                                        0.25):
            self.fail(f"the panel shows over the counting saver: {path}, lit {lit}")
        self.assertDialogInFront(path, dialog)

        self.wait_for_launch(folder)
        after = os.path.join(ARTIFACTS, f"front-{self.name}-launched.png")
        for _ in range(3):  # a while after the launch, not just at it
            time.sleep(0.5)
            self.assertTrue(covered(after, pictures), f"the panel shows after the launch: {after}")
        self.assertRunning(process)
        self.x.key("a")
        self.assertEnds(process)


class XfwmTint2(PanelAboveCase):
    window_manager = ("xfwm4", "--compositor=off")
    name = "xfwm4-tint2"


class OpenboxTint2(PanelAboveCase):
    window_manager = ("openbox", "--sm-disable")
    name = "openbox-tint2"


# ---- GNOME Shell on X11 with its overview open ----

class GnomeCase(FrontCase):
    """A test under self.shell, a gnome.GnomeShell."""

    def overview_active(self, value=None):
        """OverviewActive as the shell reports it; with a value, sets it first."""
        if value is not None:
            self.shell.set_overview(value)
        return self.shell.overview_active()


class GnomeShellOverview(GnomeCase):
    """gnome-shell --x11 as the window manager of an Xvfb, with tint2 beside its top bar. In
    unsafe mode, for the test to clear the shell's own banners."""

    @classmethod
    def open_session(cls):
        gnome.require()
        harness.which("tint2")
        cls.x = harness.XServer()
        try:
            return gnome.GnomeShell("x11", x=cls.x, unsafe=True)
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def settle(cls):
        cls.shell = cls.session
        cls.x.env = cls.shell.env
        desktop_test.start_panel(cls.x)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        super().tearDownClass()

    def test_overview_open_saver_and_dialog_in_front_then_the_launch(self):
        harness.wait_for(lambda: self.overview_active(True), 10, "the overview to open")
        time.sleep(1.0)  # its opening animation over
        tint2 = [box for box, mapped in map(self.x.geometry, self.x.run(
            "xdotool", "search", "--onlyvisible", "--class", "tint2", check=False).split())
            if box and mapped and box[2] >= 100]
        self.shell.clear_banners()
        before = self.x.screenshot(os.path.join(ARTIFACTS, "front-gnome-overview-before.png"))
        self.assertNotEqual(maximum(before, (0, 0, harness.SCREEN[0], 32)), 0.0)

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        path = os.path.join(ARTIFACTS, "front-gnome-overview-saver.png")
        pictures = picture_boxes(*harness.SCREEN, (5000, 10000))

        def in_front():
            shot = self.x.screenshot(path)
            if not self.dialog_shows(shot, dialog):
                return False
            # The top bar, tint2's panel and the rest of the screen black but for the picture
            # and the dialog.
            rest = masked(shot, [*pictures, grown(self.x.frame(dialog), 40)], shot + ".rest.png")
            return maximum(rest, (0, 0, *harness.SCREEN)) == 0.0
        if not harness.wait_for_quietly(in_front, 6.0, 0.25):
            self.fail(f"the saver and its dialog are not in front of the overview: {path}")
        self.assertIs(self.overview_active(), False)
        self.assertTrue(tint2, "tint2 showed no panel")
        harness.wait_for(lambda: self.x.run("xdotool", "getwindowfocus").strip() == dialog, 5,
                         "the dialog to have the keys")

        # Asked to open again during the countdown (the Super key, the hot corner): with the
        # saver's keyboard grab the shell cannot take the keys and leaves it closed; if it opens,
        # it is closed again at once.
        self.overview_active(True)
        reopened = os.path.join(ARTIFACTS, "front-gnome-overview-reopened.png")
        if not harness.wait_for_quietly(lambda: self.overview_active() is False and
                                        in_front(), 4.0, 0.25):
            self.fail(f"the overview opened during the countdown stays open: {path}")
        shutil.copy(path, reopened)
        harness.wait_for(lambda: self.x.run("xdotool", "getwindowfocus").strip() == dialog, 5,
                         "the dialog to have the keys again")

        # Seen, the countdown runs out and velmor.bat starts at the 11th second.
        elapsed = self.wait_for_launch(folder)
        self.assertGreaterEqual(elapsed, 10.5)
        self.assertLess(elapsed, 14.0)
        self.assertFalse(self.x.geometry(dialog)[1], "the dialog still shows after the launch")
        after = os.path.join(ARTIFACTS, "front-gnome-overview-launched.png")

        def black():  # the shell fades the dialog out
            shot = self.x.screenshot(after)
            rest = masked(shot, pictures, shot + ".rest.png")
            return maximum(rest, (0, 0, *harness.SCREEN)) == 0.0
        self.assertTrue(harness.wait_for_quietly(black, 3.0, 0.25),
                        f"more than the picture shows after the launch: {after}")
        self.assertRunning(process)
        self.x.key("a")
        self.assertEnds(process)
        # The saver's activations carried a real time; a time of 0 makes mutter complain.
        log = read_text(os.path.join(self.shell.folder, "gnome-shell.log"))
        self.assertNotIn(f"timestamp of 0 for {int(saver):#x}", log)


# ---- sway with two outputs, under Xwayland ----

class SwayTwoOutputs(FrontCase):
    @classmethod
    def open_session(cls):
        for tool in ("grim", "wtype"):
            harness.which(tool)
        # Any part of an output the saver leaves uncovered shows orange.
        return compositors.Sway(outputs=2, background="#ff8000")

    @classmethod
    def settle(cls):
        cls.x = cls.session
        (cls.first, cls.first_rect), (cls.second, cls.second_rect) = cls.x.outputs()
        wait_for_x_window_manager(cls.x, "sway's X window manager")

    def folder(self):
        folder = super().folder()
        for where, _, files in os.walk(folder.root):
            for name in [where, *(os.path.join(where, f) for f in files)]:
                os.chown(name, compositors.NOBODY, compositors.NOBODY)
        return folder

    def command(self, folder):
        return [*self.x.as_user(), folder.binary, "/s"]

    def shots(self, tag):
        return [self.x.screenshot(os.path.join(ARTIFACTS, f"front-sway-{tag}-{i}.png"), name)
                for i, name in enumerate((self.first, self.second), 1)]

    def test_both_outputs_black_and_the_dialog_takes_enter(self):
        _, second_before = self.shots("before")
        self.assertNotEqual(maximum(second_before, (0, 0, 100, 100)), 0.0,
                            "the second output shows nothing to cover")

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        # Xwayland names no RandR primary: the forms' screen is the first output.
        box, _ = self.x.geometry(dialog)
        outer = self.x.frame(dialog)
        fx, fy, fw, fh = self.first_rect
        self.assertLessEqual(abs(2 * (outer[0] - fx) + outer[2] - fw), 1)
        self.assertLessEqual(abs(2 * (outer[1] - fy) + outer[3] - fh), 1)
        # sway draws its own title bar and border around the floating dialog.
        hidden = [*picture_boxes(fw, fh, (5000,)), grown((box[0], box[1] - 30, box[2],
                                                          box[3] + 30), 4)]
        shots = []
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS,
                                                                    "front-picture.png"))

        def picture_at_start(shot):
            return harness.crop(shot, (PICTURE_START, PICTURE_START, *PICTURE_SIZE),
                                shot + ".pic.png")

        # The picture is decoded once the start-up is done and painted a moment later: one
        # screenshot must show both outputs black, the dialog in front and the picture.
        def all_black():
            shots[:] = self.shots("saver")
            first = masked(shots[0], hidden, shots[0] + ".rest.png")
            return (maximum(shots[1], (0, 0, *self.second_rect[2:])) == 0.0 and
                    maximum(first, (0, 0, fw, fh)) == 0.0 and self.dialog_shows(shots[0], dialog)
                    and harness.differing_pixels(picture_at_start(shots[0]), expected) == 0)
        if not harness.wait_for_quietly(all_black, 5.0, 0.25):
            self.fail(f"an output is not all black under the saver, or the dialog or the picture "
                      f"is missing: {shots}")
        self.assertDialogInFront(shots[0], dialog)
        self.assertEqual(harness.differing_pixels(picture_at_start(shots[0]), expected), 0)

        # Enter on the dialog presses "STOP SHUTDOWN!": the dialog goes, the saver stays.
        self.x.key("Return")
        harness.wait_for(lambda: not self.x.geometry(dialog)[1], 3, "the dialog to hide")
        time.sleep(0.3)
        self.assertRunning(process)
        self.assertEqual(self.events(),
                         ["velmor: event 2: STOP SHUTDOWN! was pressed; velmor.bat will not be "
                          "started"])
        # The saver has the keys then: one ends it.
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(folder.launches(), [])


    def test_a_compositor_that_never_answers_holds_up_nothing(self):
        """sway's socket taken by something that accepts and never answers: the saver's calls to
        it never hold up the dialog or the countdown."""
        quiet = tempfile.mkdtemp(prefix="velmor-quiet-")
        os.chmod(quiet, 0o755)
        path = os.path.join(quiet, "sway-ipc.sock")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o777)
        server.listen(64)
        accepted = []

        def accept():
            while True:
                try:
                    accepted.append(server.accept()[0])  # kept open, never answered
                except OSError:
                    return
        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(shutil.rmtree, quiet, True)
        self.addCleanup(server.close)

        folder = self.folder()
        env = self.x.env
        self.x.env = dict(env, SWAYSOCK=path)
        try:
            process = self.start(folder)
        finally:
            self.x.env = env
        self.saver_windows()
        shown = time.monotonic() - self.started_at
        elapsed = self.wait_for_launch(folder)
        self.assertRunning(process)
        self.assertTrue(accepted, "the saver never called the compositor")
        self.assertLess(shown, 3.0, "the dialog came late")
        self.assertGreaterEqual(elapsed, 10.5)
        self.assertLess(elapsed, 13.0, "the countdown was held up")


# ---- GNOME Shell headless with two monitors, under Xwayland ----

class GnomeHeadlessTwoOutputs(GnomeCase):
    """gnome-shell as a headless Wayland compositor with two virtual monitors side by side (the
    second smaller), opening in its overview; in unsafe mode, for the test to clear the shell's
    own banners."""
    FIRST, SECOND = (1280, 1024), (1024, 768)

    @classmethod
    def open_session(cls):
        gnome.require()
        return gnome.GnomeShell("wayland", monitors=(cls.FIRST, cls.SECOND), unsafe=True)

    @classmethod
    def settle(cls):
        cls.shell = cls.session
        cls.x = XClients(cls.shell.env)
        wait_for_x_window_manager(cls.x, "the shell's X window manager")

    def screenshot(self, path):
        return self.shell.screenshot(path)

    def test_both_monitors_black_over_the_overview(self):
        self.assertIs(self.overview_active(True), True)
        (w1, h1), (w2, h2) = self.FIRST, self.SECOND
        second = (w1, 0, w2, h2)
        self.shell.clear_banners()
        before = self.screenshot(os.path.join(ARTIFACTS, "front-gnome-headless-before.png"))
        self.assertNotEqual(maximum(before, second), 0.0)

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        self.assertEqual(self.x.geometry(saver)[0], (0, 0, w1 + w2, h1))
        path = os.path.join(ARTIFACTS, "front-gnome-headless-saver.png")
        hidden = [*picture_boxes(w1, h1, (5000,)), grown(self.x.frame(dialog), 40)]

        # The shell paints the dialog a frame or more after the saver: one screenshot must show
        # both monitors black and the dialog in front.
        def all_black_dialog_in_front():
            shot = self.screenshot(path)
            rest = masked(shot, hidden, shot + ".rest.png")
            return (maximum(rest, (0, 0, w1, h1)) == 0.0 and maximum(rest, second) == 0.0
                    and self.dialog_shows(shot, dialog))
        if not harness.wait_for_quietly(all_black_dialog_in_front, 6.0, 0.3):
            self.fail(f"a monitor is not all black under the saver, or the dialog not in front: "
                      f"{path}")
        self.assertDialogInFront(path, dialog)
        harness.wait_for(lambda: self.x.run("xdotool", "getwindowfocus").strip() == dialog, 5,
                         "the dialog to have the keys")
        self.assertRunning(process)


# ---- kwin with two outputs, under Xwayland ----

class KwinTwoOutputs(FrontCase):
    """kwin already stretches one fullscreen window over both outputs: that stays so."""

    @classmethod
    def open_session(cls):
        for tool in ("spectacle", "xmessage", "xdotool"):
            harness.which(tool)
        return compositors.Kwin(":", outputs=2)

    @classmethod
    def settle(cls):
        cls.x = cls.session

    def test_both_outputs_black_and_the_dialog_has_the_keys(self):
        width, height = harness.SCREEN
        second = (width, 0, width, height)
        # Something to cover on the second output.
        other = subprocess.Popen(["xmessage", "-bg", "orange", "-geometry",
                                  f"{width}x{height}+{width}+0", "on the second output"],
                                 env=self.x.env, start_new_session=True,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(other)
        before = os.path.join(ARTIFACTS, "front-kwin-before.png")
        harness.wait_for(lambda: maximum(self.x.screenshot(before), second) > 0.0, 10,
                         "the window on the second output")

        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        self.assertEqual(self.x.geometry(saver)[0], (0, 0, 2 * width, height))
        path = os.path.join(ARTIFACTS, "front-kwin-saver.png")
        hidden = [*picture_boxes(width, height, (5000,)), grown(self.x.frame(dialog), 40)]

        def all_black():
            shot = self.x.screenshot(path)
            rest = masked(shot, hidden, shot + ".rest.png")
            return (maximum(rest, (0, 0, 2 * width, height)) == 0.0
                    and self.dialog_shows(shot, dialog))
        if not harness.wait_for_quietly(all_black, 6.0, 0.3):
            self.fail(f"an output is not all black under the saver: {path}")
        self.assertDialogInFront(path, dialog)
        harness.wait_for(lambda: self.x.run("xdotool", "getwindowfocus").strip() == dialog, 5,
                         "the dialog to have the keys")
        self.x.key("Return")
        harness.wait_for(lambda: not self.x.geometry(dialog)[1], 3, "the dialog to hide")
        self.assertRunning(process)
        self.assertEqual(len(self.events()), 1)
        self.assertIn("STOP SHUTDOWN! was pressed", self.events()[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
