"""The real Linux Velmor.scr in front of whatever the desktop shows: GNOME Shell's overview on
X11, panels that ask for the above layer (tint2) under every window manager the suites use, and
both outputs of sway under Xwayland. Needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS and VELMOR_SIM."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import desktop_test  # noqa: E402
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

    def run(self, *args, check=True):
        result = subprocess.run([harness.which(args[0]), *args[1:]], env=self.env,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def key(self, name):
        self.run("xdotool", "key", name)

    # The window queries of harness.XServer, on this display.
    geometry = harness.XServer.geometry
    frame = harness.XServer.frame


class FrontCase(desktop_test.DesktopCase):
    """Starts the saver by hand from a folder of its own, standard error kept for the events."""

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

class PanelAboveCase(FrontCase):
    """tint2 asks for the above layer by default: its rows black over the saver's whole run."""
    window_manager = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XServer()
        cls.x.start_window_manager(cls.window_manager)
        cls.x.helpers.append(subprocess.Popen([harness.which("tint2")], env=cls.x.env,
                                              stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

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

        def covered(path, hidden):
            lit[:] = self.lit_panels(self.x.screenshot(path), panels, hidden)
            return not lit
        frame = self.x.frame(dialog)
        if not harness.wait_for_quietly(lambda: covered(path, [*pictures, frame]), 5.0, 0.25):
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

class GnomeShell:
    """gnome-shell on a session bus of its own and an empty private system bus, in a runtime
    folder of its own; `args` say where it runs (as the X11 window manager of `env`'s display,
    or headless with Xwayland). It opens in the overview, as at login. In unsafe mode, for the
    test to clear the shell's own banners."""

    def __init__(self, args, env):
        for tool in ("gnome-shell", "dbus-daemon", "dbus-run-session", "gdbus"):
            harness.which(tool)
        self.folder = tempfile.mkdtemp(prefix="velmor-gnome-")
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.group = []
        self.log = open(os.path.join(self.folder, "gnome-shell.log"), "w")
        try:
            system_bus = os.path.join(self.folder, "system_bus")
            self.group.append(subprocess.Popen(
                ["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                 f"--address=unix:path={system_bus}"], start_new_session=True,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            harness.wait_for(lambda: os.path.exists(system_bus), 10, "the system bus")
            address_file = os.path.join(self.folder, "session_bus")
            self.env = {k: v for k, v in env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
            self.env.update(XDG_RUNTIME_DIR=self.runtime,
                            DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={system_bus}")
            self.shell = subprocess.Popen(
                ["dbus-run-session", "--", "sh", "-c",
                 f'echo "$DBUS_SESSION_BUS_ADDRESS" > {address_file}; exec gnome-shell "$@"',
                 "gnome-shell", *args, "--unsafe-mode"], env=self.env, start_new_session=True, stdout=self.log,
                stderr=self.log)
            self.group.append(self.shell)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = harness.wait_for(
                lambda: read_text(address_file), 20, "the session bus")
            harness.wait_for(lambda: self.overview_active() is not None, 60,
                             "gnome-shell to answer on its bus", interval=0.3)
            harness.wait_for(lambda: "'false'" in self.call(
                "/org/gnome/Shell", "org.gnome.Shell.Eval", "Main.layoutManager._startingUp"),
                30, "gnome-shell to finish starting", interval=0.2)
        except BaseException:
            self.close()
            raise

    def call(self, path, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                               "--object-path", path, "--method", method, *args], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout

    def clear_banners(self):
        """Removes the shell's notifications. It greets a session run as root with a banner
        ("Logged in as a privileged user"), and keeps a banner over every window, fullscreen ones
        too, until the user is active again: a test's saver would never see it go."""
        self.call("/org/gnome/Shell", "org.gnome.Shell.Eval",
                  "Main.messageTray.getSources().forEach(source => source.destroy())")

    def overview_active(self, value=None):
        """OverviewActive as the shell reports it (None while it does not answer); with a value,
        sets it first."""
        properties = "org.freedesktop.DBus.Properties"
        if value is not None:
            self.call("/org/gnome/Shell", f"{properties}.Set", "org.gnome.Shell",
                      "OverviewActive", f"<{'true' if value else 'false'}>")
        out = self.call("/org/gnome/Shell", f"{properties}.Get", "org.gnome.Shell",
                        "OverviewActive")
        return "true" in out if "<" in out else None

    def children(self, pid):
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                continue
        return found

    def xwayland_display(self):
        """The display of the Xwayland that gnome-shell started, from its command line."""
        for shell in self.children(self.shell.pid):
            for child in self.children(shell):
                try:
                    with open(f"/proc/{child}/cmdline", "rb") as f:
                        args = f.read().decode(errors="replace").split("\0")
                except OSError:
                    continue
                if os.path.basename(args[0]) == "Xwayland":
                    return next((a for a in args[1:] if a.startswith(":")), None)
        return None

    def close(self):
        for process in reversed(self.group):
            harness.end_process(process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class GnomeShellOverview(FrontCase):
    """gnome-shell --x11 as the window manager of an Xvfb, with tint2 beside its top bar."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        harness.which("tint2")
        cls.x = harness.XServer()
        try:
            cls.shell = GnomeShell(["--x11", "--replace"], cls.x.env)
        except BaseException:
            cls.x.close()
            raise
        cls.x.env = cls.shell.env
        cls.x.helpers.append(subprocess.Popen([harness.which("tint2")], env=cls.x.env,
                                              stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls.shell.close()

    def overview_active(self, value=None):
        return self.shell.overview_active(value)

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
            box, _ = self.x.geometry(dialog)
            if desktop_test.measure(shot, box, "mean") <= 0.5:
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

        # Opened again during the countdown (the Super key), it is closed again at once.
        self.assertIs(self.overview_active(True), True, "the overview did not open again")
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

class SwayCompositor:
    """sway on the headless backend with Xwayland, run as the unprivileged user 65534 (it
    refuses root), in a runtime folder of its own. Xwayland admits that user's clients only, so
    `run` runs every tool as that user too."""

    # The window queries of harness.XServer, on this display.
    geometry = harness.XServer.geometry
    frame = harness.XServer.frame
    UID = 65534
    OUTPUT = "1280x1024"

    def __init__(self, outputs=2):
        for tool in ("sway", "swaymsg", "grim", "wtype", "setpriv", "Xwayland"):
            harness.which(tool)
        if os.geteuid() != 0:
            harness.missing("sway runs here as user 65534, which needs root to switch to")
        self.folder = tempfile.mkdtemp(prefix="velmor-sway-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, self.UID, self.UID)
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w") as f:
            # Any part of an output the saver leaves uncovered shows orange.
            f.write(f"xwayland enable\noutput * bg #ff8000 solid_color\n"
                    f"output HEADLESS-1 resolution {self.OUTPUT}\n")
        os.chmod(config, 0o644)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
                    "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                    "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.log = open(os.path.join(self.folder, "sway.log"), "w")
        self.process = subprocess.Popen([*self.as_user(), "sway", "-c", config], env=self.env,
                                        start_new_session=True, stdout=self.log,
                                        stderr=self.log)
        try:
            sockets = harness.wait_for(self._sockets, 20, "sway to start", interval=0.1)
            self.env.update(WAYLAND_DISPLAY=sockets[0],
                            SWAYSOCK=os.path.join(self.runtime, sockets[1]))
            for _ in range(outputs - 1):
                self.run("swaymsg", "create_output")
            display_file = os.path.join(self.runtime, "display")
            self.run("swaymsg", f"exec 'echo $DISPLAY > {display_file}'")
            self.env["DISPLAY"] = harness.wait_for(lambda: read_text(display_file), 20,
                                                   "Xwayland's display")
            harness.wait_for(lambda: "window id" in self.run("xprop", "-root",
                                                             "_NET_SUPPORTING_WM_CHECK",
                                                             check=False), 20,
                             "sway's X window manager", interval=0.1)
        except BaseException:
            self.close()
            raise

    def as_user(self):
        return ["setpriv", f"--reuid={self.UID}", f"--regid={self.UID}", "--clear-groups", "--"]

    def _sockets(self):
        names = os.listdir(self.runtime)
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        return (wayland[0], ipc[0]) if wayland and ipc else None

    def run(self, *args, check=True):
        result = subprocess.run([*self.as_user(), harness.which(args[0]), *args[1:]],
                                env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def outputs(self):
        """sway's outputs as (name, (x, y, width, height)), left to right."""
        found = json.loads(self.run("swaymsg", "-t", "get_outputs", "-r"))
        return sorted(((o["name"], tuple(o["rect"][k] for k in ("x", "y", "width", "height")))
                       for o in found), key=lambda o: o[1])

    def output_shot(self, output, path):
        """A screenshot of one output, taken by grim as the compositor's user."""
        mine = os.path.join(self.runtime, os.path.basename(path))
        self.run("grim", "-o", output, mine)
        shutil.copy(mine, path)
        os.remove(mine)
        return path

    def key(self, name):
        # With a pause before and after: wtype's key was lost now and then without.
        self.run("wtype", "-s", "200", "-k", name, "-s", "200")

    def close(self):
        harness.end_process(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class SwayTwoOutputs(FrontCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = SwayCompositor(outputs=2)
        (cls.first, cls.first_rect), (cls.second, cls.second_rect) = cls.x.outputs()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def folder(self):
        folder = super().folder()
        for where, _, files in os.walk(folder.root):
            for name in [where, *(os.path.join(where, f) for f in files)]:
                os.chown(name, SwayCompositor.UID, SwayCompositor.UID)
        return folder

    def command(self, folder):
        return [*self.x.as_user(), folder.binary, "/s"]

    def shots(self, tag):
        return [self.x.output_shot(name, os.path.join(ARTIFACTS, f"front-sway-{tag}-{i}.png"))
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
        fx, fy, fw, fh = self.first_rect
        self.assertLessEqual(abs(2 * (box[0] - fx) + box[2] - fw), 1)
        self.assertLessEqual(abs(2 * (box[1] - fy) + box[3] - fh), 1)
        # sway draws its own title bar and border around the floating dialog.
        hidden = [*picture_boxes(fw, fh, (5000,)), grown((box[0], box[1] - 30, box[2],
                                                          box[3] + 30), 4)]
        shots = []

        def all_black():
            shots[:] = self.shots("saver")
            first = masked(shots[0], hidden, shots[0] + ".rest.png")
            return (maximum(shots[1], (0, 0, *self.second_rect[2:])) == 0.0 and
                    maximum(first, (0, 0, fw, fh)) == 0.0)
        if not harness.wait_for_quietly(all_black, 5.0, 0.25):
            self.fail(f"an output is not all black under the saver: {shots}")
        self.assertDialogInFront(shots[0], dialog)
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS,
                                                                    "front-picture.png"))
        at_start = harness.crop(shots[0], (PICTURE_START, PICTURE_START, *PICTURE_SIZE),
                                shots[0] + ".pic.png")
        self.assertEqual(harness.differing_pixels(at_start, expected), 0)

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


# ---- GNOME Shell headless with two monitors, under Xwayland ----

class GnomeHeadlessTwoOutputs(FrontCase):
    """gnome-shell as a headless Wayland compositor with two virtual monitors side by side (the
    second smaller), opening in its overview; screenshots through its own D-Bus interface, which
    it offers to any client in unsafe mode."""
    FIRST, SECOND = (1280, 1024), (1024, 768)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cls.shell = GnomeShell(["--headless", "--wayland", "--virtual-monitor",
                                "x".join(map(str, cls.FIRST)), "--virtual-monitor",
                                "x".join(map(str, cls.SECOND)), "--wayland-display",
                                f"velmor-gnome-{os.getpid()}"], env)
        try:
            display = harness.wait_for(cls.shell.xwayland_display, 20, "gnome-shell's Xwayland")
            runtime = cls.shell.runtime
            auth = harness.wait_for(lambda: [n for n in os.listdir(runtime)
                                             if n.startswith(".mutter-Xwaylandauth.")], 20,
                                    "Xwayland's authority file")
            cls.x = XClients(dict(cls.shell.env, DISPLAY=display,
                                  XAUTHORITY=os.path.join(runtime, auth[0])))
            harness.wait_for(lambda: "window id" in cls.x.run(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 20,
                "the shell's X window manager", interval=0.1)
        except BaseException:
            cls.shell.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.shell.close()

    def screenshot(self, path):
        out = self.shell.call("/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot.Screenshot",
                              "false", "false", path)
        self.assertIn("true", out, "gnome-shell took no screenshot")
        return path

    def test_both_monitors_black_over_the_overview(self):
        self.assertIs(self.shell.overview_active(True), True)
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

        def all_black():
            shot = self.screenshot(path)
            rest = masked(shot, hidden, shot + ".rest.png")
            return (maximum(rest, (0, 0, w1, h1)) == 0.0 and maximum(rest, second) == 0.0)
        if not harness.wait_for_quietly(all_black, 6.0, 0.3):
            self.fail(f"a monitor is not all black under the saver: {path}")
        self.assertDialogInFront(path, dialog)
        harness.wait_for(lambda: self.x.run("xdotool", "getwindowfocus").strip() == dialog, 5,
                         "the dialog to have the keys")
        self.assertRunning(process)


# ---- kwin with two outputs, under Xwayland ----

class KwinSession(XClients):
    """kwin_wayland on its virtual backend with two outputs and Xwayland, on a session bus of its
    own. Its binary carries file capabilities this machine's bounding set lacks; a copy (still
    named kwin_wayland) runs without them."""

    def __init__(self):
        for tool in ("kwin_wayland", "dbus-run-session", "spectacle", "xmessage"):
            harness.which(tool)
        self.folder = tempfile.mkdtemp(prefix="velmor-kwin-")
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        kwin = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(harness.which("kwin_wayland"), kwin)
        env_file = os.path.join(self.folder, "session.env")
        session = os.path.join(self.folder, "session.sh")
        with open(session, "w") as f:
            f.write(f"#!/bin/sh\nenv > {env_file}.part && mv {env_file}.part {env_file}\n"
                    "exec sleep 3600\n")
        os.chmod(session, 0o755)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env["XDG_RUNTIME_DIR"] = runtime
        self.log = open(os.path.join(self.folder, "kwin.log"), "w")
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", kwin, "--virtual", "--xwayland", "--width", "1280",
             "--height", "1024", "--output-count", "2", "--no-lockscreen", "--socket",
             f"velmor-kwin-{os.getpid()}", "--exit-with-session", session],
            env=env, start_new_session=True, stdout=self.log, stderr=self.log)
        try:
            harness.wait_for(lambda: os.path.exists(env_file), 30, "kwin's session",
                             interval=0.1)
            with open(env_file) as f:
                given = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            self.env = dict(env, **{k: given[k] for k in
                                    ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                     "XAUTHORITY") if given.get(k)})
        except BaseException:
            self.close()
            raise

    def screenshot(self, path):
        """The whole desktop, both outputs, through kwin's own screenshot interface."""
        subprocess.run([harness.which("spectacle"), "-b", "-n", "-f", "-o", path],
                       env=dict(self.env, QT_QPA_PLATFORM="wayland"), capture_output=True,
                       timeout=30, check=True)
        return path

    def close(self):
        harness.end_process(self.process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class KwinTwoOutputs(FrontCase):
    """kwin already stretches one fullscreen window over both outputs: that stays so."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = KwinSession()

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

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
            return maximum(rest, (0, 0, 2 * width, height)) == 0.0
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
