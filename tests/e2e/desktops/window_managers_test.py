"""The real Linux Velmor.scr under X11 window managers with their panels (on Xvfb at 96 DPI, as the
picture's place assumes), with no window manager at all, and on two monitors of the Xorg dummy
server: the table of table.py on each, and what only some of them have. Needs VELMOR_LINUX_SAVER,
VELMOR_ARTIFACTS, VELMOR_SIM and, for the icon, the resources folder of the tree."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import gnome  # noqa: E402
import harness  # noqa: E402
import table  # noqa: E402
import xclients  # noqa: E402

RESOURCES = os.path.join(HERE, "..", "..", "..", "resources")
I3_CONFIG = """# i3 config file (v4)
font pango:monospace 8
focus_follows_mouse no
bar {
  position bottom
}
"""


class XDesktop(table.Desktop):
    """A session on a private X server: a session bus, a home of its own (the window manager's
    settings), the window manager and its panels, started once for the class."""

    window_manager = None  # its command, or None for no window manager at all
    panel = None  # a panel's command, or None for the window manager's own or none
    monitor_count = 0  # on Xvfb; 2 or more: on the Xorg dummy server
    primary = 0

    @classmethod
    def open_session(cls):
        cls.home = tempfile.mkdtemp(prefix="velmor-desktop-")
        cls.x = cls.opens(harness.XorgServer(monitors=cls.monitor_count, primary=cls.primary)
                          if cls.monitor_count else harness.XServer(dpi=96))
        cls.bus = cls.opens(gnome.PrivateBus(cls.home, env=cls.x.env))
        cls.x.env.update(HOME=cls.home, DBUS_SESSION_BUS_ADDRESS=cls.bus.address,
                         QT_QPA_PLATFORM="xcb", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        cls.configure()
        if cls.window_manager:
            cls.x.start_window_manager(cls.window_manager)
        cls.after_window_manager()
        if cls.panel:
            cls.x.helpers.append(subprocess.Popen(
                [harness.which(cls.panel[0]), *cls.panel[1:]], env=cls.x.env,
                start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if hasattr(cls, "home"):
            shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def configure(cls):
        """Writes the window manager's settings into the home."""

    @classmethod
    def after_window_manager(cls):
        """What the session does once the window manager runs."""

    def monitors(self):
        if not self.monitor_count:
            return [(0, 0, *self.x.size)]
        found = self.x.monitors()
        return [m[:4] for m in found if m[4]] + [m[:4] for m in found if not m[4]]

    def screenshots(self, name):
        png = self.x.screenshot(self.artifact(name))
        return [(png, (0, 0, *harness.image_size(png)))]  # the screen as it is, RandR's changes too

    def nudge(self, i):
        mx, my, mw, mh = self.monitors()[-1]
        self.x.move_pointer(mx + mw // 2 + i % 2, my + mh // 2)


    def lit_background(self):
        self.x.run("xsetroot", "-solid", "#ff8000")

    def desk_change(self, kind):
        """On the Xorg dummy server: a monitor switched on below the first one, or the first
        one's mode raised."""
        first, mode = "DUMMY0", "{}x{}".format(*harness.SCREEN)
        if kind == "plugged":
            spare = f"DUMMY{self.monitor_count}"
            self.x.run("xrandr", "--addmode", spare, mode, check=False)
            self.addCleanup(self.x.run, "xrandr", "--output", spare, "--off")
            return ["xrandr", "--output", spare, "--mode", mode, "--below", first]
        self.addCleanup(self.x.run, "xrandr", "--output", first, "--mode", mode)
        return ["xrandr", "--output", first, "--mode", "1600x1200"]


class Table(table.Table, table.GrabReleased, table.SelfActivating):
    pass


# ---- Window managers with panels, on Xvfb ----

class OpenboxTint2(Table, XDesktop):
    window_manager = ("openbox", "--sm-disable")
    panel = ("tint2",)
    panel_count = 1


class XfwmPanel(Table, XDesktop):
    window_manager = ("xfwm4", "--compositor=off")
    panel = ("xfce4-panel",)
    panel_count = 1


class XfwmTint2(Table, XDesktop):
    window_manager = ("xfwm4", "--compositor=off")
    panel = ("tint2",)
    panel_count = 1


class KwinTint2(Table, XDesktop):
    window_manager = ("kwin_x11", "--replace")
    panel = ("tint2",)
    panel_count = 1


class MarcoMatePanel(Table, XDesktop):
    window_manager = ("marco", "--replace", "--no-composite")
    panel = ("mate-panel",)
    panel_count = 2  # its menu bar at the top, its window list at the bottom


class IcewmTaskbar(Table, XDesktop):
    window_manager = ("icewm",)
    panel_count = 1


class FluxboxToolbar(Table, XDesktop):
    window_manager = ("fluxbox",)
    panel_count = 1

    @classmethod
    def configure(cls):
        # Without a background of its own, fluxbox's background setter opens an error box.
        os.makedirs(os.path.join(cls.home, ".fluxbox"))
        with open(os.path.join(cls.home, ".fluxbox", "overlay"), "w") as f:
            f.write("background: none\n")


class NoWindowManager(Table, XDesktop):
    def give_focus(self, wid):
        self.x.run("xdotool", "windowfocus", wid, check=False)


# ---- Window managers that frame little or nothing, and most say nothing of it ----

class Unannounced(XDesktop):
    """A window manager that sets no _NET_SUPPORTING_WM_CHECK (xmonad, twm, cwm): it runs once it
    holds the root's substructure redirect and, if it frames windows, has framed one. twm takes
    the redirect before it reads its fonts, and ends there if they are missing."""

    unannounced = None  # the window manager's command
    frames = True  # xmonad and cwm frame no window

    @classmethod
    def after_window_manager(cls):
        x, name = cls.x, cls.unannounced[0]
        log = os.path.join(cls.home, "window-manager.log")
        with open(log, "w") as said:
            x.window_manager = subprocess.Popen([harness.which(name), *cls.unannounced[1:]],
                                                env=x.env, stdout=subprocess.DEVNULL,
                                                stderr=said)
        process = x.window_manager
        probe = xclients.Display(x.env)
        try:
            harness.wait_for(lambda: probe.redirected() or process.poll() is not None, 20,
                             f"{name} to run")
            if cls.frames and process.poll() is None:
                harness.wait_until_managing(x.display, name, process)
        except AssertionError:
            if process.poll() is None:
                raise
        finally:
            probe.close()
        if process.poll() is not None:
            with open(log, errors="replace") as f:
                lines = f.read().strip().splitlines()
            raise AssertionError(f"{name} ended as it started (status {process.returncode}): "
                                 f"{' / '.join(lines[:5])}")

    def give_focus(self, wid):
        self.x.run("xdotool", "windowfocus", wid, check=False)


class Xmonad(Table, Unannounced):
    unannounced = ("xmonad",)  # its own defaults: no config to compile
    frames = False


class Twm(Table, Unannounced):
    @classmethod
    def configure(cls):
        # Placed where the program asks, not by a click; and the keys left with the window
        # they were given to, rather than handed to each window the pointer enters.
        config = os.path.join(cls.home, "twmrc")
        with open(config, "w") as f:
            f.write("RandomPlacement\nUsePPosition \"on\"\nNoTitleFocus\n")
        cls.unannounced = ("twm", "-f", config)


class Cwm(Table, Unannounced):
    # It says it runs, but frames no window; a window that asks for the front it raises and
    # focuses at once.
    unannounced = ("cwm",)
    frames = False


class JwmTray(Table, XDesktop):
    window_manager = ("jwm",)
    panel_count = 1  # its tray, at the bottom


class AwesomeWibar(Table, XDesktop):
    window_manager = ("awesome",)
    panel_count = 1  # its wibar, at the top


# ---- i3 on two monitors of the Xorg dummy server, its focus on the right one ----

class I3TwoMonitors(Table, table.DeskChanges, XDesktop):
    monitor_count = 2
    primary = 0
    panel_count = 2  # an i3bar on each monitor

    @classmethod
    def configure(cls):
        config = os.path.join(cls.home, "i3.config")
        with open(config, "w") as f:
            f.write(I3_CONFIG)
        cls.window_manager = ("i3", "-c", config)

    @classmethod
    def after_window_manager(cls):
        harness.wait_for(lambda: "DUMMY1" in cls.x.run("i3-msg", "-t", "get_workspaces",
                                                       check=False), 10, "i3's two workspaces")
        cls.x.run("i3-msg", "focus output DUMMY1")

    def prepare_program(self):
        self.x.run("i3-msg", "focus output DUMMY1")
        super().prepare_program()


# ---- What only some have: a window manager's own offers for the dialog, the class and icon ----

class PanelExtras:
    def test_minimized_it_comes_back_in_front_and_offers_no_resize(self):
        folder, process, saver, dialog = self.saver_over_the_users_program()
        box, _ = self.x.geometry(dialog)
        if not table.unmanaged(self.x, dialog):
            # What the window manager offers for the dialog: close, never maximize or resize;
            # the size hints pin the size.
            actions = self.x.run("xprop", "-id", dialog, "_NET_WM_ALLOWED_ACTIONS")
            self.assertIn("_NET_WM_ACTION_CLOSE", actions)
            for never in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"):
                self.assertNotIn(f"_NET_WM_ACTION_{never}", actions)
            hints = self.x.run("xprop", "-id", dialog, "WM_NORMAL_HINTS")
            least = re.search(r"minimum size: (\d+) by (\d+)", hints)
            most = re.search(r"maximum size: (\d+) by (\d+)", hints)
            self.assertTrue(least and most, hints)
            self.assertEqual(least.groups(), most.groups())
            self.assertEqual(least.groups(), (str(box[2]), str(box[3])))

        # Iconified by the window manager (as its minimize button or a key would): back within a
        # second, in front, still counting; or never gone where no window manager handles it.
        for i in range(2):
            asked = time.monotonic()
            self.x.xdotool("windowminimize", dialog)
            time.sleep(0.2)
            harness.wait_for(lambda: self.x.geometry(dialog)[1], 1.0 - (time.monotonic() - asked),
                             "the dialog to come back", interval=0.01)
            self.assertBlack(f"back-{i}.png", dialog, within=1.0)
        self.assertRunning(process)
        self.assertEqual(self.events(), [])

        # The stop button is still there to press, and the saver then ends on the pointer.
        self.x.click(box[0] + box[2] // 2, box[1] + box[3] - 20)
        harness.wait_for(lambda: not self.dialog_shows(dialog), 3, "the dialog to hide")
        self.assertBlack("stopped.png", within=3.0)
        self.assertEqual(self.events(), [table.STOPPED])
        self.nudge_until_it_ends(process)
        self.assertEqual(folder.launches(), [])

    def test_a_click_on_the_saver_gives_it_the_keys(self):
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.saver_windows()
        self.x.click(900, 200)
        box, _ = self.x.geometry(dialog)

        def behind():
            return harness.maximum(self.x.screenshot(self.artifact("clicked.png")), box) == 0.0
        if not harness.wait_for_quietly(behind, 3.0, interval=0.25):
            self.fail(f"the dialog is still in front of the clicked saver: "
                      f"{self.artifact('clicked.png')}")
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
            if table.unmanaged(self.x, wid):
                continue  # nothing shows an icon for a window no window manager manages
            icons = self.net_wm_icons(wid)
            self.assertEqual(sorted(icons), [16, 32, 48])
            for size, argb in icons.items():
                self.assertEqual(argb, self.ico_argb(size), f"the {size} px icon")
        # The dialog has the keys, even with the pointer resting on the saver.
        self.wait_until_keys_held(windows[1])
        self.x.key("a")
        self.assertKeepsRunning(process)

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


class OpenboxTint2Extras(PanelExtras, XDesktop):
    window_manager = OpenboxTint2.window_manager
    panel = OpenboxTint2.panel
    panel_count = 1


class XfwmPanelExtras(PanelExtras, XDesktop):
    window_manager = XfwmPanel.window_manager
    panel = XfwmPanel.panel
    panel_count = 1


# ---- Two monitors side by side, with no window manager or one that puts a fullscreen window
# ---- on one monitor unless it asks for more

class TwoMonitors(table.DeskChanges, table.OtherClient, XDesktop):
    monitor_count = 2

    def setUp(self):
        super().setUp()
        self.main, self.other = self.monitors()

    def test_both_black_picture_and_dialog_on_the_primary_key_after_a_click_elsewhere(self):
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.first_look()
        self.assertEqual(self.x.geometry(saver)[0], (0, 0, 2560, 1024))
        # A click on the other monitor's black part gives the saver the keys; a key ends it.
        ox, oy, ow, oh = self.other
        self.x.click(ox + ow // 2, oy + oh // 2)
        self.wait_until_keys_held(saver)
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
        self.after_the_launch()
        self.x.move_pointer(mx + 600, 500)
        self.assertKeepsRunning(process)
        self.x.move_pointer(mx + 601, 500)
        self.assertEnds(process)

        # Movement on the other monitor alone ends a second run.
        process = self.start(folder)
        self.saver_windows()
        self.x.move_pointer(ox + ow // 2, oy + oh // 2)
        harness.wait_for(lambda: len(folder.launches()) == 2, 15, "the second launch")
        self.after_the_launch()
        self.assertKeepsRunning(process)
        self.wiggle(process, ox + ow // 3, oy + oh // 3)
        self.assertEnds(process)

    def test_a_pointer_at_rest_is_no_move_whatever_the_windows_and_monitors_do(self):
        # Resting where a program that activates itself comes over the saver every 200 ms, and
        # goes under it again at once: each time the saver hears the pointer enter it, at the
        # same place of the screen. The primary switched meanwhile, that place is another one
        # of the forms' screen, and yet nobody moved the pointer.
        folder = self.folder()
        process = self.start(folder)
        _, dialog = self.saver_windows()
        program, said = self.client("activate", 20)
        probe = self.probe()
        window = probe.top_level(int(said, 16))
        harness.wait_for(lambda: probe.viewable(window), 5, "the program to show")
        x, y, w, h = self.x.geometry(hex(window))[0]
        dx, dy, dw, dh = table.grown(self.x.frame(dialog), 10)
        rest = next((px, py) for px, py in ((x + 20, y + 20), (x + w - 20, y + h - 20),
                                            (x + 20, y + h - 20), (x + w - 20, y + 20))
                    if not (dx <= px < dx + dw and dy <= py < dy + dh))
        self.x.move_pointer(*rest)  # while the countdown runs: no end
        self.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog), 3, "the dialog to go")
        self.assertEqual(self.events(), [table.STOPPED])
        self.assertKeepsRunning(process, 1.0)
        other = f"DUMMY{1 - self.primary}"
        self.addCleanup(self.x.run, "xrandr", "--output", f"DUMMY{self.primary}", "--primary")
        self.x.run("xrandr", "--output", other, "--primary")
        self.assertKeepsRunning(process, 2.0)
        self.assertRunning(program)
        self.wiggle(process, *rest)
        self.assertEnds(process)
        self.assertEqual(folder.launches(), [])

    def after_the_launch(self):
        """The dialog gone: the saver counts the pointer from now on."""
        harness.wait_for(lambda: not self.x.dialog(), 3, "the dialog to go after the launch")


class TwoMonitorsPrimaryLeft(TwoMonitors):
    primary = 0


class TwoMonitorsPrimaryRight(TwoMonitors):
    primary = 1


class TwoMonitorsOpenbox(TwoMonitors):
    primary = 1
    window_manager = ("openbox", "--sm-disable")


class TwoMonitorsXfwm(TwoMonitors):
    primary = 0
    window_manager = ("xfwm4", "--compositor=off")


del XDesktop, Table, Unannounced, PanelExtras, TwoMonitors  # bases only

if __name__ == "__main__":
    unittest.main(verbosity=2)
