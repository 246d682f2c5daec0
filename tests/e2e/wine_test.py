"""The real Velmor.scr under Wine on a private Xvfb, driven with XTest and read from outside by
velmor-inspect.exe. Needs VELMOR_WIN_BUILD (the Windows build folder), VELMOR_WINEPREFIX (a prefix
made by the setup test) and VELMOR_ARTIFACTS (where screenshots are kept)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BUILD = os.environ.get("VELMOR_WIN_BUILD", "")
PREFIX = os.environ.get("VELMOR_WINEPREFIX", "")
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())
PICTURE = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "picture1.gif")
SAVER = os.path.join(BUILD, "Velmor.scr")
# It runs in its own folder. (Wine's cmd mangles %~dp0 when the folder's name holds a %.)
FAKE_BATCH = "@echo off\r\necho started >> marker.txt\r\n"
TITLE = "Webclient Closing....."
TOLERANCE = 0.4  # seconds, for a loaded 2-core machine
# Wine's event log is a stub that prints each ReportEventW call (its type and id on the advapi
# channel, its strings on the eventlog channel) on standard error.
EVENT_DEBUG = "-all,+eventlog,fixme+advapi"
EVENT_TYPES = {1: "error", 2: "warning", 4: "information"}
STOPPED_TEXT = "STOP SHUTDOWN! was pressed; velmor.bat will not be started"


def wine_env(xserver):
    return dict(xserver.env, WINEPREFIX=PREFIX, WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=")


def make_prefix():
    """Makes the Wine prefix the suite runs in (a setup step of its own)."""
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    if not os.path.exists(os.path.join(PREFIX, "system.reg")):
        subprocess.run([harness.which("wineboot"), "-i"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's own desktop manages the windows, as Windows does. Without it, on a bare X
        # server, Wine's X driver stalls for 2 s whenever a window is hidden, waiting for a
        # window manager to withdraw it; under a real one, its stacking rules are not Windows'.
        for key, value, data in ((r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                                 (r"HKCU\Software\Wine\Explorer\Desktops", "Default",
                                  f"{harness.SCREEN[0]}x{harness.SCREEN[1]}")):
            subprocess.run([harness.which("wine"), "reg", "add", key, "/v", value, "/d", data,
                            "/f"], env=env, check=True, timeout=120, capture_output=True)
        subprocess.run([harness.which("wineserver"), "-w"], env=env, timeout=120)


def wine_string(quoted):
    """The text of a string as Wine's debug output quotes it: L"C:\\dir\00fc"."""
    escapes = {"n": "\n", "r": "\r", "t": "\t"}
    return re.sub(r"\\([0-9a-f]{4}|.)", lambda m: chr(int(m[1], 16)) if len(m[1]) == 4
                  else escapes.get(m[1], m[1]), quoted[2:-1])


def parse_events(text):
    """The events written, as (id, type, text), from a saver's standard error."""
    events = []
    for line in text.splitlines():
        call = re.search(r"fixme:advapi:ReportEventW \(\w+,0x([0-9a-f]{4}),0x[0-9a-f]{4},"
                         r"0x([0-9a-f]{8}),", line)
        if call:
            events.append([int(call[2], 16), EVENT_TYPES.get(int(call[1], 16), call[1]), None])
            continue
        string = re.search(r":eventlog:ReportEventW (L\".*\")$", line)
        if string and events and events[-1][2] is None:
            events[-1][2] = wine_string(string[1])
    return [tuple(e) for e in events]


def windows_path(path):
    """How Wine names a file of the Linux file system (through its drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse_state(text):
    """velmor-inspect's lines as {'screen': (w, h, dpi), 'windows': [{..., 'children': []}]}."""
    state = {"screen": None, "windows": []}
    for line in text.splitlines():
        if line.startswith("screen "):
            w, h, _, dpi = line.split()[1:5]
            state["screen"] = (int(w), int(h), int(dpi))
            continue
        kind = line.split(" ", 1)[0]
        if kind not in ("window", "child"):
            continue
        fields = dict(re.findall(r'(\w+)=("[^"]*"|\S+)', line))
        item = {k: v.strip('"') for k, v in fields.items()}
        for key in ("rect", "client", "closebox"):
            if key in item:
                item[key] = tuple(int(n) for n in item[key].split(","))
        if kind == "window":
            item["children"] = []
            state["windows"].append(item)
        elif state["windows"]:
            state["windows"][-1]["children"].append(item)
    return state


def dialog_of(state):
    return next((w for w in state["windows"] if w.get("title") == TITLE), None)


def dialog_shown(state):
    """True or False once the dialog exists, None before it is made or after it is gone."""
    d = dialog_of(state)
    return None if d is None else d["visible"] == "1"


def saver_of(state):
    return next((w for w in state["windows"] if w.get("title") == ""), None)




class Watch:
    """velmor-inspect --watch: every change of the saver's windows, stamped on arrival."""

    def __init__(self, env, milliseconds):
        self.states = []  # (monotonic time, state)
        self.process = subprocess.Popen(
            [harness.which("wine"), os.path.join(BUILD, "velmor-inspect.exe"), "--watch",
             str(milliseconds)], env=env, stdout=subprocess.PIPE, text=True,
            start_new_session=True)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        harness.wait_for(lambda: self.states, 30, "the inspector to start")

    def _read(self):
        block = []
        for line in self.process.stdout:
            if line.startswith("at "):
                block = []
            elif line.strip() == "end":
                self.states.append((time.monotonic(), parse_state("".join(block))))
            else:
                block.append(line)

    def first(self, predicate):
        return next(((t, s) for t, s in list(self.states) if predicate(s)), (None, None))

    def stop(self):
        harness.end_process(self.process)
        self._thread.join(5)
        self.process.stdout.close()


class WineCase(harness.SaverTestCase):
    window_manager = False

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Windows build at {SAVER}")
        cls.x = harness.XServer(window_manager=cls.window_manager)
        cls.env = wine_env(cls.x)

    @classmethod
    def tearDownClass(cls):
        # Ends this prefix's wineserver and everything still running in it: all ours.
        subprocess.run([harness.which("wineserver"), "-k"], env=cls.env, timeout=60)
        cls.x.close()

    def start(self, folder, *args, cwd=None, binary=None):
        """Starts the saver; its standard error keeps what it wrote to the event log."""
        errors = tempfile.TemporaryFile(mode="w+", prefix="velmor-stderr-")
        self.addCleanup(errors.close)
        process = subprocess.Popen([harness.which("wine"), binary or folder.binary, *args],
                                   env=dict(self.env, WINEDEBUG=EVENT_DEBUG),
                                   cwd=cwd or folder.path, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        process.errors = errors
        self.processes.append(process)
        return process

    def events(self, process):
        process.errors.seek(0)
        return parse_events(process.errors.read())

    def inspect(self):
        out = subprocess.run([harness.which("wine"), os.path.join(BUILD, "velmor-inspect.exe")],
                             env=self.env, capture_output=True, text=True, timeout=60).stdout
        return parse_state(out)

    def watch(self, milliseconds):
        watch = Watch(self.env, milliseconds)
        self.addCleanup(watch.stop)
        return watch

    def wait_dialog(self, watch, timeout=30):
        harness.wait_for(lambda: watch.first(dialog_shown)[0],
                         timeout, "the dialog to show")
        return watch.first(dialog_shown)

    def folder(self, **kwargs):
        folder = harness.SaverFolder(SAVER, batch=kwargs.pop("batch", FAKE_BATCH), **kwargs)
        self.addCleanup(shutil.rmtree, folder.path if "parent" in kwargs else folder.root, True)
        return folder


class Arguments(WineCase):
    def test_every_request_but_run_ends_at_once_with_no_window(self):
        folder = self.folder()
        for args in ([], ["/c"], ["/c:1234"], ["/p", "1234"], ["/s", "x"], ["/sx"], ["/P"]):
            with self.subTest(args=args):
                process = self.start(folder, *args)
                seen = []
                while process.poll() is None:
                    # Any mapped X window of the saver's process, whatever its title.
                    seen += self.x.run("xdotool", "search", "--onlyvisible", "--classname",
                                       "velmor.scr", check=False).split()
                    time.sleep(0.02)
                self.assertEqual(process.returncode, 0)
                self.assertEqual(seen, [])
                self.assertEqual(self.events(process), [])
        self.assertEqual(folder.marker_lines(), [])


class FullRun(WineCase):
    """One /S run from start to the launch and on to the pointer exit."""

    def test_countdown_launch_picture_and_pointer_exit(self):
        folder = self.folder()
        marker = harness.MarkerWatch(folder)
        self.addCleanup(marker.stop)
        watch = self.watch(16000)
        process = self.start(folder, "/S")
        shown_at, first = self.wait_dialog(watch)

        # The screen the saver sees is the X server's, at 96 DPI.
        self.assertEqual(first["screen"], (1280, 1024, 96))
        saver = saver_of(first)
        self.assertEqual(saver["rect"], (0, 0, 1280, 1024))
        self.assertEqual((saver["visible"], saver["caption"], saver["toolwindow"]), ("1", "0", "1"))

        # The dialog: a fixed tool window with a close box only, centred, neither owned nor on top.
        dialog = dialog_of(first)
        left, top, right, bottom = dialog["client"]
        self.assertEqual((right - left, bottom - top), (202, 99))
        wl, wt, wr, wb = dialog["rect"]
        self.assertLessEqual(abs((wl + wr) - 1280), 1)
        self.assertLessEqual(abs((wt + wb) - 1024), 1)
        for flag, value in (("toolwindow", "1"), ("topmost", "0"), ("owner", "0"),
                            ("caption", "1"), ("sysmenu", "1"), ("sizable", "0"),
                            ("minbox", "0"), ("maxbox", "0"), ("active", "1")):
            self.assertEqual(dialog[flag], value, flag)
        children = {c["text"]: c for c in dialog["children"]}
        self.assertEqual(set(children), {"TIME LEFT: ", "10", "STOP SHUTDOWN!"})

        def inside(child):
            x0, y0, x1, y1 = child["rect"]
            return (x0 - left, y0 - top, x1 - x0, y1 - y0)

        self.assertEqual(inside(children["TIME LEFT: "]), (0, 0, 201, 97))
        self.assertEqual(inside(children["10"]), (8, 16, 185, 41))
        self.assertEqual(inside(children["STOP SHUTDOWN!"]), (8, 56, 185, 33))
        self.assertEqual([c["text"] for c in dialog["children"] if c["tabstop"] == "1"],
                         ["STOP SHUTDOWN!"])
        self.assertEqual(children["STOP SHUTDOWN!"]["focus"], "1")

        # The picture sits at 240, 240 twips for the first five seconds.
        time.sleep(max(0.0, shown_at + 2.0 - time.monotonic()))
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "wine-saver-with-dialog.png"))
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS, "picture.png"))
        at_start = harness.crop(shot, (16, 16, 196, 60), os.path.join(ARTIFACTS, "wine-pic0.png"))
        self.assertEqual(harness.differing_pixels(at_start, expected), 0)

        # The pointer wanders over the saver while the dialog is up: nothing happens.
        for x, y in ((100, 900), (1200, 100), (300, 300), (1000, 800), (101, 901)):
            self.x.move_pointer(x, y)
            time.sleep(0.1)
        self.assertRunning(process)

        harness.wait_for(lambda: marker.first_seen, 20, "the launch")
        time.sleep(1.0)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        batch = windows_path(os.path.join(folder.path, "velmor.bat"))
        self.assertEqual(self.events(process), [(1, "information", f"Started {batch}")])

        # Each second shows one less, "Shutting..." at 10 s, gone at 11 s.
        def label(state):
            d = dialog_of(state)
            if not d or d["visible"] != "1":
                return None
            return next(c["text"] for c in d["children"] if c["class"] == "Static")

        seen = {}
        for t, state in list(watch.states):
            text = label(state)
            if text is not None and text not in seen:
                seen[text] = t - shown_at
        expected_texts = ["10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "Shutting..."]
        hidden_at, _ = watch.first(lambda s: dialog_shown(s) is False)
        # The launch tick sets "-1" and hides the dialog in one handler, before any painting; a
        # reader from outside can catch the text between the two, a user cannot see it.
        if "-1" in seen:
            self.assertLess(hidden_at - shown_at - seen.pop("-1"), 0.2)
        self.assertEqual(list(seen), expected_texts)
        for second, text in enumerate(expected_texts):
            self.assertAlmostEqual(seen[text], second, delta=TOLERANCE, msg=text)
        self.assertAlmostEqual(hidden_at - shown_at, 11.0, delta=TOLERANCE)
        self.assertGreater(marker.first_seen - shown_at, 11.0 - TOLERANCE)

        # The picture has jumped twice, to where the simulated run of the same forms puts it.
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "wine-saver-after-launch.png"))
        left, top = harness.simulated_picture_position(1280, 1024, 10000)
        self.assertTrue(0 <= left <= 1280 - 196 and 0 <= top <= 1024 - 60)
        moved = harness.crop(shot, (left, top, 196, 60), os.path.join(ARTIFACTS, "wine-pic2.png"))
        self.assertEqual(harness.differing_pixels(moved, expected), 0)
        # Nothing else is left on the screen: the dialog is gone.
        x, y, w, h = harness.non_black_box(shot)
        self.assertTrue(left <= x and x + w <= left + 196 and top <= y and y + h <= top + 60)

        # Now the pointer ends it: one pixel is 15 twips.
        self.wiggle(process, 640, 512)
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        self.assertEqual(len(self.events(process)), 1)


class StopAndKeys(WineCase):
    def test_enter_stops_the_shutdown_and_a_key_then_ends(self):
        folder = self.folder()
        watch = self.watch(15000)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog(watch)
        time.sleep(1.0)
        self.x.key("Return")
        harness.wait_for(lambda: watch.first(lambda s: dialog_shown(s) is False)[0], 5,
                         "the dialog to hide")
        # Past the launch time nothing started: the stop button stops the shutdown.
        time.sleep(max(0.0, shown_at + 12.5 - time.monotonic()))
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [(2, "information", STOPPED_TEXT)])
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [(2, "information", STOPPED_TEXT)])

    def test_click_stops_then_the_pointer_ends(self):
        folder = self.folder()
        watch = self.watch(8000)
        process = self.start(folder, "/s")
        _, state = self.wait_dialog(watch)
        button = next(c for c in dialog_of(state)["children"] if c["text"] == "STOP SHUTDOWN!")
        x0, y0, x1, y1 = button["rect"]
        self.x.click((x0 + x1) // 2, (y0 + y1) // 2)
        harness.wait_for(lambda: watch.first(lambda s: dialog_shown(s) is False)[0], 5,
                         "the dialog to hide")
        self.assertRunning(process)
        self.wiggle(process, (x0 + x1) // 2 + 1, (y0 + y1) // 2)
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [(2, "information", STOPPED_TEXT)])

    def test_a_key_on_the_saver_window_ends_even_mid_countdown(self):
        folder = self.folder()
        watch = self.watch(8000)
        process = self.start(folder, "/s")
        self.wait_dialog(watch)
        self.x.click(50, 900)  # brings the saver window over the dialog
        harness.wait_for(lambda: watch.first(lambda s: (saver_of(s) or {}).get("active") == "1")[0], 5,
                         "the saver window to become active")
        self.assertRunning(process)
        self.x.key("shift")
        self.assertEnds(process)
        self.assertEqual(folder.marker_lines(), [])
        self.assertEqual(self.events(process), [])  # a key exit leaves nothing in the log


class CloseBox(WineCase):
    def test_close_box_discards_the_countdown_and_leaves_the_key_exit(self):
        folder = self.folder()
        watch = self.watch(15000)
        process = self.start(folder, "/s")
        shown_at, state = self.wait_dialog(watch)
        x0, y0, x1, y1 = dialog_of(state)["closebox"]
        self.assertLess(x0, x1)
        self.x.click((x0 + x1) // 2, (y0 + y1) // 2)
        harness.wait_for(lambda: watch.first(lambda s: dialog_of(s) is None)[0], 5,
                         "the dialog to be discarded")
        time.sleep(max(0.0, shown_at + 12.5 - time.monotonic()))
        self.wander()
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.x.key("space")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [])


class HighDpi(WineCase):
    def setUp(self):
        super().setUp()
        self.set_dpi(144)
        self.addCleanup(self.set_dpi, 96)

    def set_dpi(self, dpi):
        subprocess.run([harness.which("wine"), "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                        "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env,
                       capture_output=True, timeout=60, check=True)

    def test_sizes_follow_the_screen_dpi(self):
        folder = self.folder()
        watch = self.watch(8000)
        process = self.start(folder, "/s")
        _, state = self.wait_dialog(watch)
        self.assertEqual(state["screen"][2], 144)
        left, top, right, bottom = dialog_of(state)["client"]
        self.assertEqual((right - left, bottom - top), (303, 148))
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "wine-saver-144dpi.png"))
        expected = harness.picture_over_black(PICTURE, os.path.join(ARTIFACTS, "picture.png"))
        at_start = harness.crop(shot, (24, 24, 196, 60), os.path.join(ARTIFACTS, "wine-pic144.png"))
        self.assertEqual(harness.differing_pixels(at_start, expected), 0)
        self.x.key("Return")
        self.wiggle(process, 10, 1000)  # one pixel is 10 twips here: exactly the threshold
        self.assertEnds(process)


class Faults(WineCase):
    def test_a_missing_batch_file_is_reported_on_screen_and_the_saver_keeps_running(self):
        folder = self.folder(batch=None)
        watch = self.watch(14000)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog(watch)
        time.sleep(max(0.0, shown_at + 12.0 - time.monotonic()))
        self.assertRunning(process)
        shot = self.x.screenshot(os.path.join(ARTIFACTS, "wine-missing-batch.png"))
        strip = harness.crop(shot, (0, 1024 - 60, 1280, 60), shot + ".strip.png")
        text = harness.ocr(strip, light_on_dark=True)
        self.assertIn("Could not start", text)
        self.assertRegex(text, r"velmor.?bat")
        # The admin reads the same words in the log, as an error.
        [(event, kind, message)] = self.events(process)
        self.assertEqual((event, kind), (3, "error"))
        batch = windows_path(os.path.join(folder.path, "velmor.bat"))
        self.assertRegex(message, "^" + re.escape(f"Could not start {batch}: ") + r"\S.*$")
        self.x.key("Escape")
        self.assertEnds(process)

    def check_notice(self, folder, name):
        process = self.start(folder, "/s")
        watch = self.watch(14000)
        shown_at, _ = self.wait_dialog(watch)
        time.sleep(max(0.0, shown_at + 12.0 - time.monotonic()))
        self.assertRunning(process)
        shot = self.x.screenshot(os.path.join(ARTIFACTS, f"wine-{name}.png"))
        strip = harness.crop(shot, (0, 1024 - 60, 1280, 60), shot + ".strip.png")
        text = harness.ocr(strip, light_on_dark=True)
        self.assertIn("Could not start", text)
        self.wiggle(process)
        self.assertEnds(process)
        return text, self.events(process)

    def test_a_folder_named_like_the_batch_file_is_reported(self):
        folder = self.folder(batch=None)
        os.mkdir(os.path.join(folder.path, "velmor.bat"))
        text, events = self.check_notice(folder, "batch-is-a-folder")
        self.assertIn("folder", text)
        batch = windows_path(os.path.join(folder.path, "velmor.bat"))
        self.assertEqual(events, [(3, "error", f"Could not start {batch}: it is a folder, not a "
                                               "batch file")])

    def test_a_folder_past_260_characters_runs_or_says_why(self):
        base = tempfile.mkdtemp(prefix="velmor-long-")
        self.addCleanup(shutil.rmtree, base, True)
        name = os.path.join(*(["a-rather-long-folder-name-for-testing"] * 8))
        folder = self.folder(parent=base, name=name)
        self.assertGreater(len(folder.path), 260)
        process = self.start(folder, "/s")
        watch = self.watch(14000)
        shown_at, _ = self.wait_dialog(watch)
        time.sleep(max(0.0, shown_at + 12.5 - time.monotonic()))
        self.assertRunning(process)
        if not folder.marker_lines():
            shot = self.x.screenshot(os.path.join(ARTIFACTS, "wine-long-folder.png"))
            strip = harness.crop(shot, (0, 1024 - 60, 1280, 60), shot + ".strip.png")
            self.assertIn("too long", harness.ocr(strip, light_on_dark=True))
        self.wiggle(process)
        self.assertEnds(process)

    def test_planted_programs_never_run_and_odd_folder_names_work(self):
        drive_c = os.path.join(PREFIX, "drive_c")
        name = "Vel & mor ^ 100% (x86) \u00dcn\u00ef \u5c4f"
        folder = self.folder(parent=os.path.join(drive_c, "Program Files"), name=name)
        planted = os.path.join(BUILD, "velmor-planted.exe")
        places = [os.path.join(folder.path, "cmd.exe"), os.path.join(drive_c, "cmd.exe"),
                  os.path.join(drive_c, "Program.exe"),
                  os.path.join(drive_c, "Program Files", "Vel.exe")]
        for place in places:
            shutil.copy2(planted, place)
            self.addCleanup(os.remove, place)
        marker = harness.MarkerWatch(folder)
        self.addCleanup(marker.stop)
        process = self.start(folder, "/s", cwd=drive_c)
        harness.wait_for(lambda: marker.first_seen, 30, "the launch")
        time.sleep(1.5)
        self.assertEqual(folder.marker_lines(), ["started"])
        for place in places:
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(place), "PLANTED-RAN")),
                             place)
        self.assertRunning(process)
        # The started batch file's minimized window is the active one now, so the pointer ends it.
        self.wiggle(process)
        self.assertEnds(process)


class TwiceAtOnce(WineCase):
    def test_two_savers_each_behave_on_their_own(self):
        # Two folders: two batch files writing one file at once would trip over each other.
        folder, other = self.folder(), self.folder()
        first = self.start(folder, "/s")
        second = self.start(other, "/s")
        watch = self.watch(16000)
        harness.wait_for(
            lambda: watch.states and len([w for w in watch.states[-1][1]["windows"]
                                          if w.get("title") == TITLE]) == 2, 20,
            "both dialogs")
        harness.wait_for(lambda: folder.marker_lines() and other.marker_lines(), 30,
                         "both launches")
        time.sleep(1.0)
        self.assertEqual(folder.marker_lines() + other.marker_lines(), ["started", "started"])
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


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--make-prefix":
        make_prefix()
        sys.exit(0)
    unittest.main(verbosity=2)
