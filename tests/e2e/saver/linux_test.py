"""The real Linux Velmor.scr on a private Xvfb, driven with XTest (xdotool) and looked at with
window queries and screenshots: the suites of suites.py, and those only Linux has. Needs
VELMOR_LINUX_SAVER (the binary), VELMOR_SIM and VELMOR_ARTIFACTS (where screenshots are kept)."""

import os
import re
import ctypes
import hashlib
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
sys.path.append(os.path.join(os.path.dirname(HERE), "desktops"))  # the X probe
import harness  # noqa: E402
import suites  # noqa: E402
import xclients  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
# Says it ran, then lists every descriptor it was started with, to check what leaked into it.
FAKE_BATCH = """#!/bin/sh
echo started >> marker.txt
ls -l /proc/$$/fd > descriptors.txt
"""


class PixelWatch:
    """Grabs a rectangle of the screen every 20 ms on a thread of its own, straight from the X
    server, and keeps the moments its pixels changed: when the saver painted something new there."""

    def __init__(self, display, box):
        self.x11, self.connection = harness.open_display(display)
        self.box = box
        self.changes = []  # monotonic times
        self.began = None  # once the first grab is in: the changes after it are all seen
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _grab(self):
        x, y, w, h = self.box
        image = self.x11.XGetImage(self.connection, self.x11.XDefaultRootWindow(self.connection),
                                   x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        # XImage: width, height, xoffset, format (ints), then data; bytes_per_line at 44.
        data = ctypes.c_void_p.from_address(image + 16).value
        bytes_per_line = ctypes.c_int.from_address(image + 44).value
        digest = hashlib.sha1(ctypes.string_at(data, bytes_per_line * h)).digest()
        self.x11.XDestroyImage(image)
        return digest

    def _watch(self):
        last = self._grab()
        self.began = time.monotonic()
        while not self._stop.wait(0.02):
            now = self._grab()
            if now != last:
                self.changes.append(time.monotonic())
                last = now

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self.x11.XCloseDisplay(self.connection)


class LinuxCase(harness.SaverTestCase):
    """The adapter suites.py asks for: the Linux saver, its windows found with xdotool and
    xwininfo, its record read from its standard error."""

    window_manager = False
    dpi = 96
    screen = harness.SCREEN
    depth = 24
    missing_reason = "No such file or directory"

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XServer(size=cls.screen, window_manager=cls.window_manager, dpi=cls.dpi,
                                depth=cls.depth)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def make_folder(self, batch=FAKE_BATCH, name="Velmor T\u00e9st \u5c4f"):
        return self.saver_folder(SAVER, batch, name=name)

    def start(self, folder, *args):
        # From another folder: the saver finds velmor.bat by its own place.
        return self.launch([folder.binary, *args], self.x.env, folder.root)

    def mapped_windows(self):
        return self.x.visible_ids()

    def saver_id(self):
        dialogs = [wid for wid, _ in self.x.dialogs()]
        return next(w for w in self.x.visible_ids("--class", "velmor") if w not in dialogs)

    def saver_box(self):
        return self.x.geometry(self.saver_id())[0]

    def wait_dialog(self, timeout=10):
        wid, box = harness.wait_for(self.x.dialog, timeout, "the dialog to show", interval=0.01)
        return time.monotonic(), {"id": wid, "inside": box, "outside": self.x.frame(wid)}

    def dialog_count(self):
        return len(self.x.dialogs())

    def wait_dialog_gone(self, discarded=False, timeout=5):
        # Whether the dialog shows is all X tells here: hidden and discarded alike.
        harness.wait_for(lambda: self.x.dialog() is None, timeout, "the dialog to go",
                         interval=0.01)
        return time.monotonic()

    def dialog_has_keys(self, dialog):
        return self.keys_go_to(dialog["id"])

    def saver_has_keys(self):
        return self.keys_go_to(self.saver_id())

    def keys_go_to(self, wid):
        """No window manager manages the saver's windows: it holds the keyboard with a grab and
        hands each key to the one of them on top, leaving the X focus where it was."""
        if not getattr(self, "_probe", None):
            self._probe = xclients.Display(self.x.env)
            self.addCleanup(self._probe.close)
            self.addCleanup(setattr, self, "_probe", None)
        probe = self._probe
        stack, _ = probe.children()
        ours = [probe.top_level(int(w)) for w in self.x.visible_ids("--class", "velmor")]
        top = max((w for w in ours if w in stack), key=stack.index, default=None)
        return top == probe.top_level(int(wid)) and probe.keyboard_grabbed()

    def stop_button(self, dialog):
        x, y, _, _ = dialog["inside"]
        return x + 8 + 92, y + 56 + 16  # the button lies at 8, 56 inside, 185 by 33

    def close_dialog(self, dialog):
        # Its own close box, at the right of the title bar the saver draws (3 pixels of border,
        # a caption 16 high, the box 14 by 12 two pixels in).
        x, y, w, _ = dialog["outside"]
        self.x.click(x + w - 3 - 2 - 7, y + 3 + 2 + 6)

    def close_saver(self):
        # No window manager manages the black window: its close is Alt+F4 on it, a key.
        self.x.click(50, 900)
        harness.wait_for(self.saver_has_keys, 5, "the saver window to have the keys")
        self.x.key("alt+F4")

    def look_at_label(self, dialog, name):
        x, y, _, _ = dialog["inside"]
        path = self.artifact(f"{name}.png")
        self.x.run("import", "-window", "root", "-crop", f"181x36+{x + 10}+{y + 18}", path)
        return path  # inside the label's edges

    def read_label(self, path):
        return re.sub(r"\s+", "", harness.ocr(path, single_line=True))

    def events(self, process):
        return [(int(m[1]), m[2]) for m in re.finditer(r"^velmor: event (\d+): (.*)$",
                                                       self.errors_of(process), re.M)]

    def event(self, number, text):
        return (number, text)

    def reported_path(self, path):
        return path

    def check_first_look(self, dialog):
        # With no window manager here the saver keeps its windows itself: the dialog has the
        # program's class and shows the button's caption where it should.
        props = self.x.run("xprop", "-id", dialog["id"], "WM_CLASS")
        self.assertIn('WM_CLASS(STRING) = "velmor", "Velmor"', props)
        x, y, _, _ = dialog["inside"]
        shot = self.x.screenshot(self.artifact("first-look.png"))
        # Inside the button's edges and its focus box, which confuse the reader.
        button = harness.crop(shot, (x + 14, y + 62, 173, 21), shot + ".button.png")
        self.assertRegex(harness.ocr(button, single_line=True), r"STOP\s*SHUTDOWN")
        # The countdown's label is watched from here on, for check_label_timeline.
        self.label_watch = PixelWatch(self.x.env["DISPLAY"], (x + 10, y + 18, 181, 36))
        self.addCleanup(self.label_watch.stop)

    def check_label_timeline(self, shown_at, hidden_at):
        # The label changed once a second, on the second, from 1 s to 10 s ("Shutting..."); then
        # the dialog went at 11 s, which the watch may see before the suite does.
        # A watch that a loaded machine started late saw only the changes after its first grab.
        began = self.label_watch.began - shown_at
        self.assertLess(began, 5.0, "the label's watch began too late to judge its changes")
        changes = [t - shown_at for t in self.label_watch.changes if t <= hidden_at]
        first = next(s for s in range(1, 11) if s + harness.TOLERANCE > began)
        late = first - harness.TOLERANCE < began
        if changes and late and changes[0] > first + harness.TOLERANCE:
            first += 1  # that second's change came before the first grab
        self.assertIn(len(changes), (11 - first, 12 - first), (began, changes))
        for second, at in enumerate(changes, first):
            self.assertAlmostEqual(at, second, delta=harness.TOLERANCE, msg=(began, changes))

    def pause(self, process):
        os.kill(process.pid, signal.SIGSTOP)

    def resume(self, process):
        os.kill(process.pid, signal.SIGCONT)

    def check_launched(self, process, folder):
        # Nothing of the saver's but standard input, output and error went into the batch file,
        # and the saver leaves no zombie of it.
        with open(os.path.join(folder.path, "descriptors.txt")) as f:
            descriptors = [line.split(" -> ") for line in f.read().splitlines() if " -> " in line]
        self.assertGreaterEqual(len(descriptors), 3)
        for fd, target in descriptors:
            self.assertFalse(re.match(r"(socket|pipe|anon_inode):", target), fd + " " + target)
        zombies = subprocess.run(["ps", "-o", "stat=", "--ppid", str(process.pid)],
                                 capture_output=True, text=True).stdout.split()
        self.assertNotIn("Z", "".join(zombies))


class Arguments(suites.Arguments, LinuxCase):
    pass


class FullRun(suites.FullRun, LinuxCase):
    pass


class StopAndKeys(suites.StopAndKeys, LinuxCase):
    # An input method would take a dead key or the compose key for itself: the saver has none.
    keys_on_the_saver = (*suites.StopAndKeys.keys_on_the_saver, "dead_acute", "Multi_key")


class CloseBox(suites.CloseBox, LinuxCase):
    pass


class HoldUp(suites.HoldUp, LinuxCase):
    pass


class HighDpi(suites.HighDpi, LinuxCase):
    pass


class Faults(suites.Faults, LinuxCase):
    def test_a_folder_with_quotes_and_shell_characters_launches(self):
        folder = self.make_folder(name="Vel & \"mor\" 'x' 100% !bang $HOME ;ls")
        process = self.start(folder, "/s")
        started = [self.event(1, "Started " + folder.batch)]
        harness.wait_for(lambda: self.events(process) == started, 20, "the launch's record")
        self.assertEqual(folder.marker_lines(), ["started"])
        self.assertRunning(process)
        self.wiggle(process)
        self.assertEnds(process)

    def test_not_executable(self):
        folder = self.make_folder()
        os.chmod(folder.batch, 0o644)
        self.check_reported(folder, ".*not executable.*")

    def test_no_interpreter_line(self):
        self.check_reported(self.make_folder(batch="echo started >> marker.txt\n"), ".*#!.*")


class DesktopDpi(LinuxCase):
    dpi = 144  # the screen's own, from its size in millimetres

    def test_the_desktops_xft_dpi_wins_and_one_of_no_dots_is_none(self):
        folder = self.make_folder()
        for xft, inside in (("120", (252, 124)), ("0.3", (303, 148))):
            with self.subTest(xft=xft):
                subprocess.run(
                    [harness.which("xrdb"), "-merge"], input=f"Xft.dpi: {xft}\n", text=True,
                    env=self.x.env, check=True, timeout=30)
                process = self.start(folder, "/s")
                _, dialog = self.wait_dialog()
                self.assertEqual(dialog["inside"][2:], inside)
                harness.end_process(process)


class DesktopColours(LinuxCase):
    def column(self, dialog, name, dx, rows):
        """The colours down one column of the dialog's inside, from its top, as hex RGB."""
        x, y, _, _ = dialog["inside"]
        shot = self.x.screenshot(self.artifact(f"{name}.png"))
        text = subprocess.run([harness.which("convert"), shot, "-crop", f"1x{rows}+{x + dx}+{y}",
                               "+repage", "txt:-"], capture_output=True, text=True,
                              check=True).stdout
        return re.findall(r"#([0-9A-F]{6})", text)

    def test_the_x_resources_background_is_the_dialogs_and_fltks_grey_without_one(self):
        # The dialog's face above the time's frame, and the frame's dark line: with no resource
        # the grey ramp FLTK makes from #c0c0c0 (whose dark step is #535353, where FLTK's built-in
        # ramp has #555555); with one, the face in its colour and the ramp made from it.
        folder = self.make_folder()
        for resources, face, line in (("", "C0C0C0", "535353"),
                                      ("*background: #d8c8b0\n", "D8C8B0", "85623B")):
            with self.subTest(resources=resources):
                subprocess.run([harness.which("xrdb"), "-load", "-"], input=resources,
                               text=True, env=self.x.env, check=True, timeout=30)
                process = self.start(folder, "/s")
                try:
                    _, dialog = self.wait_dialog()
                    time.sleep(0.3)  # its first paint
                    seen = self.column(dialog, f"colours-{face}", 100, 16)
                finally:
                    harness.end_process(process)
                self.assertEqual(seen[2], face, seen)
                self.assertEqual(min(seen, key=lambda c: sum(bytes.fromhex(c))), line, seen)


class BigScreen(LinuxCase):
    screen = (4000, 2000)  # 60000 twips wide: past what 16 bits hold

    def test_the_pointer_rule_is_exact_at_the_far_right(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        self.assertEqual(self.saver_box()[2:], (4000, 2000))
        self.x.move_pointer(3999, 1999)  # ignored while the dialog is up
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        time.sleep(0.3)  # a pause that checks nothing happens: the stop did not end the saver
        self.assertRunning(process)
        self.wiggle(process, 3998, 1999)  # one pixel at 59970 twips
        self.assertEnds(process)


class ModeLowered(LinuxCase):
    """A real Xorg server (the dummy driver), one monitor at 1920x1080, its mode lowered to
    1024x768 under the dialog, which then no longer lies whole on the screen."""

    full, lowered = (1920, 1080), (1024, 768)

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XorgServer(size=cls.full)

    def test_the_dialog_comes_back_whole_and_centred_and_its_button_works(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        x, y, w, h = dialog["outside"]
        self.assertLessEqual(abs(2 * x + w - self.full[0]), 1)
        self.assertGreater(x + w, self.lowered[0], "the dialog would fit the lowered mode anyway")
        mode = "{}x{}".format
        self.addCleanup(self.x.run, "xrandr", "--output", "DUMMY0", "--mode", mode(*self.full))
        self.x.run("xrandr", "--output", "DUMMY0", "--mode", mode(*self.lowered))
        width, height = self.lowered

        def centred():
            fx, fy, fw, fh = self.x.frame(dialog["id"])
            return abs(2 * fx + fw - width) <= 1 and abs(2 * fy + fh - height) <= 1
        if not harness.wait_for_quietly(centred, 2.0):
            self.fail(f"the dialog stands at {self.x.frame(dialog['id'])} on {self.lowered}")
        # What the user sees: the whole of the title with the close box at its right end, and
        # the whole of the button's caption, on a screen of the new size.
        shot = self.x.screenshot(self.artifact("lowered.png"))
        self.assertEqual(harness.image_size(shot), self.lowered)
        fx, fy, fw, _ = self.x.frame(dialog["id"])
        ix, iy, _, _ = self.x.geometry(dialog["id"])[0]
        title = harness.crop(shot, (fx, fy, fw, iy - fy), shot + ".title.png")
        self.assertRegex(harness.read_title(title), r"Webclient\s*Closing")
        self.assertLessEqual(fx + fw, width)
        button = harness.crop(shot, (ix + 14, iy + 62, 173, 21), shot + ".button.png")
        self.assertRegex(harness.ocr(button, single_line=True), r"STOP\s*SHUTDOWN!")
        self.x.key("Return")
        self.wait_dialog_gone()
        self.assertRunning(process)
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])


class EightBitScreen(LinuxCase):
    """256 colours: every text of the dialog as readable as at 24 bits."""

    depth = 8

    def test_every_text_of_the_dialog_reads(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        time.sleep(0.3)  # painted
        shot = self.x.screenshot(self.artifact("dialog.png"))
        fx, fy, fw, _ = dialog["outside"]
        x, y, _, _ = dialog["inside"]
        texts = {
            "title": (harness.read_title(harness.crop(shot, (fx, fy, fw, y - fy),
                                                      shot + ".title.png")),
                      r"Webclient\s*Closing"),
            "frame": (harness.ocr(harness.crop(shot, (x + 4, y, 110, 17), shot + ".frame.png"),
                                  single_line=True), r"TIME\s*LEFT"),
            "count": (self.read_label(harness.crop(shot, (x + 10, y + 18, 181, 36),
                                                   shot + ".count.png")), r"^(10|9|8)$"),
            "button": (harness.ocr(harness.crop(shot, (x + 14, y + 62, 173, 21),
                                                shot + ".button.png"), single_line=True),
                       r"STOP\s*SHUTDOWN!"),
        }
        for name, (text, expected) in texts.items():
            self.assertRegex(text, expected, f"the {name} in {shot}")
        self.x.key("a")  # the dialog has the keys: no end
        self.x.key("Return")
        self.wait_dialog_gone()
        self.x.key("a")
        self.assertEnds(process)


class TwiceAtOnce(suites.TwiceAtOnce, LinuxCase):
    pass


class FirstFrame(LinuxCase):
    """The black of the first frame is a window of its own, under the forms' windows until the
    saver's window is painted, and then gone."""

    window_manager = True

    def test_no_window_but_the_saver_and_the_dialog_is_left_showing(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        time.sleep(0.5)
        # What covers the screen is the saver window itself; the rest of the saver's windows
        # (those of its X client: the same resource id base) are the dialog and its frame.
        saver = int(self.saver_id())
        full = [int(wid, 0) for wid in self.x.visible_ids()
                if self.x.geometry(wid)[0] == (0, 0, *self.screen)]
        self.assertEqual(full, [saver])
        client = saver & ~0x1FFFFF
        mine = {int(wid, 0) for wid in self.x.visible_ids() if int(wid, 0) & ~0x1FFFFF == client}
        dialog_windows = {int(dialog["id"], 0), int(self.x.top_level(dialog["id"]), 0)}
        self.assertEqual(mine - dialog_windows, {saver})
        harness.end_process(process)


class Valgrind(LinuxCase):
    def test_no_leak_in_half_a_minute_ended_by_a_key(self):
        valgrind = harness.which("valgrind")
        folder = self.make_folder()
        log = os.path.join(folder.root, "valgrind.txt")
        started = time.monotonic()
        process = self.launch([valgrind, "--leak-check=full", f"--log-file={log}", folder.binary,
                               "/s"], self.x.env, folder.root)
        self.wait_dialog(timeout=30)
        suites.until(started + 30)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        self.x.key("a")
        self.assertEnds(process, within=30)
        with open(log) as f:
            report = f.read()
        shutil.copy(log, self.artifact("valgrind.txt"))
        # What is lost must have been allocated by the libraries (fontconfig under FLTK's font
        # matching, X), never directly by the saver's own code.
        records = re.split(r"==\d+== \n", report)
        lost = [r for r in records if "are definitely lost" in r or "are possibly lost" in r]
        for record in lost:
            callers = re.findall(r"by 0x[0-9A-F]+: .*\(in (.*)\)", record)
            self.assertTrue(callers and ".so" in os.path.basename(callers[0]), record)
        self.assertIn("LEAK SUMMARY", report)


if __name__ == "__main__":
    unittest.main(verbosity=2)
