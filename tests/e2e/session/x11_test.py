"""The installed session entry in X11 sessions on the Xorg dummy server under openbox, with the
package and its short idle time from the velmor_installed fixture (installed.py) and a logind
mock (logind.py). Each class is one way a session can run the entry:

  X11Session          inside the login session, as a session's autostart runs it
  X11Unit             as a systemd user unit runs it (KDE Plasma, GNOME's autostart generator):
                      logind finds no session by its process, XDG_SESSION_ID is set
  X11UnitUserDisplay  the same without XDG_SESSION_ID: the user's graphical session is logind's
  X11NoSession        logind knows no session of the user's at all
  X11Bare...          the same ways in a bare X session (a kiosk): no window manager, no window
                      but the white root, with and without a session bus and a runtime folder

Needs VELMOR_ARTIFACTS."""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import installed  # noqa: E402
import logind  # noqa: E402
import suites  # noqa: E402
from suites import IDLE  # noqa: E402

DESKTOP = (300, 200, 300, 60)  # where the desktop's own window shows, until the saver covers it


class X11Case(suites.SessionCase):
    """The adapter: an X session on the Xorg dummy server; input and keys through XTest."""

    logind = {}  # how the login manager answers (logind.LogindMock's arguments)
    session_id = "c1"  # XDG_SESSION_ID, or None
    watcher = "xss-lock"  # what the entry becomes
    window_manager = True  # openbox; else a bare X session, its root white
    session_bus = False  # a D-Bus session bus of the session's own, in DBUS_SESSION_BUS_ADDRESS
    runtime_dir = False  # an XDG_RUNTIME_DIR of the session's own

    def setUp(self):
        super().setUp()
        harness.which("xss-lock")
        self.work = tempfile.mkdtemp(prefix="velmor-x11-session-")
        self.addCleanup(harness.kill_session, os.path.basename(self.work))
        self.log = os.path.join(self.work, "session.log")
        self.marker = os.path.join(self.work, "marker.txt")
        self.uid = 0
        self.tag = os.path.basename(self.work)
        self.x = harness.XorgServer(window_manager=self.window_manager)
        self.addCleanup(self.x.close)
        self.login = logind.LogindMock(**self.logind)
        self.addCleanup(self.login.close)
        if not self.window_manager:
            # Nothing on the screen but the root, white, which the saver must cover.
            self.x.run("xsetroot", "-solid", "white")
            return
        # Something of the desktop that the saver must cover.
        desktop = subprocess.Popen([harness.which("xmessage"), "-geometry", "+300+200",
                                    "-bg", "white", "DESKTOP " * 8], env=self.x.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x.helpers.append(desktop)
        harness.wait_for(lambda: self.x.visible_ids("--name", "xmessage"), 10, "xmessage")

    def start_entry(self):
        env = dict(self.x.env, XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="openbox",
                   DBUS_SYSTEM_BUS_ADDRESS=self.login.address, VELMOR_TEST_SESSION=self.tag,
                   VELMOR_TEST_MARKER=self.marker)
        for name in ("XDG_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if self.session_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.private_session_bus()
        if self.runtime_dir:
            env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="velmor-runtime-", dir=self.work)
            os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
        if self.session_id:
            env["XDG_SESSION_ID"] = self.session_id
        since = time.monotonic()
        self.x.move_pointer(640, 1000)
        self.entry = subprocess.Popen(
            ["sh", "-c", f"exec {shlex.join(installed.session_command())} "
                         f"2>>{shlex.quote(self.log)}"],
            env=env, start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.processes.append(self.entry)
        # The X server's idle time is the configured one, with X's own blanking off.
        harness.wait_for(lambda: self.watcher in self.x.run(
            "ps", "-o", "comm=", "-p", str(self.entry.pid), check=False), 5,
            f"the session entry to become {self.watcher}")
        settings = self.x.run("xset", "q")
        self.assertRegex(settings, rf"timeout:\s+{IDLE}\s+cycle:\s+{IDLE}")
        self.assertRegex(settings, r"prefer blanking:\s+no\s+allow exposures:\s+no")
        return since

    def private_session_bus(self):
        read, write = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write}"],
                               pass_fds=(write,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        self.addCleanup(harness.end_process, bus)
        with os.fdopen(read) as f:
            return f.readline().strip()

    def session_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def savers(self):
        return [pid for pid, words in harness.session_processes(self.tag)
                if words == [installed.SAVER, "/s"]]

    def leftovers(self):
        return installed.ours(harness.session_processes(self.tag))

    def user_input(self):
        self.moves = getattr(self, "moves", 0) + 1
        moved = time.monotonic()
        self.x.move_pointer(600 + 100 * (self.moves % 2), 700)
        return moved

    def end_with_a_key(self, pid):
        """Clicks the black window, which takes the keys from the dialog, then presses a key;
        again while the saver runs, for a window manager slow to hand over the focus."""
        for _ in range(5):
            self.x.click(640, 900)
            time.sleep(0.2)
            pressed = time.monotonic()
            self.x.key("a")
            if harness.wait_for_quietly(lambda: pid not in self.savers(), 1.0):
                return pressed
        self.fail("a key on the black window did not end the saver")

    def screenshot(self, name):
        return self.x.screenshot(self.artifact(name))

    def wait_for_the_dialog(self):
        _, inside = harness.wait_for(self.x.dialog, 5, "the dialog to be mapped")
        return time.monotonic(), inside

    def pointer_steps(self):
        x, y = (int(v) for v in re.findall(r"[xy]:(\d+)", self.x.xdotool("getmouselocation")))
        for step in (1, 2):
            self.x.move_pointer(x + 3 * step, y + 2 * step)
            time.sleep(0.2)

    def check_only_the_saver_shows(self, shot):
        """The dialog shows, whole; the desktop's window does not; the rest is the saver's black
        with the picture at its starting place."""
        (_, (x, y, w, h)) = harness.wait_for(self.x.dialog, 5, "the dialog")
        dialog = harness.crop(shot, (x, y, w, h), shot + ".dialog.png")
        self.assertIn("SHUTDOWN", harness.ocr(dialog).upper().replace(" ", ""))
        covered = harness.crop(shot, DESKTOP, shot + ".desktop.png")
        self.assertEqual(harness.non_black_box(covered)[2:], (0, 0))
        subprocess.run([harness.which("convert"), shot, "-fill", "black", "-draw",
                        f"rectangle {x - 40},{y - 40} {x + w + 40},{y + h + 40}", "-draw",
                        "rectangle 16,16 211,75", shot + ".rest.png"], check=True)
        self.assertEqual(harness.non_black_box(shot + ".rest.png")[2:], (0, 0))

    def end_session(self):
        """The X server goes, as at a logout."""
        self.x.process.terminate()
        self.x.process.wait(10)


class LockRequest:
    """A lock request (logind's Lock, as from `loginctl lock-session`) starts the saver at once,
    long before the idle time."""

    def test_lock_request_starts_the_saver_at_once(self):
        self.start_entry()
        harness.wait_for(self.login.watched, 5, "xss-lock to listen to the session's signals")
        self.user_input()
        locked_at = time.monotonic()
        self.login.lock()
        _, shown_at = self.wait_for_new_saver(within=2)
        self.assertLess(shown_at - locked_at, 1.0)
        self.assertNotIn("velmor-session:", self.session_log())


class X11Session(X11Case, suites.OnIdle, suites.HeldBackByInput, suites.SeenOnTheScreen,
                 LockRequest):
    def test_no_start_before_a_suspend_and_none_while_the_user_works(self):
        self.start_entry()
        # A suspend while the user is at work starts nothing; idle afterwards, the saver comes
        # a whole idle time after the last move.
        self.login.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", "b", True)
        until = time.monotonic() + IDLE + 1.0
        while time.monotonic() < until:
            last_move = self.user_input()
            time.sleep(0.25)
        self.assertEqual(self.savers(), [])
        self.login.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", "b", False)
        _, shown_at = self.wait_for_new_saver()
        self.assertAtIdleTime(shown_at, last_move, "idle after the suspend")


class X11Unit(X11Case, suites.EveryIdlePeriod, suites.SeenOnTheScreen, LockRequest):
    logind = {"by_pid": False, "display": False}  # only XDG_SESSION_ID names it


class X11UnitUserDisplay(X11Case, suites.EveryIdlePeriod, LockRequest):
    logind = {"by_pid": False}
    session_id = None


class X11NoSession(X11Case, suites.EveryIdlePeriod, suites.SeenOnTheScreen):
    logind = {"session": False}
    session_id = None
    watcher = "velmor-x11-idle"

    def test_says_in_the_session_log_what_it_cannot_do(self):
        self.start_entry()
        log = self.session_log().splitlines()
        self.assertEqual(len(log), 1, log)
        self.assertRegex(log[0], r"^velmor-session: no login session for xss-lock: .*; Velmor "
                                 r"starts on idle, but cannot answer lock requests")


class X11BareSession(X11Case, suites.OnIdle, suites.SeenOnTheScreen, LockRequest):
    """The saver started by xss-lock the moment the X server's own screen saver turns on, with
    nothing else on the screen that the server would stack: the way that hid the countdown."""

    window_manager = False


class X11BareSessionWithBus(X11BareSession):
    session_bus = True
    runtime_dir = True


class X11BareUnit(X11Case, suites.EveryIdlePeriod, suites.SeenOnTheScreen):
    logind = {"by_pid": False, "display": False}
    window_manager = False


class X11BareNoSession(X11Case, suites.SeenOnTheScreen):
    logind = {"session": False}
    session_id = None
    watcher = "velmor-x11-idle"
    window_manager = False


if __name__ == "__main__":
    unittest.main(verbosity=2)
