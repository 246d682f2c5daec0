"""The real Linux Velmor.scr on a private Xvfb, driven with XTest (xdotool) and looked at with
window queries and screenshots. Needs VELMOR_LINUX_SAVER (the binary), VELMOR_SIM and
VELMOR_ARTIFACTS (where screenshots are kept)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())
PICTURE = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "picture1.gif")
TITLE = "Webclient Closing....."
TOLERANCE = 0.4  # seconds, for a loaded 2-core machine
# Writes when it ran, then every descriptor it was started with, to check what leaked into it.
FAKE_BATCH = """#!/bin/sh
echo "started $(date +%s.%N)" >> marker.txt
ls -l /proc/$$/fd >> marker.txt
"""




class LinuxCase(harness.SaverTestCase):
    window_manager = False
    dpi = 96
    screen = harness.SCREEN

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.x = harness.XServer(size=cls.screen, window_manager=cls.window_manager, dpi=cls.dpi)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def folder(self, batch=FAKE_BATCH, name="Velmor T\u00e9st \u5c4f"):
        folder = harness.SaverFolder(SAVER, name=name, batch=batch)
        self.addCleanup(shutil.rmtree, folder.root, True)
        return folder

    def start(self, folder, *args):
        self.stderr = open(os.path.join(folder.root, "stderr.txt"), "w+")
        self.addCleanup(self.stderr.close)
        process = subprocess.Popen([folder.binary, *args], env=self.x.env, cwd=folder.root,
                                   start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.processes.append(process)
        return process

    def mapped_ids(self):
        root = re.search(r"Window id: (0x[0-9a-f]+)", self.x.run("xwininfo", "-root"))
        ids = self.x.run("xdotool", "search", "--onlyvisible", "--name", "", check=False).split()
        return [wid for wid in ids if int(wid) != int(root.group(1), 16)]

    def visible(self):
        """Every mapped top-level window: {'id', 'name', 'x', 'y', 'w', 'h'}."""
        ids = self.mapped_ids()
        found = []
        for wid in ids:
            info = self.x.run("xwininfo", "-id", wid, check=False)
            numbers = {k: int(v) for k, v in re.findall(
                r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
            name = re.search(r'xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))', info)
            if numbers:
                found.append({"id": wid, "name": name.group(1) if name and name.group(1) else "",
                              "x": numbers["Absolute upper-left X"],
                              "y": numbers["Absolute upper-left Y"],
                              "w": numbers["Width"], "h": numbers["Height"]})
        return found

    def dialog(self):
        return next((w for w in self.visible() if w["name"] == TITLE), None)

    def wait_dialog(self, timeout=10):
        dialog = harness.wait_for(self.dialog, timeout, "the dialog to show", interval=0.01)
        return time.time(), dialog

    def wait_dialog_gone(self, timeout=5):
        harness.wait_for(lambda: self.dialog() is None, timeout, "the dialog to go",
                         interval=0.01)
        return time.time()

    def focused(self):
        return self.x.run("xdotool", "getwindowfocus", check=False).strip()

    def started_lines(self, folder):
        return [line for line in folder.marker_lines() if line.startswith("started")]



class Arguments(LinuxCase):
    def test_every_request_but_run_ends_at_once_with_no_window(self):
        folder = self.folder()
        for args in ([], ["/c"], ["/c:1234"], ["/p", "1234"], ["/s", "x"], ["/sx"], ["/P"]):
            with self.subTest(args=args):
                process = self.start(folder, *args)
                seen = []
                while process.poll() is None:
                    seen += self.mapped_ids()
                self.assertEqual(process.wait(5), 0)
                self.assertEqual(seen, [])
        self.assertEqual(folder.marker_lines(), [])


class FullRun(LinuxCase):
    def test_countdown_launch_picture_and_pointer_exit(self):
        folder = self.folder()
        process = self.start(folder, "/S")
        shown_at, dialog = self.wait_dialog()

        saver = next(w for w in self.visible() if w["name"] == "")
        self.assertEqual((saver["x"], saver["y"], saver["w"], saver["h"]), (0, 0, 1280, 1024))
        self.assertEqual((dialog["w"], dialog["h"]), (202, 99))
        self.assertLessEqual(abs(2 * dialog["x"] + dialog["w"] - 1280), 1)
        self.assertLessEqual(abs(2 * dialog["y"] + dialog["h"] - 1024), 1)
        harness.wait_for(lambda: self.focused() == dialog["id"], 5, "the dialog to have the keys")

        # A look at the label every second, half-way through it; read once the run is over.
        label = (dialog["x"] + 10, dialog["y"] + 18, 181, 36)  # inside the label's edges
        shots = []
        for second in range(11):
            time.sleep(max(0.0, shown_at + second + 0.5 - time.time()))
            path = os.path.join(folder.root, f"label{second}.png")
            self.x.run("import", "-window", "root", "-crop", "{2}x{3}+{0}+{1}".format(*label), path)
            shots.append(path)
            if second == 2:
                shot = self.x.screenshot(os.path.join(ARTIFACTS, "linux-saver-with-dialog.png"))
                expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS, "picture.png"))
                at_start = harness.crop(shot, (16, 16, 196, 60), shot + ".pic.png")
                self.assertEqual(harness.differing_pixels(at_start, expected), 0)
            if second in (3, 6, 9):  # the pointer wanders while the dialog is up: nothing happens
                for x, y in ((100, 900), (1200, 100), (101, 901)):
                    self.x.move_pointer(x, y)
        self.assertRunning(process)

        gone_at = self.wait_dialog_gone(5)
        harness.wait_for(lambda: self.started_lines(folder), 5, "the launch")
        launched_at = float(self.started_lines(folder)[0].split()[1])
        # The picture has jumped twice, to where the simulated run of the same forms puts it.
        # Looked at before the slow reading below, well before the third jump at 15 s, and once
        # the saver has repainted what the dialog covered (the picture is partly behind it).
        time.sleep(max(0.0, shown_at + 12.0 - time.time()))
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "linux-saver-after-launch.png"))
        self.assertLess(time.time() - shown_at, 14.5)
        self.assertAlmostEqual(gone_at - shown_at, 11.0, delta=TOLERANCE)
        self.assertAlmostEqual(launched_at - shown_at, 11.0, delta=TOLERANCE)

        read = [re.sub(r"\s+", "", harness.ocr(path, single_line=True)) for path in shots]
        self.assertEqual(read, ["10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "Shutting..."])
        left, top = harness.simulated_picture_position(1280, 1024, 10000)
        moved = harness.crop(shot, (left, top, 196, 60), shot + ".pic.png")
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS, "picture.png"))
        self.assertEqual(harness.differing_pixels(moved, expected), 0)

        # Started once, with nothing of the saver's but standard input, output and error.
        time.sleep(1.0)
        self.assertEqual(len(self.started_lines(folder)), 1)
        descriptors = [line.split(" -> ") for line in folder.marker_lines() if " -> " in line]
        self.assertGreaterEqual(len(descriptors), 3)
        for fd, target in descriptors:
            self.assertFalse(re.match(r"(socket|pipe|anon_inode):", target), fd + " " + target)
        zombies = subprocess.run(["ps", "-o", "stat=", "--ppid", str(process.pid)],
                                 capture_output=True, text=True).stdout.split()
        self.assertNotIn("Z", "".join(zombies))

        x, y, w, h = harness.non_black_box(shot)
        self.assertTrue(left <= x and x + w <= left + 196 and top <= y and y + h <= top + 60)

        self.wiggle(process)
        self.assertEnds(process)


class StopAndKeys(LinuxCase):
    def test_enter_stops_the_shutdown_and_a_key_then_ends(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        harness.wait_for(lambda: self.focused() == dialog["id"], 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        time.sleep(max(0.0, shown_at + 12.5 - time.time()))
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.x.key("a")
        self.assertEnds(process)

    def test_space_stops_too(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        harness.wait_for(lambda: self.focused() == dialog["id"], 5, "the dialog to have the keys")
        self.x.key("space")
        self.wait_dialog_gone()
        self.assertRunning(process)
        self.x.key("shift")  # a modifier alone ends it too
        self.assertEnds(process)

    def test_click_stops_then_the_pointer_ends(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        self.x.click(dialog["x"] + 8 + 92, dialog["y"] + 56 + 16)
        self.wait_dialog_gone()
        self.assertRunning(process)
        self.wiggle(process, dialog["x"] + 100, dialog["y"] + 72)
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])

    def test_a_key_on_the_saver_window_ends_even_mid_countdown(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        self.x.click(50, 900)  # brings the saver window over the dialog and gives it the keys
        saver = next(w for w in self.visible() if w["name"] == "")
        harness.wait_for(lambda: self.focused() == saver["id"], 5, "the saver to have the keys")
        self.assertRunning(process)
        self.x.key("x")
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])


class CloseBox(LinuxCase):
    window_manager = True

    def test_close_box_discards_the_countdown_and_leaves_the_key_exit(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        self.x.run("wmctrl", "-i", "-c", dialog["id"])
        self.wait_dialog_gone()
        time.sleep(max(0.0, shown_at + 12.5 - time.time()))
        self.wander()
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.x.key("space")
        self.assertEnds(process)


class HighDpi(LinuxCase):
    dpi = 144

    def test_sizes_follow_the_screen_dpi(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        self.assertEqual((dialog["w"], dialog["h"]), (303, 148))
        time.sleep(0.5)
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "linux-saver-144dpi.png"))
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS, "picture.png"))
        at_start = harness.crop(shot, (24, 24, 196, 60), shot + ".pic.png")
        self.assertEqual(harness.differing_pixels(at_start, expected), 0)
        harness.wait_for(lambda: self.focused() == dialog["id"], 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        self.wiggle(process, 10, 1000)  # one pixel is 10 twips here: exactly the threshold
        self.assertEnds(process)


class Faults(LinuxCase):
    def check_reported(self, folder, reason):
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        time.sleep(max(0.0, shown_at + 11.8 - time.time()))
        self.assertRunning(process)
        shot = self.x.screenshot(os.path.join(ARTIFACTS, f"linux-fault-{reason[:12]}.png"))
        strip = harness.crop(shot, (0, 1024 - 60, 1280, 60), shot + ".strip.png")
        self.assertIn("Could not start", harness.ocr(strip, light_on_dark=True))
        self.stderr.seek(0)
        message = self.stderr.read()
        self.assertIn("Could not start " + os.path.join(folder.path, "velmor.bat"), message)
        self.assertIn(reason, message)
        self.wiggle(process)
        self.assertEnds(process)

    def test_a_folder_with_quotes_and_shell_characters_launches(self):
        folder = self.folder(name="Vel & \"mor\" 'x' 100% !bang $HOME ;ls")
        process = self.start(folder, "/s")
        harness.wait_for(lambda: self.started_lines(folder), 20, "the launch")
        self.assertEqual(len(self.started_lines(folder)), 1)
        self.assertRunning(process)
        self.wiggle(process)
        self.assertEnds(process)

    def test_missing(self):
        self.check_reported(self.folder(batch=None), "No such file")

    def test_not_executable(self):
        folder = self.folder()
        os.chmod(os.path.join(folder.path, "velmor.bat"), 0o644)
        self.check_reported(folder, "not executable")

    def test_no_interpreter_line(self):
        self.check_reported(self.folder(batch="echo started >> marker.txt\n"), "#!")

    def test_a_folder_of_that_name(self):
        folder = self.folder(batch=None)
        os.mkdir(os.path.join(folder.path, "velmor.bat"))
        self.check_reported(folder, "folder")


class BigScreen(LinuxCase):
    screen = (4000, 2000)  # 60000 twips wide: past what 16 bits hold

    def test_the_pointer_rule_is_exact_at_the_far_right(self):
        folder = self.folder()
        process = self.start(folder, "/s")
        _, dialog = self.wait_dialog()
        saver = next(w for w in self.visible() if w["name"] == "")
        self.assertEqual((saver["w"], saver["h"]), (4000, 2000))
        self.x.move_pointer(3999, 1999)  # ignored while the dialog is up
        harness.wait_for(lambda: self.focused() == dialog["id"], 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        time.sleep(0.3)
        self.assertRunning(process)
        self.wiggle(process, 3998, 1999)  # one pixel at 59970 twips
        self.assertEnds(process)


class TwiceAtOnce(LinuxCase):
    def test_two_savers_each_behave_on_their_own(self):
        folder = self.folder()
        first = self.start(folder, "/s")
        second = self.start(folder, "/s")
        harness.wait_for(lambda: len([w for w in self.visible() if w["name"] == TITLE]) == 2, 10,
                         "both dialogs to show")
        harness.wait_for(lambda: len(self.started_lines(folder)) == 2, 20, "both launches")
        time.sleep(1.0)
        self.assertEqual(len(self.started_lines(folder)), 2)
        self.assertRunning(first)
        self.assertRunning(second)
        # Only the saver in front sees the pointer; once it is gone, the other one does.
        for x in (600, 610, 620, 630):
            if first.poll() is not None and second.poll() is not None:
                break
            self.wiggle(first if first.poll() is None else second, x, 700)
            time.sleep(0.5)
        self.assertEnds(first)
        self.assertEnds(second)


class Valgrind(LinuxCase):
    def test_no_leak_in_half_a_minute_ended_by_a_key(self):
        valgrind = harness.which("valgrind")
        folder = self.folder()
        log = os.path.join(folder.root, "valgrind.txt")
        process = subprocess.Popen(
            [valgrind, "--leak-check=full", f"--log-file={log}", folder.binary, "/s"],
            env=self.x.env, cwd=folder.root, start_new_session=True, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        started = time.time()
        self.wait_dialog(timeout=30)
        time.sleep(max(0.0, started + 30 - time.time()))
        self.assertRunning(process)
        self.assertEqual(len(self.started_lines(folder)), 1)
        self.x.key("a")
        self.assertEnds(process, within=30)
        with open(log) as f:
            report = f.read()
        shutil.copy(log, os.path.join(ARTIFACTS, "linux-valgrind.txt"))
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
