"""The real Linux Velmor.scr under GNOME Shell, started by gnome.py, with its overview open when
the saver starts: as the X11 window manager of an Xvfb (tint2 beside its top bar), and headless on
Wayland with two monitors side by side, the saver under Xwayland (input through the shell's
RemoteDesktop, screenshots through the shell). The table of table.py on each, and the overview
opened again during the countdown. In unsafe mode, for the test to clear the shell's own banners.
Runs on Debian's /usr/bin/python3 (python3-gi); needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS and
VELMOR_SIM."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import gnome  # noqa: E402
import harness  # noqa: E402
import table  # noqa: E402

KEYSYMS = {"Return": 0xff0d, "a": 0x61}


class XClients:
    """The X tools on a display that someone else started (the shell's Xwayland)."""

    def __init__(self, env):
        self.env = env

    run = harness.XServer.run
    geometry = harness.XServer.geometry
    frame = harness.XServer.frame
    top_level = harness.XServer.top_level
    override_redirect = harness.XServer.override_redirect
    search = harness.XServer.search


class Shell(table.Desktop):
    """A shell opened once for the class, as cls.shell; cls.x the X display the saver is on."""

    @classmethod
    def setUpClass(cls):
        gnome.require()
        super().setUpClass()

    def prepare_program(self):
        # The shell starts in its overview, and opens it again for the next test: closed, for
        # the user's program to have the keys.
        self.shell.close_overview()
        super().prepare_program()

    def prepare(self):
        """The overview open when the saver starts, the shell's own banners gone."""
        harness.wait_for(lambda: self.shell.set_overview(True) or self.shell.overview_active(),
                         10, "the overview to open")
        self.shell.clear_banners()

    def dialog_area(self, dialog):
        return table.grown(self.x.frame(dialog), 40)  # with the shadow the shell draws

    def overview_closed_with_the_dialog_keyed(self, dialog):
        harness.wait_for(lambda: self.shell.overview_active() is False, 5,
                         "the overview to close")
        self.wait_until_keys_held(dialog)


# The shell's overview holds the keyboard until the saver closes it: a grab released already.
class GnomeShellOverview(table.Table, table.SelfActivating, Shell):
    panel_count = 1  # tint2's, beside the shell's top bar (which is no X window)

    @classmethod
    def open_session(cls):
        harness.which("tint2")
        cls.x = cls.opens(harness.XServer(dpi=96))
        cls.shell = cls.opens(gnome.GnomeShell("x11", x=cls.x, unsafe=True))
        cls.x.env = cls.shell.env
        cls.x.helpers.append(subprocess.Popen(
            [harness.which("tint2")], env=cls.x.env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def monitors(self):
        return [(0, 0, *self.x.size)]

    def to_cover(self):
        return [(0, 0, self.x.size[0], 24)]  # the top bar

    def nudge(self, i):
        self.x.move_pointer(640 + i % 2, 700)

    def test_the_overview_opened_during_the_countdown_closes_again(self):
        folder, process, saver, dialog = self.saver_over_the_users_program()
        self.assertIs(self.shell.overview_active(), False)
        # Opened again during the countdown (as the Super key does), it is closed again at once.
        self.shell.set_overview(True)
        self.overview_closed_with_the_dialog_keyed(dialog)
        self.assertBlack("reopened.png", dialog, within=3.0)
        self.assertRunning(process)
        # The keys are the dialog's still: Enter stops the shutdown, then a key ends the saver.
        self.x.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog), 3, "the dialog to go")
        self.assertEqual(self.events(), [table.STOPPED])
        self.x.key("a")
        self.assertEnds(process)
        # The saver's activations carried a real time; a time of 0 makes mutter complain.
        with open(os.path.join(self.shell.folder, "gnome-shell.log"), errors="replace") as f:
            self.assertNotIn(f"timestamp of 0 for {int(saver):#x}", f.read())


class GnomeHeadlessTwoOutputs(table.Table, Shell):
    """Two virtual monitors side by side, the second smaller."""
    FIRST, SECOND = (1280, 1024), (1024, 768)

    @classmethod
    def open_session(cls):
        cls.shell = cls.opens(gnome.GnomeShell("wayland", monitors=(cls.FIRST, cls.SECOND),
                                               unsafe=True))
        cls.x = XClients(cls.shell.env)
        cls.wait_for_window_manager("the shell's X window manager")
        cls.input = cls.opens(cls.shell.remote_desktop())

    def monitors(self):
        (w1, h1), (w2, h2) = self.FIRST, self.SECOND
        return [(0, 0, w1, h1), (w1, 0, w2, h2)]

    def to_cover(self):
        return [self.monitors()[1]]  # the overview shows there too

    def screenshots(self, name):
        return [(self.shell.screenshot(self.artifact(name)),
                 (0, 0, self.FIRST[0] + self.SECOND[0], self.FIRST[1]))]

    def key(self, name):
        self.input.key(KEYSYMS[name])

    def nudge(self, i):
        self.input.nudge()


del Shell  # a base only

if __name__ == "__main__":
    unittest.main(verbosity=2)
