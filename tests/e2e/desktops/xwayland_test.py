"""The real Linux Velmor.scr under Xwayland on Wayland compositors started by compositors.py: sway
(headless, two outputs side by side, as nobody, each output's picture through grim, keys through
wtype), kwin (two virtual outputs, the whole desktop through spectacle) and weston (its X11
backend with two outputs on a private Xvfb, whose keyboard and pointer are weston's; and its
headless backend, with no input devices at all). The table of table.py on each that takes input.
Needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS and VELMOR_SIM."""

import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import compositors  # noqa: E402
import harness  # noqa: E402
import table  # noqa: E402


class Compositor(table.Desktop):
    """A session opened once for the class, as cls.x: its Xwayland's display tools, from the
    compositor the class starts (start_compositor)."""

    @classmethod
    def open_session(cls):
        cls.x = cls.opens(cls.start_compositor())
        cls.wait_for_window_manager(f"{cls.x.name}'s X window manager")

    def nudge(self, i):
        mx, my, mw, mh = self.monitors()[-1]
        self.x.run("xdotool", "mousemove", str(mx + mw // 2 + i % 2), str(my + mh // 2))


class DeadKeys:
    """Where the session has a keyboard: a dead key and the compose key end the saver."""

    def test_a_dead_key_and_the_compose_key_end_the_saver(self):
        """Here the saver's windows get the X focus, as a window manager gives it: an input
        context would see each key before the saver and keep a dead key or the compose key as
        the start of a character. Either ends the saver as any other key does."""
        for key in ("dead_acute", "Multi_key"):
            with self.subTest(key=key):
                folder = self.folder()
                process = self.start(folder)
                try:
                    saver, dialog = self.saver_windows()
                    self.wait_until_keys_held(dialog)
                    self.key("Return")
                    harness.wait_for(lambda: not self.dialog_shows(dialog), 3, "the dialog to go")
                    self.wait_until_keys_held(saver)
                    self.assertRunning(process)
                    self.key(key)
                    self.assertEnds(process)
                    self.assertEqual(self.events(), [table.STOPPED])
                finally:
                    harness.end_process(process)  # the next key's saver starts alone


class SwayTwoOutputs(table.Table, Compositor, DeadKeys):
    """Any part of an output the saver leaves uncovered shows orange."""
    title_bar_unannounced = True  # sway draws one, but sets no _NET_FRAME_EXTENTS

    @classmethod
    def start_compositor(cls):
        for tool in ("grim", "wtype"):
            harness.which(tool)
        return compositors.Sway(outputs=2, background="#ff8000")

    def monitors(self):
        # Xwayland names no RandR primary: the forms' screen is the first output.
        return [rect for _, rect in self.x.outputs()]

    def to_cover(self):
        return self.monitors()

    def folder(self):
        folder = super().folder()
        for where, _, files in os.walk(folder.root):
            for name in [where, *(os.path.join(where, f) for f in files)]:
                os.chown(name, compositors.NOBODY, compositors.NOBODY)
        return folder

    def command(self, folder):
        return [*self.x.as_user(), folder.binary, "/s"]

    def start_program(self, command):
        return super().start_program([*self.x.as_user(), *command])

    def give_focus(self, wid):
        self.x.run("swaymsg", f"[id={int(wid)}] focus", check=False)

    def dialog_area(self, dialog):
        # sway draws its own title bar and border around a floating window it manages.
        x, y, w, h = self.x.geometry(dialog)[0]
        top = 0 if table.unmanaged(self.x, dialog) else 30
        return table.grown((x, y - top, w, h + top), 4)

    def screenshots(self, name):
        return [(self.x.screenshot(self.artifact(f"{output}-{name}"), output), rect)
                for output, rect in self.x.outputs()]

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
        harness.wait_for(folder.launches, 16, "the launch of velmor.bat", interval=0.05)
        elapsed = time.monotonic() - self.started_at
        self.assertRunning(process)
        self.assertTrue(accepted, "the saver never called the compositor")
        self.assertLess(shown, 3.0, "the dialog came late")
        self.assertGreaterEqual(elapsed, 10.5)
        self.assertLess(elapsed, 13.0, "the countdown was held up")


class KwinTwoOutputs(table.Table, Compositor, DeadKeys):
    @classmethod
    def start_compositor(cls):
        for tool in ("spectacle", "xmessage", "xdotool"):
            harness.which(tool)
        return compositors.Kwin(":", outputs=2)

    def monitors(self):
        width, height = compositors.SIZE
        return [(0, 0, width, height), (width, 0, width, height)]

    def prepare_program(self):
        # Something to cover on the second output, then the user's program.
        width, height = compositors.SIZE
        self.start_program(["xmessage", "-bg", "orange", "-geometry",
                            f"{width}x{height}+{width}+0", "on the second output"])
        super().prepare_program()

    def to_cover(self):
        return [self.monitors()[1]]

    def screenshots(self, name):
        return [(self.x.screenshot(self.artifact(name)), (0, 0, 2 * compositors.SIZE[0],
                                                          compositors.SIZE[1]))]

    def dialog_area(self, dialog):
        return table.grown(self.x.frame(dialog), 40)  # with the shadow kwin draws


class Weston(Compositor):
    """weston's desktop shell: a panel along each output's top and a lit background, for the
    saver to cover, and the user's xterm fullscreen, which weston shows above ordinary windows.
    weston's X window manager takes no activation request: the saver holds the keys with a
    keyboard grab, and draws the dialog's title bar itself (see the README's table of
    desktops)."""
    draws_title = True
    # weston gives the user's window the keys back once it has shown the saver's windows closing,
    # about two seconds after the end.
    keys_back_within = 5.0

    def monitors(self):
        return self.x.outputs()  # no primary among them: the first is the forms' screen

    def to_cover(self):
        return self.monitors()

    def prepare_program(self):
        # weston makes the xterm fullscreen on the output of the window under its pointer, and
        # for a while after a saver has ended it shows the saver's windows closing there.
        self.wait_until_the_desktop_shows()
        self.start_program(["xterm", "-fullscreen", "-bg", "white", "-fg", "black"])

    def wait_until_the_desktop_shows(self):
        """Until every output shows weston's desktop, and nothing of a saver's."""
        def shows():
            return len(self.lit("before.png", [])) == len(self.monitors())
        if not harness.wait_for_quietly(shows, 10, 0.5):
            self.fail(f"weston's desktop does not show: {self.last_shots}")

    def keys_held_by(self, window):
        return self.probe().keyboard_grabbed()


class WestonTwoOutputs(table.Table, Weston, DeadKeys):
    """weston's pointer rests near the desktop's top left (below the picture's first place),
    where the saver's black comes under it; the xterm is fullscreen on that output, the first."""

    @classmethod
    def start_compositor(cls):
        harness.which("xdotool")
        return compositors.Weston(x11_outputs=2)

    def prepare_program(self):
        self.x.move_pointer(4, 120)
        super().prepare_program()

    def nudge(self, i):
        # Over the first output, where the saver's window lies over its anchor.
        mx, my, mw, mh = self.monitors()[0]
        self.x.move_pointer(mx + mw // 2 + i % 2, my + mh // 2)

    def test_stop_shutdown_clicked_then_only_a_move_ends_it(self):
        """The dialog's button clicked: the dialog goes, the saver runs on with the pointer at rest
        over it, and a move of the pointer ends it. The dialog lies inside the saver's window
        here: as it goes, FLTK tells the saver's window of the pointer twice, by the dialog's
        idea of where it is and by the saver's, which is no move of the user's."""
        self.user_program_focused()
        folder = self.folder()
        process = self.start(folder)
        _, dialog = self.saver_windows()
        x, y, _, _ = self.x.geometry(dialog)[0]
        table.until(self.started_at, 2.0)
        self.x.move_pointer(x + 101, y + 77)  # on the button: at 8, 56 inside, 185 by 33
        time.sleep(0.5)
        self.x.click()
        harness.wait_for(lambda: not self.dialog_shows(dialog) or process.poll() is not None, 3,
                         "the dialog to go")
        self.assertEqual(self.events(), [table.STOPPED])
        self.assertKeepsRunning(process, 3.0)
        self.nudge_until_it_ends(process)
        self.assertEqual(folder.launches(), [])

    def test_after_stop_shutdown_only_the_user_ends_it_and_shift_does(self):
        """Enter at 6 s, then nothing for eight seconds, the pointer at rest: the saver runs on,
        and the keys are still its own, so that Shift at 14 s ends it."""
        term = self.user_program_focused()
        folder = self.folder()
        process = self.start(folder)
        _, dialog = self.saver_windows()
        table.until(self.started_at, 6.0)
        self.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog) or process.poll() is not None, 3,
                         "the dialog to go")
        self.assertEqual(self.events(), [table.STOPPED])
        self.assertKeepsRunning(process, 14.0 - (time.monotonic() - self.started_at))
        self.key("Shift_L")
        self.assertEnds(process, within=2.0)
        self.assertEqual(folder.launches(), [])
        self.assertFocusBack(term)


class WestonHeadless(Weston):
    """No keyboard, no pointer: nothing the user could do."""

    @classmethod
    def start_compositor(cls):
        return compositors.Weston()

    def test_in_front_to_the_launch_and_on_with_no_input_at_all(self):
        """The panel and the desktop show; the saver covers them, the dialog in front, centred
        and counting, velmor.bat at the 11th second, and the saver runs on with nobody there."""
        self.wait_until_the_desktop_shows()
        folder = self.folder()
        process = self.start(folder)
        _, dialog = self.first_look()
        table.until(self.started_at, 6.0)
        self.assertBlack("at-6s.png", dialog, within=0.5)
        harness.wait_for(folder.launches, table.LAUNCH_AT + 4, "the launch of velmor.bat",
                         interval=0.05)
        self.assertAlmostEqual(time.monotonic() - self.dialog_seen_at, table.LAUNCH_AT,
                               delta=table.LAUNCH_TOLERANCE)
        table.until(self.started_at, 13.0)
        self.assertBlack("at-13s.png", by_ms=10000, within=0.5)
        self.assertFalse(self.dialog_shows(dialog), "the dialog still shows after the launch")
        self.assertKeepsRunning(process, 20.0 - (time.monotonic() - self.started_at))
        self.assertEqual(len(folder.launches()), 1)


del Compositor, Weston  # bases only

if __name__ == "__main__":
    unittest.main(verbosity=2)
