"""The installed session entry in Wayland sessions, the saver under Xwayland, with the package and
its short idle time from the velmor_installed fixture (installed.py):

  Sway         headless sway as nobody, the entry started as sway's children start (swaymsg
               exec); input through wtype counts as the user's
  SwayConfigD  sway with Debian's `include /etc/sway/config.d/*`, which starts the entry from the
               package's own config.d entry
  Kwin         kwin with a virtual output, which starts the entry itself once Xwayland is up;
               no injected input counts as the user's there

Needs VELMOR_ARTIFACTS."""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import compositors  # noqa: E402
import harness  # noqa: E402
import installed  # noqa: E402
import suites  # noqa: E402

PICTURE = "rectangle 16,16 211,75"  # the picture's starting place, painted out of a screenshot


def monotonic_of(wall):
    """A moment of the wall clock (as `date +%s.%N` gives it) on the monotonic clock."""
    return wall - (time.time() - time.monotonic())


class WaylandCase(suites.SessionCase):
    """What the compositors' adapters share: the saver's processes, the screen, the end."""

    def savers(self):
        return [pid for pid, words in self.session.session_processes()
                if words == [installed.SAVER, "/s"]]

    def leftovers(self):
        return installed.ours(self.session.session_processes())

    def end_session(self):
        self.session.stop()

    @property
    def marker(self):
        return self.session.marker

    def screenshot(self, name):
        return self.session.screenshot(self.artifact(name))

    def check_only_the_saver_shows(self, shot):
        """Black everywhere but the picture's starting place and the dialog, which is whole."""
        rest = shot + ".rest.png"
        subprocess.run([harness.which("convert"), shot, "-fill", "black", "-draw", PICTURE, rest],
                       check=True)
        box = harness.non_black_box(rest)
        self.assertLess(box[2], 260, f"more than the dialog shows: {box}")
        self.assertLess(box[3], 180, f"more than the dialog shows: {box}")
        dialog = harness.crop(shot, box, shot + ".dialog.png")
        self.assertIn("SHUTDOWN", harness.ocr(dialog).upper().replace(" ", ""))

    def wait_for_the_dialog(self):
        _, inside = harness.wait_for(self.session.dialog, 10, "the dialog to be mapped")
        return time.monotonic(), inside

    def pointer_steps(self):
        """Xwayland's pointer moved through XTest: the headless compositors have no pointer
        device of their own."""
        for step in (1, 2):
            self.session.run("xdotool", "mousemove", str(640 + 3 * step), str(512 + 2 * step))
            time.sleep(0.2)

    def session_line(self):
        """The autostart entry's command, its standard error going to the session's log."""
        return f"exec {shlex.join(installed.session_command())} 2>>{shlex.quote(self.log)}"


class SwayCase(WaylandCase):
    """sway headless as nobody: swayidle on org_kde_kwin_idle, wtype's keys as the user's. A
    second idle client of the test's own notes when the compositor saw activity: proof that an
    input counted, whatever the saver did with it."""

    uid = compositors.NOBODY
    config = ""

    def setUp(self):
        super().setUp()
        harness.which("wtype")
        harness.which("grim")
        self.session = compositors.Sway(config=self.config)
        self.addCleanup(self.session.close)
        self.log = self.session.path("session.log")
        self.activity = self.session.path("activity.txt")
        note = f"echo $(date +%s.%N) {{}} >> {shlex.quote(self.activity)}"
        self.observer = subprocess.Popen(
            [*self.session.as_user(), "swayidle", "-C", "/dev/null", "timeout", "1",
             note.format("idle"), "resume", note.format("resume")],
            env=self.session.env, start_new_session=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(harness.end_process, self.observer)

    def resumed_after(self, moment):
        """When the compositor saw activity after a monotonic moment, on the monotonic clock."""
        try:
            with open(self.activity) as f:
                return [monotonic_of(float(t)) for t, what in map(str.split, f)
                        if what == "resume" and monotonic_of(float(t)) > moment]
        except FileNotFoundError:
            return []

    def user_input(self):
        """A key on an empty workspace: input that the compositor counts and the saver never
        sees, as when the user moves the mouse during the countdown."""
        self.session.run("swaymsg", "workspace", "9")
        sent = time.monotonic()
        self.session.key("Escape")
        self.session.run("swaymsg", "workspace", "1")
        return harness.wait_for(lambda: self.resumed_after(sent), 5, "the input to count")[0]

    def end_with_a_key(self, pid):
        """Gives the black window the keys (the dialog has them while it shows, and sway has no
        pointer here to click with), then presses a key; again while the saver runs, for a
        saver that was still bringing its dialog to the front."""
        for _ in range(5):
            self.session.run("swaymsg", f"[con_id={self.black_window()}] focus")
            pressed = time.monotonic()
            self.session.key("Escape")
            if harness.wait_for_quietly(lambda: pid not in self.savers(), 1.0):
                return harness.wait_for(lambda: self.resumed_after(pressed), 5,
                                        "the key to count")[0]
        self.fail("a key on the black window did not end the saver")

    def black_window(self):
        """sway's id of the saver's black window, once the dialog shows in front of it."""
        def windows(node):
            yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from windows(child)

        def ours():
            tree = json.loads(self.session.run("swaymsg", "-t", "get_tree", "-r"))
            found = {node.get("name") == harness.TITLE: node["id"] for node in windows(tree)
                     if (node.get("window_properties") or {}).get("class") == "Velmor"}
            return found if len(found) == 2 else None
        return harness.wait_for(ours, 10, "the saver's two windows")[False]


class Sway(SwayCase, suites.OnIdle, suites.HeldBackByInput, suites.EveryIdlePeriod,
           suites.SeenOnTheScreen):
    def start_entry(self):
        # The user's own swayidle configuration, which is no business of Velmor's swayidle.
        self.users_own = self.session.path("users-own-swayidle-ran")
        config = self.session.path(".config/swayidle/config")
        os.makedirs(os.path.dirname(config))
        with open(config, "w") as f:
            f.write(f"timeout 1 'touch {shlex.quote(self.users_own)}'\n")
        since = time.monotonic()
        self.session.exec(self.session_line())
        return since

    def check_the_session_end_leaves_nothing_of_ours(self):
        self.assertFalse(os.path.exists(self.users_own), "the user's swayidle events ran in ours")
        super().check_the_session_end_leaves_nothing_of_ours()


def debian_sway_include():
    """The line of Debian's /etc/sway/config that takes in the packages' entries."""
    with open("/etc/sway/config") as f:
        lines = re.findall(r"^include /etc/sway/config\.d/\*$", f.read(), re.M)
    return lines[0] + "\n" if lines else ""


class SwayConfigD(SwayCase, suites.OnIdle, suites.EveryIdlePeriod):
    """sway reads the package's entry at its start, through Debian's include line; the entry's
    standard error is sway's own log."""

    config = debian_sway_include()

    def setUp(self):
        self.assertEqual(self.config, "include /etc/sway/config.d/*\n",
                         "Debian's /etc/sway/config takes in no config.d entries")
        super().setUp()
        self.log = self.session.log.name

    def start_entry(self):
        """sway started the entry already; the idle time counts from swayidle's start."""
        harness.wait_for(lambda: any(words[:1] == ["swayidle"] and "VELMOR_SAVER_LOCK" in words[-1]
                                     for _, words in self.session.session_processes()),
                         10, "the config.d entry to become swayidle", interval=0.01)
        return time.monotonic()


class Kwin(WaylandCase, suites.OnIdle, suites.SeenOnTheScreen):
    """kwin with a virtual output: swayidle on ext-idle-notify-v1."""

    uid = 0

    def setUp(self):
        super().setUp()
        harness.which("spectacle")
        self.folder = tempfile.mkdtemp(prefix="velmor-kwin-log-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.log = os.path.join(self.folder, "session.log")
        # kwin starts the session entry itself, once Xwayland is up, as a Plasma session would.
        self.session = compositors.Kwin(self.session_line())
        self.addCleanup(self.session.close)

    def start_entry(self):
        offered = self.session.run(os.path.join(installed.LIBRARY, "velmor-wayland-globals"))
        self.assertIn("ext_idle_notifier_v1", offered.split())
        return monotonic_of(self.session.session_started)


if __name__ == "__main__":
    unittest.main(verbosity=2)
