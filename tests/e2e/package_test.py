"""The Debian package of the Linux saver: what it holds, what lintian says of it, and the
installed session entry starting the saver on idle through xss-lock on a real Xorg server, as in
a desktop session.
Needs VELMOR_BUILD (the Linux build folder, where the package target wrote the package) and
VELMOR_ARTIFACTS. Installing runs as root and changes the machine: the package is purged again
at the end, and the test's /etc/velmor/velmor.bat removed unless it was there before."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BUILD = os.environ.get("VELMOR_BUILD", "")
BATCH = "/etc/velmor/velmor.bat"
SAVER = "/usr/lib/velmor/Velmor.scr"
SESSION = "/usr/lib/velmor/velmor-session"
AUTOSTART = "/etc/xdg/autostart/velmor.desktop"
DEFAULTS = "/etc/default/velmor"
TOLERANCE = 0.5  # seconds, for a loaded 2-core machine
IDLE = 3  # seconds of X idle time before xss-lock starts the saver

# What the package holds besides its folders: path -> (type, mode, link target).
CONTENTS = {
    "/usr/lib/velmor/Velmor.scr": ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/modules/velmor-atk.so": ("-", "rw-r--r--", None),
    SESSION: ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor-wayland-globals": ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor.bat": ("l", "rwxrwxrwx", BATCH),
    AUTOSTART: ("-", "rw-r--r--", None),
    DEFAULTS: ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/copyright": ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/changelog.gz": ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/velmor.bat.example": ("-", "rw-r--r--", None),
}
# The GNOME watcher is packaged where the build has it.
if os.environ.get("VELMOR_GNOME_IDLE_BUILT") == "1":
    CONTENTS["/usr/lib/velmor/velmor-gnome-idle"] = ("-", "rwxr-xr-x", None)


def version():
    """The package version the build made, as the build wrote it down."""
    path = os.path.join(BUILD, "velmor-deb-version.txt")
    if not os.path.exists(path):
        harness.missing(f"no Linux build with a package at {BUILD}")
    with open(path) as f:
        return f.read().strip()


def package_file():
    return os.path.join(BUILD, f"velmor_{version()}_amd64.deb")


def run(*args, **kwargs):
    return subprocess.run([harness.which(args[0]), *args[1:]], capture_output=True, text=True,
                          check=True, **kwargs).stdout


def apt_get(*args):
    # Others may be installing on this machine: wait for the lock rather than fail.
    return run("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args,
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=600)


def installed_status():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "velmor"], capture_output=True,
                            text=True)
    return result.stdout if result.returncode == 0 else ""


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package_file()
        cls.unpacked = tempfile.mkdtemp(prefix="velmor-deb-")
        run("dpkg-deb", "-R", cls.deb, cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_one_package_holding_exactly_the_saver_link_autostart_and_docs(self):
        self.assertEqual(
            sorted(name for name in os.listdir(BUILD) if name.endswith(".deb")),
            [os.path.basename(self.deb)])
        files, folders = {}, set()
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            # drwxr-xr-x root/root 0 2026-12-22 04:51 ./usr/lib/velmor/
            mode, owner, _, _, _, rest = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            path, _, target = rest.partition(" -> ")
            path = path[1:].rstrip("/")
            if mode[0] == "d":
                folders.add(path)
            else:
                files[path] = (mode[0], mode[1:], target or None)
        self.assertEqual(files, CONTENTS)
        # No folder of its own but those the files need: /etc/velmor is the admin's.
        parents = {"/".join(p.split("/")[:i]) for p in CONTENTS for i in range(2, p.count("/") + 1)}
        self.assertEqual(folders, parents)

    def test_control_autostart_and_changelog(self):
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("velmor", version(), "amd64"))
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        # The idle watchers and xset by name, the libraries the programs link found by
        # dpkg-shlibdeps.
        for needed in ("xss-lock", "swayidle", "x11-xserver-utils", "libfltk1.3", "libgif7",
                       "libx11-6", "libwayland-client0", "libc6", "libstdc++6"):
            self.assertIn(needed, depends)
        # The screen readers' libraries only where a reader can be: recommended, not needed.
        self.assertEqual([d for d in depends if d.startswith("libatk")], [])
        self.assertEqual(fields["Recommends"], "libatk-bridge2.0-0")
        with open(os.path.join(self.unpacked, "DEBIAN", "conffiles")) as f:
            self.assertEqual(sorted(f.read().split()), sorted([AUTOSTART, DEFAULTS]))
        with open(self.unpacked + DEFAULTS) as f:
            self.assertEqual(re.findall(r"^VELMOR_IDLE_SECONDS=(.*)$", f.read(), re.M), ["600"])

        with open(self.unpacked + AUTOSTART) as f:
            entry = dict(re.findall(r"^(\w+)=(.*)$", f.read(), re.M))
        self.assertEqual(entry["Exec"], SESSION)
        self.assertEqual(entry["Type"], "Application")

        changelog = os.path.join(self.unpacked, "changelog")
        with open(changelog, "wb") as f:
            f.write(run_bytes("gzip", "-dc", self.unpacked + "/usr/share/doc/velmor/changelog.gz"))
        self.assertEqual(run("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip(),
                         version())

        # The example is a script the saver can run as it is.
        example = self.unpacked + "/usr/share/doc/velmor/velmor.bat.example"
        with open(example) as f:
            self.assertTrue(f.readline().startswith("#!/bin/sh"))

    def test_lintian_reports_no_error(self):
        result = subprocess.run([harness.which("lintian"), "--pedantic", "-I", "-E", self.deb],
                                capture_output=True, text=True, timeout=240)
        with open(os.path.join(harness.ARTIFACTS, "package-Contents-lintian.txt"), "w") as f:
            f.write(result.stdout + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)
        # 1 would be an error found, 2 lintian unable to check the package at all.
        self.assertEqual(result.returncode, 0, result.stderr)


def run_bytes(*args):
    return subprocess.run([harness.which(args[0]), *args[1:]], capture_output=True,
                          check=True).stdout


def saver_children(parent):
    """The pids of the saver processes `parent` (xss-lock) started and that still run."""
    out = subprocess.run(["ps", "-o", "pid=,stat=,args=", "--ppid", str(parent)],
                         capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines()
            if line.split()[2:] == [SAVER, "/s"] and "Z" not in line.split()[1]]


class LogindMock:
    """A private D-Bus with python3-dbusmock's logind on it, holding one session, c1: what
    xss-lock asks a real login manager about."""

    def __init__(self):
        harness.which("dbus-daemon")
        read, write = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write}"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.address = f.readline().strip()
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        # The mock is Debian's package, for Debian's own interpreter.
        self.mock = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self._add_session()
        except BaseException:
            self.close()
            raise

    def _add_session(self):
        harness.wait_for(lambda: "true" in self._send(
            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.login1"), 20,
            "the logind mock")
        reply = self._send("--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddSession", "string:c1", "string:seat0",
                           "uint32:0", "string:root", "boolean:true")
        if "/org/freedesktop/login1/session/c1" not in reply:
            raise RuntimeError(f"the logind mock did not add session c1: {reply!r}")
        # xss-lock started with no --session asks for the session of its own process.
        self._send("--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                   "org.freedesktop.DBus.Mock.AddMethod", "string:org.freedesktop.login1.Manager",
                   "string:GetSessionByPID", "string:u", "string:o",
                   "string:ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')")

    def emit(self, path, interface, name, signature, *args):
        """Sends a signal from the login manager, as logind does before a suspend (the manager's
        PrepareForSleep) or for `loginctl lock-session` (the session's Lock)."""
        code = ("import dbus, sys; bus = dbus.bus.BusConnection(sys.argv[1]); "
                "bus.get_object('org.freedesktop.login1', sys.argv[2]).EmitSignal("
                "sys.argv[3], sys.argv[4], sys.argv[5], eval(sys.argv[6]), "
                "dbus_interface='org.freedesktop.DBus.Mock')")
        subprocess.run(["/usr/bin/python3", "-c", code, self.address, path, interface, name,
                        signature, repr(list(args))], check=True, timeout=10)

    def _send(self, *args):
        return subprocess.run(["dbus-send", "--system", "--print-reply", *args], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout

    def close(self):
        for process in (self.mock, self.bus):
            process.terminate()
            process.wait(5)


def session_command():
    """The program the installed autostart entry starts."""
    with open(AUTOSTART) as f:
        return shlex.split(re.search(r"^Exec=(.*)$", f.read(), re.M).group(1))


def x11_session_env(x, logind, **extra):
    """What an X session's programs find in their environment, the login manager the mock."""
    return dict(x.env, XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="openbox",
                DBUS_SYSTEM_BUS_ADDRESS=logind.address, **extra)


class Activation(harness.SaverTestCase):
    """Installs the package for real, lets xss-lock start the saver on idle three times (it
    launches; it is stopped; the batch file is missing), then purges the package."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            harness.missing("installing the package needs root")
        for tool in ("apt-get", "xss-lock", "dbus-send", "openbox", "xmessage"):
            harness.which(tool)
        if not os.path.exists("/usr/bin/python3") or subprocess.run(
                ["/usr/bin/python3", "-c", "import dbusmock"], capture_output=True).returncode:
            harness.missing("python3-dbusmock is not installed")
        if installed_status():
            self.fail("a velmor package is installed already; this test will not touch it")
        if os.path.lexists(BATCH):
            self.fail(f"{BATCH} exists already; this test will not touch it")
        self.deb = package_file()
        self.made_folder = not os.path.isdir(os.path.dirname(BATCH))
        # Undone last to first: the package goes, then the test's batch file and its folder.
        self.addCleanup(self.remove_batch_file)
        self.work = tempfile.mkdtemp(prefix="velmor-package-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.marker = os.path.join(self.work, "marker.txt")

    def remove_batch_file(self):
        if os.path.lexists(BATCH):
            os.remove(BATCH)
        if self.made_folder and os.path.isdir(os.path.dirname(BATCH)):
            os.rmdir(os.path.dirname(BATCH))

    def write_batch_file(self):
        os.makedirs(os.path.dirname(BATCH), exist_ok=True)
        with open(BATCH, "w") as f:
            f.write('#!/bin/sh\n'
                    f'echo "started $(date +%s.%N) $(pwd)" >> {shlex.quote(self.marker)}\n')
        os.chmod(BATCH, 0o755)

    def started_lines(self):
        try:
            with open(self.marker) as f:
                return [line.split() for line in f if line.startswith("started")]
        except FileNotFoundError:
            return []

    def purge(self):
        if installed_status():
            apt_get("purge", "velmor")

    def dialog(self):
        found = self.x.dialog()
        return found and found[1]

    def wait_for_saver(self, locker, before=()):
        """Waits, without touching anything, until xss-lock has started a new saver and its
        dialog shows; returns the saver's pid, when the dialog showed, and where."""
        pid = harness.wait_for(
            lambda: next((p for p in saver_children(locker.pid) if p not in before), None),
            IDLE + 10, "xss-lock to start the saver", interval=0.05)
        box = harness.wait_for(self.dialog, 10, "the dialog to show", interval=0.02)
        return pid, time.time(), box

    def end_with_the_pointer(self, pid):
        for i in range(6):
            if not harness.alive(pid):
                break
            self.x.move_pointer(600 + i % 2, 700)
            time.sleep(0.3)
        harness.wait_for(lambda: not harness.alive(pid), 5, "the saver to end")

    def test_installed_saver_runs_on_idle_launches_stops_reports_and_purges(self):
        apt_get("install", "--no-install-recommends", self.deb)
        self.addCleanup(self.purge)
        self.assertTrue(installed_status().endswith("installed"))
        self.assertEqual(os.readlink("/usr/lib/velmor/velmor.bat"), BATCH)
        self.assertFalse(os.path.lexists(BATCH), "the package must not make the admin's file")
        self.write_batch_file()

        with open(DEFAULTS, "w") as f:
            f.write(f"VELMOR_IDLE_SECONDS={IDLE}\n")

        self.x = harness.XorgServer(window_manager=True)
        self.addCleanup(self.x.close)
        logind = LogindMock()
        self.addCleanup(logind.close)
        # Something of the desktop that the saver must cover.
        desktop = subprocess.Popen([harness.which("xmessage"), "-geometry", "+300+200",
                                    "-bg", "white", "DESKTOP " * 8], env=self.x.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x.helpers.append(desktop)
        harness.wait_for(lambda: self.x.run("xdotool", "search", "--onlyvisible", "--name",
                                            "xmessage", check=False).strip(), 10, "xmessage")

        # The session entry as an X session starts it from the autostart entry; it becomes
        # xss-lock, with the idle time set, so the saver is its child.
        command = session_command()
        self.assertEqual(command, [SESSION])
        stderr = open(os.path.join(self.work, "stderr.txt"), "w+")
        self.addCleanup(stderr.close)
        self.x.move_pointer(640, 1000)
        idle_from = time.time()
        locker = subprocess.Popen(command, env=x11_session_env(self.x, logind),
                                  start_new_session=True, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=stderr)
        self.processes.append(locker)

        # 1. Idle: the saver comes by itself, covers the desktop, and launches at the 11th second.
        first, shown_at, box = self.wait_for_saver(locker)
        self.assertGreaterEqual(shown_at - idle_from, IDLE - TOLERANCE)
        time.sleep(1.0)
        shot = self.x.screenshot(self.artifact("xss-lock-saver.png"))
        self.check_only_the_saver_shows(shot, box)
        harness.wait_for(self.started_lines, 15, "the launch")
        started = self.started_lines()[0]
        self.assertAlmostEqual(float(started[1]) - shown_at, 11.0, delta=TOLERANCE)
        self.assertEqual(started[2], os.path.dirname(BATCH))  # run in the folder of the file
        self.assertTrue(harness.alive(first))
        self.end_with_the_pointer(first)
        self.assertEqual(len(self.started_lines()), 1)

        # 2. The next idle period brings it back; STOP SHUTDOWN!, then a key on the saver ends it.
        second, _, box = self.wait_for_saver(locker, before=(first,))
        self.x.click(box[0] + 8 + 92, box[1] + 56 + 16)
        harness.wait_for(lambda: self.dialog() is None, 5, "the dialog to go")
        time.sleep(0.3)
        self.assertTrue(harness.alive(second))
        self.x.key("a")
        harness.wait_for(lambda: not harness.alive(second), 5, "the key to end the saver")

        # 3. Once more with the batch file gone: the message names the file the admin must write.
        os.remove(BATCH)
        third, shown_at, _ = self.wait_for_saver(locker, before=(first, second))
        time.sleep(max(0.0, shown_at + 11.8 - time.time()))
        self.assertTrue(harness.alive(third))
        shot = self.x.screenshot(self.artifact("batch-file-missing.png"))
        strip = harness.crop(shot, (0, 1024 - 60, 1280, 60), shot + ".strip.png")
        self.assertIn("etc/velmor/velmor.bat", harness.ocr(strip, light_on_dark=True))
        self.end_with_the_pointer(third)

        stderr.seek(0)
        events = [line.strip() for line in stderr if line.startswith("velmor: event")]
        self.assertEqual(events, [
            f"velmor: event 1: Started {BATCH}",
            "velmor: event 2: STOP SHUTDOWN! was pressed; velmor.bat will not be started",
            f"velmor: event 3: Could not start {BATCH}: No such file or directory"])
        self.assertEqual(len(self.started_lines()), 1)
        self.assertEqual(saver_children(locker.pid), [])
        harness.end_process(locker)

        # Purged: nothing of the package stays, and the admin's batch file is left alone.
        self.write_batch_file()
        with open(BATCH) as f:
            written = f.read()
        self.purge()
        self.assertEqual(installed_status(), "")
        for path in (*CONTENTS, "/usr/lib/velmor", "/usr/share/doc/velmor"):
            self.assertFalse(os.path.lexists(path), path)
        with open(BATCH) as f:
            self.assertEqual(f.read(), written)

    def check_only_the_saver_shows(self, shot, box):
        """The dialog shows, whole; the desktop's window does not; the rest is the saver's black
        with the picture at its starting place."""
        x, y, w, h = box
        dialog = harness.crop(shot, box, shot + ".dialog.png")
        self.assertIn("SHUTDOWN", harness.ocr(dialog).upper().replace(" ", ""))
        covered = harness.crop(shot, (300, 200, 300, 60), shot + ".desktop.png")
        self.assertEqual(harness.non_black_box(covered)[2:], (0, 0))
        subprocess.run([harness.which("convert"), shot, "-fill", "black", "-draw",
                        f"rectangle {x - 40},{y - 40} {x + w + 40},{y + h + 40}", "-draw",
                        "rectangle 16,16 211,75", shot + ".rest.png"], check=True)
        self.assertEqual(harness.non_black_box(shot + ".rest.png")[2:], (0, 0))


class X11Session(harness.SaverTestCase):
    """The installed session entry in an X session on the Xorg dummy server, with the package
    and its short idle time from the velmor_installed fixture (installed.py): xss-lock starts the
    saver at the idle time of /etc/default/velmor, not before a suspend, at once on a lock
    request, and the X server's end leaves nothing of ours running."""

    def setUp(self):
        super().setUp()
        import installed  # noqa: E402 (it imports this file)
        self.installed = installed
        if os.geteuid() != 0:
            harness.missing("the Xorg dummy server runs here only as root")
        if not os.path.exists(SESSION):
            harness.missing("the package is not installed (the velmor_installed fixture)")
        harness.which("xss-lock")
        self.work = tempfile.mkdtemp(prefix="velmor-x11-session-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.log = os.path.join(self.work, "session.log")
        self.marker = os.path.join(self.work, "marker.txt")
        self.tag = os.path.basename(self.work)
        self.x = harness.XorgServer(window_manager=True)
        self.addCleanup(self.x.close)
        self.logind = LogindMock()
        self.addCleanup(self.logind.close)

    def savers(self):
        return [pid for pid, words in harness.session_processes(self.tag)
                if words == [SAVER, "/s"]]

    def wait_for_new_saver(self, before=(), within=IDLE + 10):
        pid = harness.wait_for(lambda: next((p for p in self.savers() if p not in before), None),
                               within, "the saver to start", interval=0.05)
        return pid, time.time()

    def keep_active(self, seconds):
        """Moves the pointer now and then for a while: the user at work."""
        until = time.time() + seconds
        i = 0
        while time.time() < until:
            self.x.move_pointer(600 + 100 * (i % 2), 700)
            i += 1
            time.sleep(0.25)
        return time.time()

    def end_with_a_key(self, pid):
        """Clicks the black window, which takes the keys from the dialog, then presses a key;
        again while the saver runs, for a window manager slow to hand over the focus."""
        for _ in range(5):
            self.x.click(640, 900)
            time.sleep(0.2)
            self.x.key("a")
            if harness.wait_for_quietly(lambda: pid not in self.savers(), 1.0):
                return
        self.fail("a key on the black window did not end the saver")

    def test_idle_time_from_defaults_no_start_before_a_suspend_and_nothing_left_at_the_end(self):
        installed = self.installed
        self.x.move_pointer(640, 1000)
        started = time.time()
        entry = subprocess.Popen(
            ["sh", "-c", f"exec {shlex.join(session_command())} 2>>{shlex.quote(self.log)}"],
            env=x11_session_env(self.x, self.logind, VELMOR_TEST_SESSION=self.tag,
                                VELMOR_TEST_MARKER=self.marker),
            start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.processes.append(entry)

        # The X server's idle time is the configured one, with X's own blanking off.
        harness.wait_for(lambda: "xss-lock" in self.x.run("ps", "-o", "comm=", "-p",
                                                          str(entry.pid), check=False),
                         5, "the session entry to become xss-lock")
        settings = self.x.run("xset", "q")
        self.assertRegex(settings, rf"timeout:\s+{installed.IDLE}\s+cycle:\s+{installed.IDLE}")
        self.assertRegex(settings, r"prefer blanking:\s+no\s+allow exposures:\s+no")

        # xss-lock fires at that idle time; the countdown runs out and the launch is recorded.
        first, shown_at = self.wait_for_new_saver()
        self.assertAlmostEqual(shown_at - started, installed.IDLE, delta=TOLERANCE)
        harness.wait_for(lambda: installed.marker_lines(self.marker), 15, "the launch")
        self.assertEqual([line[2:] for line in installed.marker_lines(self.marker)],
                         [[os.path.dirname(BATCH), "0"]])
        harness.wait_for(lambda: installed.events(self.log), 5, "the record line")
        self.assertEqual(installed.events(self.log), [f"velmor: event 1: Started {BATCH}"])
        self.keep_active(1.5)  # once the dialog is gone, the pointer ends the saver
        self.assertNotIn(first, self.savers())

        # A suspend while the user is at work starts nothing; idle afterwards, the saver comes
        # a whole idle time after the last move.
        self.logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         "PrepareForSleep", "b", True)
        last_move = self.keep_active(installed.IDLE - 1.0)
        self.assertEqual(self.savers(), [])
        self.logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         "PrepareForSleep", "b", False)
        second, shown_at = self.wait_for_new_saver(before=(first,))
        self.assertAlmostEqual(shown_at - last_move, installed.IDLE, delta=TOLERANCE)

        # A click on the black window, then a key, ends it; a lock request (logind's Lock, as
        # from `loginctl lock-session`) starts the saver at once, long before the idle time.
        self.end_with_a_key(second)
        locked_at = time.time()
        self.logind.emit("/org/freedesktop/login1/session/c1", "org.freedesktop.login1.Session",
                         "Lock", "")
        third, shown_at = self.wait_for_new_saver(before=(first, second), within=2)
        self.assertLess(shown_at - locked_at, 1.0)

        # The X server goes (the user logs out) while the saver runs: nothing of ours stays.
        self.assertEqual(self.savers(), [third])
        self.x.process.terminate()
        self.x.process.wait(10)
        gone = harness.wait_for_quietly(
            lambda: not installed.ours(harness.session_processes(self.tag)), 5)
        self.assertTrue(gone, installed.ours(harness.session_processes(self.tag)))
        self.assertEqual(len(installed.marker_lines(self.marker)), 1)

if __name__ == "__main__":
    unittest.main(verbosity=2)
