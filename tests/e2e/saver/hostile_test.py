"""The real Linux Velmor.scr started as a hostile but ordinary world starts it, one row of a table
per start: standard error closed, a pipe nobody empties, a pipe nobody reads, its wall clock
stepped back and forward during the countdown (libfaketime, the monotonic clock left alone). Each
row runs the same three plays, which must go as with a normal standard error and clock: STOP
SHUTDOWN! then a key, the launch at the 11th second with the count once a second, and the notice
of a missing velmor.bat; in each a key ends the saver within half a second.

Then the starts that must make it say what really failed, by its notice and its record: its
folder's path too long to read, a #! line naming a missing interpreter (and one ending in a
Windows line end), a batch file it cannot read, a line end in its folder's name.

Needs VELMOR_LINUX_SAVER, VELMOR_ARTIFACTS; root for the unreadable file's row, which runs the
saver as another user."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import linux_test  # noqa: E402
import suites  # noqa: E402

LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
KEY_ENDS_WITHIN = 0.5  # seconds from the key to the saver's end
NOBODY = 65534


def fill(pipe_write):
    """Fills a pipe through a description of the test's own, opened without blocking, so that the
    saver's end of it still blocks as a full pipe's does."""
    own = os.open(f"/proc/self/fd/{pipe_write}", os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            os.write(own, b"x" * 4096)
    except BlockingIOError:
        pass
    finally:
        os.close(own)


class Start:
    """How a row starts the saver: what its standard error is, what its environment adds, and
    what happens to it at a moment of the countdown. The base is the ordinary start."""

    records = True  # whether its standard error can be read back

    def __init__(self, case):
        self.case = case

    def stderr(self):
        return None  # the harness's file

    def env(self):
        return {}

    def preexec(self):
        pass

    def during_countdown(self):
        pass

    def look(self, process):
        """What the row checks of the running saver, looked at while it runs."""
        return None

    def check(self, looked):
        """Checks what look() saw, once the play is over."""


class ClosedStandardError(Start):
    records = False

    def preexec(self):
        os.close(2)

    def look(self, process):
        return [os.readlink(f"/proc/{process.pid}/fd/{fd}") for fd in (0, 1, 2)]

    def check(self, looked):
        # The hole is filled, and so the X connection is none of 0-2.
        self.case.assertEqual(looked, ["/dev/null"] * 3)


class FullStandardError(Start):
    records = False

    def stderr(self):
        read, write = os.pipe()
        self.case.addCleanup(os.close, read)  # open, never read
        self.case.addCleanup(os.close, write)
        fill(write)
        return write


class ReaderlessStandardError(Start):
    records = False

    def stderr(self):
        read, write = os.pipe()
        os.close(read)
        self.case.addCleanup(os.close, write)
        return write


class SteppedWallClock(Start):
    """The saver's wall clock (time, gettimeofday, CLOCK_REALTIME) stepped by `step` seconds
    three and a half seconds into the countdown; its monotonic clock left alone."""

    step = 0

    def env(self):
        if not os.path.exists(LIBFAKETIME):
            harness.missing("libfaketime is not installed (faketime)")
        self.offset_file = os.path.join(tempfile.mkdtemp(prefix="velmor-faketime-"), "offset")
        self.case.addCleanup(shutil.rmtree, os.path.dirname(self.offset_file), True)
        with open(self.offset_file, "w") as f:
            f.write("+0\n")
        return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME_TIMESTAMP_FILE": self.offset_file,
                "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}

    def during_countdown(self):
        with open(self.offset_file + ".new", "w") as f:
            f.write(f"{self.step:+d}\n")
        os.replace(self.offset_file + ".new", self.offset_file)


class HostileCase(linux_test.LinuxCase):
    start_kind = Start

    def setUp(self):
        super().setUp()
        self.row = self.start_kind(self)

    def start(self, folder, *args):
        stderr = self.row.stderr()
        errors = tempfile.TemporaryFile(mode="w+", prefix="velmor-stderr-")
        self.addCleanup(errors.close)
        process = subprocess.Popen([folder.binary, *args], env=dict(self.x.env, **self.row.env()),
                                   cwd=folder.root, start_new_session=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=errors if stderr is None else stderr,
                                   preexec_fn=self.row.preexec)
        process.errors = errors
        self.processes.append(process)
        return process

    def recorded(self, process, expected):
        if self.row.records:
            self.assertEqual(self.events(process), expected)

    def assertKeyEnds(self, process, key="a"):
        harness.wait_for(self.saver_has_keys, 5, "the saver window to have the keys")
        self.assertRunning(process)
        pressed = time.monotonic()
        self.x.key(key)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            self.fail("a key did not end the saver")
        self.assertLessEqual(time.monotonic() - pressed, KEY_ENDS_WITHIN)
        self.assertEqual(process.returncode, 0)


class Plays:
    """What each row of starts must do as an ordinary start does."""

    def test_stop_then_a_key_ends(self):
        folder = self.make_folder()
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        looked = self.row.look(process)
        harness.wait_for(lambda: self.dialog_has_keys(dialog), 5, "the dialog to have the keys")
        suites.until(shown_at + 3.5)
        self.row.during_countdown()
        suites.until(shown_at + 4.0)
        self.x.key("Return")
        self.wait_dialog_gone()
        suites.until(shown_at + 12.5)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), [])
        self.recorded(process, [self.event(2, suites.STOPPED_TEXT)])
        self.assertKeyEnds(process)
        self.row.check(looked)

    def test_the_count_each_second_the_launch_at_the_11th_then_a_key_ends(self):
        # The batch file notes which signals it was started ignoring.
        folder = self.make_folder(
            batch=linux_test.FAKE_BATCH + "grep SigIgn /proc/$$/status > signals.txt\n")
        marker = self.watch_marker(folder)
        process = self.start(folder, "/s")
        shown_at, dialog = self.wait_dialog()
        looked = self.row.look(process)
        x, y, _, _ = dialog["inside"]
        self.label_watch = linux_test.PixelWatch(self.x.env["DISPLAY"], (x + 10, y + 18, 181, 36))
        self.addCleanup(self.label_watch.stop)
        suites.until(shown_at + 3.5)
        self.row.during_countdown()
        gone_at = self.wait_dialog_gone(timeout=15)
        harness.wait_for(lambda: marker.first_seen, 5, "the launch")
        self.assertAlmostEqual(marker.first_seen - shown_at, 11.0, delta=harness.TOLERANCE)
        self.check_label_timeline(shown_at, gone_at)
        suites.until(marker.first_seen + 1.0)
        self.assertRunning(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        self.recorded(process, [self.event(1, "Started " + folder.batch)])
        self.assertKeyEnds(process)
        self.assertEqual(folder.marker_lines(), ["started"])
        # The saver ignores SIGPIPE; what it starts has the default back.
        with open(os.path.join(folder.path, "signals.txt")) as f:
            ignored = int(f.read().split()[1], 16)
        self.assertFalse(ignored & (1 << (signal.SIGPIPE - 1)), hex(ignored))
        self.row.check(looked)

    def test_the_notice_of_a_missing_batch_file_then_a_key_ends(self):
        folder = self.make_folder(batch=None)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        looked = self.row.look(process)
        suites.until(shown_at + 3.5)
        self.row.during_countdown()
        suites.until(shown_at + 11.8)
        self.assertRunning(process)
        self.assertIn("Could not start", notice_text(self))
        self.recorded(process, [self.event(
            3, f"Could not start {folder.batch}: No such file or directory")])
        self.assertKeyEnds(process, "Escape")
        self.row.check(looked)


def notice_text(case):
    shot = case.x.screenshot(case.artifact("notice.png"))
    strip = harness.crop(shot, (0, harness.SCREEN[1] - 60, harness.SCREEN[0], 60),
                         shot + ".strip.png")
    return harness.ocr(strip, light_on_dark=True)


# The table: a test case a row, HostileClosedStandardError and so on, each a suite of ctest's.
ROWS = {
    "ClosedStandardError": ClosedStandardError,
    "FullStandardError": FullStandardError,
    "ReaderlessStandardError": ReaderlessStandardError,
    "ClockBack10s": type("", (SteppedWallClock,), {"step": -10}),
    "ClockBack1h": type("", (SteppedWallClock,), {"step": -3600}),
    "ClockForward1h": type("", (SteppedWallClock,), {"step": 3600}),
}
for _name, _start in ROWS.items():
    globals()["Hostile" + _name] = type("Hostile" + _name, (Plays, HostileCase),
                                        {"start_kind": _start})


class HostileFolders(HostileCase):
    """Starts that nothing can be launched from: the saver names what really failed, on the screen
    and in one line of its record, starts nothing, and a key still ends it."""

    def says(self, folder, process, record):
        shown_at, _ = self.wait_dialog(timeout=15)
        suites.until(shown_at + 11.8)
        self.assertRunning(process)
        text = notice_text(self)
        self.assertIn("Could not start", text)
        errors = self.errors_of(process)
        self.assertEqual(errors.splitlines(), [f"velmor: event 3: {record}"], errors)
        self.assertKeyEnds(process)
        return text

    def test_a_folder_path_longer_than_path_max_starts_nothing_and_says_so(self):
        root = tempfile.mkdtemp(prefix="velmor-e2e-")
        self.addCleanup(shutil.rmtree, root, True)
        # Made from descriptors, a component at a time: the whole path is past what a path
        # argument may hold.
        deep = os.open(root, os.O_DIRECTORY)
        self.addCleanup(lambda: os.close(deep))
        length = len(root)
        while length <= 4200:
            name = "Velmor folder " + "x" * 200
            os.mkdir(name, dir_fd=deep)
            inner = os.open(name, os.O_DIRECTORY, dir_fd=deep)
            os.close(deep)
            deep = inner
            length += 1 + len(name)
        for name, text, mode in (("Velmor.scr", None, 0o755),
                                 ("velmor.bat", linux_test.FAKE_BATCH.encode(), 0o755)):
            fd = os.open(name, os.O_WRONLY | os.O_CREAT, mode, dir_fd=deep)
            if text is None:
                with open(linux_test.SAVER, "rb") as saver:
                    os.write(fd, saver.read())
            else:
                os.write(fd, text)
            os.close(fd)

        # Started from the folder itself, by a path short enough.
        folder = types.SimpleNamespace(binary="./Velmor.scr", root=root)
        self.row.preexec = lambda: os.fchdir(deep)
        process = self.start(folder, "/s")
        self.says(folder, process, "Could not start velmor.bat: the saver's own folder is not "
                                   "known (File name too long)")
        with self.assertRaises(FileNotFoundError):
            os.stat("marker.txt", dir_fd=deep)

    def test_a_missing_interpreter_is_named(self):
        for what, line, reason in (
                ("a Windows line end", "#!/bin/sh\r\n",
                 "its #! line names /bin/sh followed by a carriage return, which is missing "
                 "(save the file with Unix line ends)"),
                ("no such program", "#!/usr/lib/velmor-test/no-such-shell -e\n",
                 "its #! line names /usr/lib/velmor-test/no-such-shell, which is missing")):
            with self.subTest(what):
                folder = self.make_folder(batch=line + "echo started >> marker.txt\n")
                process = self.start(folder, "/s")
                self.says(folder, process, f"Could not start {folder.batch}: {reason}")
                self.assertEqual(folder.marker_lines(), [])

    def test_an_executable_the_user_cannot_read_is_said_to_be_unreadable(self):
        folder = self.make_folder()
        os.chmod(folder.batch, 0o711)
        if os.geteuid() == 0:
            # Root reads every file: the saver runs as a user who cannot.
            for path in (folder.root, folder.path):
                os.chmod(path, 0o755)
            self.row.preexec = lambda: (os.setgroups([]), os.setgid(NOBODY), os.setuid(NOBODY))
        process = self.start(folder, "/s")
        self.says(folder, process,
                  f"Could not start {folder.batch}: it is not readable (chmod +r)")
        self.assertEqual(folder.marker_lines(), [])

    def test_a_line_end_in_the_folders_name_stays_in_the_records_line(self):
        # The name's second half would read as a record of its own.
        name = f"Velmor\nvelmor: event 2: {suites.STOPPED_TEXT}"
        folder = self.make_folder(batch=None, name=name)
        process = self.start(folder, "/s")
        escaped = folder.batch.replace("\\", "\\\\").replace("\n", "\\n")
        self.says(folder, process, f"Could not start {escaped}: No such file or directory")


if __name__ == "__main__":
    unittest.main(verbosity=2)
