"""The real Velmor.scr under Wine on a private Xvfb, driven with XTest and read from outside by
velmor-inspect.exe: the suites of suites.py, and what only Windows has. Needs VELMOR_WIN_BUILD (the Windows build folder), VELMOR_WINEPREFIX (a prefix
made by the setup test) and VELMOR_ARTIFACTS (where screenshots are kept)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import suites  # noqa: E402

BUILD = os.environ.get("VELMOR_WIN_BUILD", "")
PREFIX = os.environ.get("VELMOR_WINEPREFIX", "")
SAVER = os.path.join(BUILD, "Velmor.scr")
# The same saver with the tests' switches (a window refused, no timer, a slow event log); never
# shipped.
TEST_SAVER = os.path.join(BUILD, "Velmor-test.scr")
WINE = {"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# It runs in its own folder. (Wine's cmd mangles %~dp0 when the folder's name holds a %.)
FAKE_BATCH = "@echo off\r\necho started >> marker.txt\r\n"
# Wine's event log is a stub that prints each ReportEventW call (its type and id on the advapi
# channel, its strings on the eventlog channel) on standard error.
EVENT_DEBUG = "-all,+eventlog,fixme+advapi"
EVENT_TYPES = {1: "error", 2: "warning", 4: "information"}
# started, stopped, the start failed, a window could not be made
TYPE_OF_EVENT = {1: "information", 2: "information", 3: "error", 4: "error"}
WATCH_MS = 300000  # longer than any test; each test ends its inspector
WINE_STARTS = 3  # how many times a suite starts Wine before it gives up


def make_prefix():
    """Makes the Wine prefix the suite runs in (a setup step of its own)."""
    env = dict(os.environ, **WINE)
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


def start_wine(env, log):
    """Makes sure the prefix's wineserver runs, kept until `wineserver -k` ends it (Wine's own
    services then stay up between tests), and reads the screen once through it. Wine's start on a
    loaded machine now and then crashes a process of Wine's own (an unhandled page fault, before
    any program of ours has run), after which what starts may wait for ever: such a start is
    ended and made again. The processes Wine starts write to `log`."""
    reason = None
    for attempt in range(1, WINE_STARTS + 1):
        # Exits with 2 when the server already runs, which is as good.
        subprocess.run([harness.which("wineserver"), "-p"], env=env, timeout=60)
        begun = log.seek(0, os.SEEK_END)
        # Files, not pipes: Wine's services hold what they were given open as long as they run.
        with tempfile.TemporaryFile(mode="w+") as out:
            try:
                code = subprocess.run([harness.which("wine"),
                                       os.path.join(BUILD, "velmor-inspect.exe")], env=env,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=log,
                                      timeout=60).returncode
                out.seek(0)
                first = out.readline()
                log.seek(begun)
                crash = re.search(r"^wine: (Unhandled|Unimplemented) .*$", log.read(), re.M)
                if crash:
                    reason = crash[0]
                elif code != 0 or not first.startswith("screen "):
                    reason = f"the inspector exited with {code}, printing {first.strip()!r}"
                else:
                    return
            except subprocess.TimeoutExpired:
                reason = "the inspector printed nothing in 60 s"
        sys.stderr.write(f"Wine's start {attempt} of {WINE_STARTS} failed ({reason}); "
                         "ending it\n")
        subprocess.run([harness.which("wineserver"), "-k"], env=env, timeout=60)
    raise AssertionError(f"Wine did not start in {WINE_STARTS} tries: {reason}")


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
    return next((w for w in state["windows"] if w.get("title") == harness.TITLE), None)


def dialog_shown(state):
    """True or False once the dialog exists, None before it is made or after it is gone."""
    d = dialog_of(state)
    return None if d is None else d["visible"] == "1"


def saver_of(state):
    return next((w for w in state["windows"] if w.get("title") == ""), None)


def box(rect):
    """A rectangle of velmor-inspect's (left, top, right, bottom) as (x, y, w, h)."""
    left, top, right, bottom = rect
    return left, top, right - left, bottom - top


def middle(rect):
    left, top, right, bottom = rect
    return (left + right) // 2, (top + bottom) // 2


def label_of(state):
    """The count-down label's text while the dialog shows, else None."""
    d = dialog_of(state)
    if not d or d["visible"] != "1":
        return None
    return next(c["text"] for c in d["children"] if c["class"] == "Static")


class Watch(harness.OutputWatch):
    """velmor-inspect --watch: every change of the saver's windows, stamped on arrival."""

    def __init__(self, env, milliseconds):
        self.states = []  # (monotonic time, state)
        self._block = []
        super().__init__([harness.which("wine"), os.path.join(BUILD, "velmor-inspect.exe"),
                          "--watch", str(milliseconds)], env)
        harness.wait_for(lambda: self.states, 30, "the inspector to start")

    def take(self, line):
        if line.startswith("at "):
            self._block = []
        elif line.strip() == "end":
            self.states.append((time.monotonic(), parse_state("".join(self._block))))
        else:
            self._block.append(line)

    def first(self, predicate, after=0.0):
        """The first state since `after` (a monotonic time) for which the predicate holds."""
        return next(((t, s) for t, s in list(self.states) if t >= after and predicate(s)),
                    (None, None))

    def now(self):
        if self.process.poll() is not None:
            raise AssertionError("the inspector stopped watching")
        return self.states[-1][1]


class WineCase(harness.SaverTestCase):
    """The adapter suites.py asks for: the Windows saver under Wine (its own desktop manages the
    windows), its windows read by velmor-inspect, its record from Wine's event log stub."""

    dpi = 96
    missing_reason = r"\S.*"

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Windows build at {SAVER}")
        cls.x = harness.XServer()
        cls.env = dict(cls.x.env, **WINE)
        # Opened to append: Wine's processes share it and write at its end whatever it is read.
        fd, path = tempfile.mkstemp(prefix="velmor-wine-")
        os.close(fd)
        cls.wine_log = open(path, "a+", encoding="utf-8", errors="replace")
        os.unlink(path)
        start_wine(cls.env, cls.wine_log)

    @classmethod
    def tearDownClass(cls):
        # Ends this prefix's wineserver and everything still running in it: all ours.
        subprocess.run([harness.which("wineserver"), "-k"], env=cls.env, timeout=60)
        cls.wine_log.seek(0)
        sys.stderr.write(cls.wine_log.read())
        cls.wine_log.close()
        cls.x.close()

    def setUp(self):
        super().setUp()
        self.watch = None
        if self.dpi != 96:
            self.set_dpi(self.dpi)
            self.addCleanup(self.set_dpi, 96)

    def set_dpi(self, dpi):
        self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                  "REG_DWORD", "/d", str(dpi), "/f")

    def wine(self, *args):
        return subprocess.run([harness.which("wine"), *args], env=self.env, capture_output=True,
                              text=True, timeout=60, check=True).stdout

    def make_folder(self, batch=FAKE_BATCH, test_build=False, **kwargs):
        """A folder with the shipped saver, or with `test_build` the test build under the shipped
        one's name."""
        folder = self.saver_folder(SAVER, batch, **kwargs)
        if test_build:
            if not os.path.exists(TEST_SAVER):
                harness.missing(f"no test build at {TEST_SAVER}")
            shutil.copy2(TEST_SAVER, folder.binary)
        return folder

    def start(self, folder, *args, cwd=None, env=None):
        """Starts the saver, the inspector first; its standard error keeps what it wrote to the
        event log. `env` adds to its environment."""
        if not self.watch:
            start_wine(self.env, self.wine_log)
            self.watch = Watch(self.env, WATCH_MS)
            self.addCleanup(self.watch.stop)
        self.started_at = time.monotonic()
        return self.launch([harness.which("wine"), folder.binary, *args],
                           dict(self.env, WINEDEBUG=EVENT_DEBUG, **(env or {})), cwd or folder.path)

    def mapped_windows(self):
        # Any mapped X window of the saver's process, whatever its title.
        return self.x.search("--onlyvisible", "--classname", "velmor.scr")

    def saver_box(self):
        return box(saver_of(self.watch.now())["rect"])

    def wait_dialog(self, timeout=30):
        harness.wait_for(lambda: self.watch.first(dialog_shown, self.started_at)[0], timeout,
                         "the dialog to show")
        self.shown_at, state = self.watch.first(dialog_shown, self.started_at)
        # The screen the saver sees is the X server's, at the DPI the prefix sets.
        self.assertEqual(state["screen"], (*harness.SCREEN, self.dpi))
        item = dialog_of(state)
        return self.shown_at, {"inside": box(item["client"]), "outside": box(item["rect"]),
                               "item": item, "state": state}

    def dialog_count(self):
        return len([w for w in self.watch.now()["windows"]
                    if w.get("title") == harness.TITLE and w["visible"] == "1"])

    def wait_dialog_gone(self, discarded=False):
        """When the dialog was hidden, or with `discarded` destroyed."""
        gone = (lambda s: dialog_of(s) is None) if discarded else (
            lambda s: dialog_shown(s) is False)
        harness.wait_for(lambda: self.watch.first(gone, self.shown_at)[0], 5,
                         "the dialog to be " + ("discarded" if discarded else "hidden"))
        return self.watch.first(gone, self.shown_at)[0]

    def dialog_has_keys(self, dialog):
        now = dialog_of(self.watch.now()) or {"active": "0", "children": []}
        button = [c["focus"] for c in now["children"] if c["text"] == "STOP SHUTDOWN!"]
        return now["active"] == "1" and button == ["1"]

    def saver_has_keys(self):
        return (saver_of(self.watch.now()) or {}).get("active") == "1"

    def stop_button(self, dialog):
        return middle(next(c["rect"] for c in dialog["item"]["children"]
                           if c["text"] == "STOP SHUTDOWN!"))

    def close_dialog(self, dialog):
        x0, y0, x1, y1 = dialog["item"]["closebox"]
        self.assertLess(x0, x1)
        self.x.click(*middle((x0, y0, x1, y1)))

    def close_saver(self):
        # Wine's taskkill, without /f, posts WM_CLOSE to each top-level window of the process:
        # the dialog's alone only discards it (CloseBox), the saver's ends the run.
        self.wine("taskkill", "/im", os.path.basename(SAVER))

    def look_at_label(self, dialog, name):
        return label_of(self.watch.now())

    def read_label(self, text):
        return text

    def events(self, process):
        return parse_events(self.errors_of(process))

    def event(self, number, text):
        return (number, TYPE_OF_EVENT[number], text)

    def reported_path(self, path):
        return windows_path(path)

    def check_first_look(self, dialog):
        saver = saver_of(dialog["state"])
        self.assertEqual((saver["visible"], saver["caption"], saver["toolwindow"]), ("1", "0", "1"))
        # The dialog: a fixed tool window with a close box only, neither owned nor on top.
        item = dialog["item"]
        for flag, value in (("toolwindow", "1"), ("topmost", "0"), ("owner", "0"),
                            ("caption", "1"), ("sysmenu", "1"), ("sizable", "0"),
                            ("minbox", "0"), ("maxbox", "0"), ("active", "1")):
            self.assertEqual(item[flag], value, flag)
        children = {c["text"]: c for c in item["children"]}
        self.assertEqual(set(children), {"TIME LEFT: ", "10", "STOP SHUTDOWN!"})
        left, top = dialog["inside"][:2]

        def inside(child):
            x, y, w, h = box(child["rect"])
            return (x - left, y - top, w, h)

        self.assertEqual(inside(children["TIME LEFT: "]), (0, 0, 201, 97))
        self.assertEqual(inside(children["10"]), (8, 16, 185, 41))
        self.assertEqual(inside(children["STOP SHUTDOWN!"]), (8, 56, 185, 33))
        self.assertEqual([c["text"] for c in item["children"] if c["tabstop"] == "1"],
                         ["STOP SHUTDOWN!"])
        self.assertEqual(children["STOP SHUTDOWN!"]["focus"], "1")

    def check_label_timeline(self, shown_at, hidden_at):
        # Each second shows one less, "Shutting..." at 10 s, then the dialog is hidden.
        seen = {}
        for t, state in list(self.watch.states):
            text = label_of(state)
            if t >= shown_at and text is not None and text not in seen:
                seen[text] = t - shown_at
        # The launch tick sets "-1" and hides the dialog in one handler, before any painting; a
        # reader from outside can catch the text between the two, a user cannot see it.
        if "-1" in seen:
            self.assertLess(hidden_at - shown_at - seen.pop("-1"), 0.2)
        self.assertEqual(list(seen), suites.COUNTDOWN)
        for second, text in enumerate(suites.COUNTDOWN):
            self.assertAlmostEqual(seen[text], second, delta=harness.TOLERANCE, msg=text)

    def check_launched(self, process, folder):
        """What the started batch file can tell is its marker, checked in the suite."""

    def saver_pids(self, process):
        """The Linux processes Wine runs the saver in: those of its session running Velmor.scr."""
        pids = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().decode(errors="replace").lower()
                if os.getsid(int(pid)) == process.pid and "velmor.scr" in command:
                    pids.append(int(pid))
            except OSError:
                pass
        self.assertTrue(pids, "no process of Wine's runs the saver")
        return pids

    def pause(self, process):
        for pid in self.saver_pids(process):
            os.kill(pid, signal.SIGSTOP)

    def resume(self, process):
        for pid in self.saver_pids(process):
            os.kill(pid, signal.SIGCONT)


class Arguments(suites.Arguments, WineCase):
    pass


class FullRun(suites.FullRun, WineCase):
    pass


class StopAndKeys(suites.StopAndKeys, WineCase):
    pass


class CloseBox(suites.CloseBox, WineCase):
    pass


class HoldUp(suites.HoldUp, WineCase):
    pass


class HighDpi(suites.HighDpi, WineCase):
    pass


class Faults(suites.Faults, WineCase):
    def test_a_folder_past_260_characters_runs_or_says_why(self):
        base = tempfile.mkdtemp(prefix="velmor-long-")
        self.addCleanup(shutil.rmtree, base, True)
        name = os.path.join(*(["a-rather-long-folder-name-for-testing"] * 8))
        folder = self.make_folder(parent=base, name=name)
        self.assertGreater(len(folder.path), 260)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        suites.until(shown_at + 12.5)
        self.assertRunning(process)
        if not folder.marker_lines():
            shot = self.x.screenshot(self.artifact("notice.png"))
            strip = harness.crop(shot, (0, harness.SCREEN[1] - 60, harness.SCREEN[0], 60),
                                 shot + ".strip.png")
            self.assertIn("too long", harness.ocr(strip, light_on_dark=True))
        self.wiggle(process)
        self.assertEnds(process)

    def test_planted_programs_never_run_and_odd_folder_names_work(self):
        drive_c = os.path.join(PREFIX, "drive_c")
        name = "Vel & mor ^ 100% (x86) \u00dcn\u00ef \u5c4f"
        folder = self.make_folder(parent=os.path.join(drive_c, "Program Files"), name=name)
        planted = os.path.join(BUILD, "velmor-planted.exe")
        places = [os.path.join(folder.path, "cmd.exe"), os.path.join(drive_c, "cmd.exe"),
                  os.path.join(drive_c, "Program.exe"),
                  os.path.join(drive_c, "Program Files", "Vel.exe")]
        for place in places:
            shutil.copy2(planted, place)
            self.addCleanup(os.remove, place)
        process = self.start(folder, "/s", cwd=drive_c)
        harness.wait_for(folder.marker_lines, 30, "the launch")
        # A pause that checks nothing happens: no planted program, started beside or after the
        # batch file, writes its file, and the batch file runs once.
        time.sleep(1.5)
        self.assertEqual(folder.marker_lines(), ["started"])
        for place in places:
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(place), "PLANTED-RAN")),
                             place)
        self.assertRunning(process)
        # The started batch file's minimized window is the active one now, so the pointer ends it.
        self.wiggle(process)
        self.assertEnds(process)


class TwiceAtOnce(suites.TwiceAtOnce, WineCase):
    pass


class Records(WineCase):
    def test_a_window_that_cannot_be_made_ends_the_saver_and_says_so(self):
        folder = self.make_folder(test_build=True)
        for window in ("frmScreen", "frmCancel"):
            with self.subTest(window=window):
                process = self.start(folder, "/s", env={"VELMOR_TEST_REFUSE_WINDOW": window})
                self.assertEnds(process, within=10)
                self.assertIsNone(self.watch.first(dialog_shown, self.started_at)[0])
                [(number, kind, text)] = self.events(process)
                self.assertEqual((number, kind), (4, "error"))
                self.assertRegex(text, f"^Could not make the window {window}: .+; the saver ended "
                                       "and started nothing$")
        self.assertEqual(folder.marker_lines(), [])

    def test_without_a_timer_the_screen_says_so_and_every_exit_works(self):
        folder = self.make_folder(test_build=True)
        process = self.start(folder, "/s", env={"VELMOR_TEST_REFUSE_TIMER": "1"})
        shown_at, dialog = self.wait_dialog()
        suites.until(shown_at + 12.5)
        self.assertRunning(process)
        self.assertEqual(label_of(self.watch.now()), "10")  # nothing ever ticked
        self.assertEqual(folder.marker_lines(), [])
        shot = self.x.screenshot(self.artifact("no-timer.png"))
        strip = harness.crop(shot, (0, harness.SCREEN[1] - 60, harness.SCREEN[0], 60),
                             shot + ".strip.png")
        self.assertIn("timer could not be started", harness.ocr(strip, light_on_dark=True))
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.x.key("Return")
        self.wait_dialog_gone()
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [self.event(2, suites.STOPPED_TEXT)])

    def test_the_record_is_written_before_the_saver_ends_however_slow_the_log(self):
        # The stop button, then a key at once: the log takes a second over event 2.
        folder = self.make_folder(test_build=True)
        process = self.start(folder, "/s", env={"VELMOR_TEST_EVENT_DELAY_MS": "1000"})
        _, dialog = self.wait_dialog()
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        self.x.key("Return")
        self.x.key("a")
        self.assertEnds(process)
        self.assertEqual(self.events(process), [self.event(2, suites.STOPPED_TEXT)])

if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--make-prefix":
        make_prefix()
        sys.exit(0)
    unittest.main(verbosity=2)
