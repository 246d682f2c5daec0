"""The Linux saver's records for the admin: entries of their own in the systemd journal, read
back with journalctl, and the line on standard error where the journal does not take them.

The test runs a systemd-journald of its own, in a mount namespace of its own (a fresh /run, so
the machine's journal, if it runs one, is neither seen nor touched), and the saver on Xvfb beside
it. Needs root (for the namespace) and VELMOR_LINUX_SAVER."""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402

SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
JOURNALD = "/lib/systemd/systemd-journald"
SOCKET = "/run/systemd/journal/socket"
CLONE_NEWNS = 0x00020000
BATCH = "#!/bin/sh\necho started >> marker.txt\n"
STOPPED = "STOP SHUTDOWN! was pressed; velmor.bat will not be started"
# journald's settings: in memory, nothing but what programs send it.
JOURNALD_CONF = """[Journal]
Storage=volatile
ReadKMSG=no
ForwardToSyslog=no
ForwardToKMsg=no
ForwardToConsole=no
ForwardToWall=no
"""


def setUpModule():
    if os.geteuid() != 0:
        harness.missing("a mount namespace of the test's own needs root")
    for program in (JOURNALD, shutil.which("journalctl") or "journalctl"):
        if not os.access(program, os.X_OK):
            harness.missing(f"{program} is not installed (systemd)")
    if not os.path.exists(SAVER):
        harness.missing(f"no Linux build at {SAVER}")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        harness.missing(f"no mount namespace: {os.strerror(ctypes.get_errno())}")
    # From here on, this process and its children see mounts of their own.
    mount("--make-rprivate", "/")
    mount("-t", "tmpfs", "tmpfs", "/run")
    if os.path.isdir("/var/log/journal"):
        mount("-t", "tmpfs", "tmpfs", "/var/log/journal")
    conf = os.path.join(tempfile.mkdtemp(prefix="velmor-journald-"), "journald.conf")
    with open(conf, "w") as f:
        f.write(JOURNALD_CONF)
    if os.path.exists("/etc/systemd/journald.conf"):
        mount("--bind", conf, "/etc/systemd/journald.conf")


def mount(*args):
    subprocess.run([harness.which("mount"), *args], check=True, capture_output=True)


class Journal:
    """systemd-journald in the test's namespace, with its sockets in /run/systemd/journal."""

    def __init__(self):
        self.process = subprocess.Popen([JOURNALD], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        harness.wait_for(lambda: os.path.exists(SOCKET), 10, "systemd-journald's socket")

    def entries(self, *matches):
        return journal_entries(*matches)

    def stop(self):
        harness.end_process(self.process)


def journal_entries(*matches):
    """The journal's entries that match, as journalctl gives them (JSON, one a line); none where
    no journal ran."""
    out = subprocess.run([harness.which("journalctl"), "--no-pager", "-o", "json", *matches],
                         capture_output=True, text=True, timeout=30).stdout
    return [json.loads(line) for line in out.splitlines()]


def text(value):
    """A field as journalctl's JSON gives it: a string, or bytes (as numbers) where it holds
    what is not printable, such as a line end."""
    return value if isinstance(value, str) else bytes(value).decode()


class SaverRun:
    """The saver on an Xvfb of its own, from a folder of its own, until it has written the event:
    1 (its batch file was started), 2 (STOP SHUTDOWN! pressed) or 3 (its batch file missing)."""

    def __init__(self, case, event, name="Velmor Test", env=None, link_to=None):
        """`link_to`: velmor.bat is a link to that file, as an installed saver's is."""
        self.case, self.event = case, event
        self.x = harness.XServer()
        case.addCleanup(self.x.close)
        self.folder = case.saver_folder(SAVER, BATCH if event == 1 else None, name=name)
        self.stderr = open(os.path.join(self.folder.root, "stderr.txt"), "w+")
        case.addCleanup(self.stderr.close)
        environment = dict(self.x.env, **(env(self.stderr) if env else {}))
        self.process = subprocess.Popen([self.folder.binary, "/s"], env=environment,
                                        cwd=self.folder.root, start_new_session=True,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)
        case.processes.append(self.process)
        self.batch = os.path.join(self.folder.path, "velmor.bat")
        if link_to:
            os.symlink(link_to, self.batch)
            self.batch = link_to  # the file it leads to is the one named

    def play(self):
        """Runs until the event is written: on standard error, or where that is the journal's
        stream, in the journal (at the 11th second for a launch or a failed one)."""
        _, (x, y, _, _) = harness.wait_for(self.x.dialog, 10, "the dialog to show")
        if self.event == 2:
            self.x.click(x + 100, y + 72)
            harness.wait_for(lambda: self.x.dialog() is None, 5, "the dialog to go")
        harness.wait_for(lambda: self.stderr_events() or
                         journal_entries("-t", "velmor", f"_PID={self.process.pid}"), 15,
                         f"event {self.event} to be written", interval=0.2)

    def stderr_events(self):
        """The record lines on standard error (split only where a record begins, so that a line
        end inside one would show)."""
        # Read through a file of its own: the saver writes at the offset it shares with
        # self.stderr.
        with open(self.stderr.name, errors="replace") as f:
            written = f.read()
        return ["velmor: event " + line.rstrip("\n")
                for line in ("\n" + written).split("\nvelmor: event ")[1:]]


def play_side_by_side(runs):
    threads = [threading.Thread(target=run.play) for run in runs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for run in runs:
        case = run.case
        case.assertIsNone(run.process.poll(), "the saver ended")


def journal_stream_of(stderr):
    """JOURNAL_STREAM as systemd sets it for a unit whose standard error is the journal."""
    info = os.fstat(stderr.fileno())
    return {"JOURNAL_STREAM": f"{info.st_dev}:{info.st_ino}"}


class Records(harness.SaverTestCase):
    def test_each_event_an_entry_of_its_own_with_its_fields_and_the_line_beside_it(self):
        journal = Journal()
        self.addCleanup(journal.stop)
        started = SaverRun(self, 1)
        stopped = SaverRun(self, 2)
        # A folder whose name holds a line end: the fields carry it whole.
        missing = SaverRun(self, 3, name="Velmor\nTwo lines")
        # Standard error is the journal's own stream, as in a systemd unit: the entry only.
        in_unit = SaverRun(self, 2, env=journal_stream_of)
        # velmor.bat a link to a file that is not there: the file behind it is named.
        admins_file = os.path.join(tempfile.mkdtemp(prefix="velmor-etc-"), "velmor.bat")
        self.addCleanup(shutil.rmtree, os.path.dirname(admins_file), True)
        linked = SaverRun(self, 3, name="Velmor Link", link_to=admins_file)
        runs = (started, stopped, missing, in_unit, linked)
        play_side_by_side(runs)

        expected = {
            started: (f"Started {started.batch}", "6"),
            stopped: (STOPPED, "6"),
            missing: (f"Could not start {missing.batch}: No such file or directory", "3"),
            in_unit: (STOPPED, "6"),
            linked: (f"Could not start {admins_file}: No such file or directory", "3"),
        }
        entries = harness.wait_for(lambda: len(journal.entries("-t", "velmor")) >= 5 and
                                   journal.entries("-t", "velmor"), 10, "five entries")
        self.assertEqual(len(entries), 5, entries)
        by_pid = {int(entry["_PID"]): entry for entry in entries}
        ids = {}
        for run, (message, priority) in expected.items():
            entry = by_pid[run.process.pid]
            with self.subTest(event=run.event, folder=run.folder.path):
                self.assertEqual(
                    (text(entry["MESSAGE"]), entry["PRIORITY"], entry["SYSLOG_IDENTIFIER"],
                     entry["VELMOR_EVENT"], text(entry["VELMOR_BATCH_FILE"])),
                    (message, priority, "velmor", str(run.event), run.batch))
                self.assertRegex(entry["MESSAGE_ID"], r"^[0-9a-f]{32}$")
                ids.setdefault(run.event, set()).add(entry["MESSAGE_ID"])
                # The line on standard error stays one line: a line end in the text is escaped.
                line = f"velmor: event {run.event}: " + message.replace("\n", "\\n")
                self.assertEqual(run.stderr_events(), [] if run is in_unit else [line])
        # One MESSAGE_ID per event, the same for every run of the event, and what finds them.
        self.assertEqual(sorted(len(found) for found in ids.values()), [1, 1, 1])
        self.assertEqual(len(set().union(*ids.values())), 3)
        stopped_id, = ids[2]
        self.assertEqual(sorted(int(e["_PID"]) for e in journal.entries(f"MESSAGE_ID={stopped_id}")),
                         sorted([stopped.process.pid, in_unit.process.pid]))
        errors = journal.entries("-t", "velmor", "-p", "err")
        self.assertEqual(sorted(int(e["_PID"]) for e in errors),
                         sorted([missing.process.pid, linked.process.pid]))

    def test_without_the_journal_the_line_on_standard_error(self):
        cases = [
            # (what, journald runs then stops, its socket stays)
            ("journald stopped: its socket refuses", True),
            ("no journal socket at all", False),
        ]
        for what, had_journal in cases:
            with self.subTest(what):
                if had_journal:
                    Journal().stop()
                    self.assertTrue(os.path.exists(SOCKET))
                elif os.path.exists(SOCKET):
                    os.remove(SOCKET)
                # A unit's JOURNAL_STREAM does not hold the line back when the journal is gone.
                runs = (SaverRun(self, 2), SaverRun(self, 2, env=journal_stream_of))
                play_side_by_side(runs)
                for run in runs:
                    self.assertEqual(run.stderr_events(), [f"velmor: event 2: {STOPPED}"])
                    self.assertIsNone(run.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
