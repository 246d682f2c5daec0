"""GNOME Shell for the suites that need a GNOME session, and the D-Bus parts around it.

- PrivateBus: a dbus-daemon of its own on a socket in a folder of the test's.
- Client: a connection to such a bus, with calls and signals of its own.
- DBusMock: a python-dbusmock template (ours from session/gnome_mocks/, or a stock one) on a bus.
- GnomeShell: gnome-shell 43 headless on Wayland with virtual monitors (and Xwayland), or as
  the X11 window manager of a private Xvfb; each with a private system bus (gnome-shell needs
  one, an empty one will do), a private session bus, a runtime dir and a home of its own, input
  through the compositor's RemoteDesktop, screenshots and the overview's control.

Every process of a session carries a tag in its environment (VELMOR_TEST_SESSION), so that a
suite finds what is left of its own session while others run theirs side by side.

Needs Debian's /usr/bin/python3 with python3-gi (and python3-dbusmock for DBusMock)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import uuid

import harness

try:
    from gi.repository import Gio, GLib
    GI_MISSING = None
except ImportError as error:  # python3-gi is Debian's: the suites run on /usr/bin/python3
    GI_MISSING = str(error)


def require(*programs):
    """Skips (or, where every test must run, fails) a test that cannot run here: python3-gi,
    and each of `programs` as a path that must be executable."""
    if GI_MISSING:
        harness.missing(f"python3-gi is needed: {GI_MISSING}")
    for path in programs:
        if not os.access(path, os.X_OK):
            harness.missing(f"no program at {path!r}")

SESSION_CONF = "/usr/share/dbus-1/session.conf"
MOCKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session", "gnome_mocks")
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, which has python3-dbusmock
SIZE = (1280, 1024)  # the first monitor's, unless a session is told otherwise


class PrivateBus:
    """A dbus-daemon with the session bus's configuration on a socket of its own. Services it
    starts on demand inherit `env`."""

    def __init__(self, folder, name="session", env=None):
        self.socket = os.path.join(folder, f"{name}-bus")
        self.address = f"unix:path={self.socket}"
        self.process = subprocess.Popen(
            [harness.which("dbus-daemon"), f"--config-file={SESSION_CONF}",
             f"--address={self.address}", "--nofork", "--print-address=1"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        if not self.process.stdout.readline():  # printed once it listens
            raise RuntimeError(f"the private {name} bus did not start")
        self.process.stdout.close()

    def close(self):
        harness.end_process(self.process)


class Client:
    """A connection of the test's own to a bus."""

    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, name, path, interface, method, signature=None, *args, reply=None,
             timeout=10):
        """The reply's values as a tuple."""
        parameters = GLib.Variant(f"({signature})", args) if signature else None
        result = self.connection.call_sync(
            name, path, interface, method, parameters,
            GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NO_AUTO_START,
            int(timeout * 1000), None)
        return result.unpack() if result else ()

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", "s", name)[0]

    def own(self, name):
        """Owns a bus name on this connection (some services answer only such callers)."""
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", "su", name, 4)[0]  # DBUS_NAME_FLAG_DO_NOT_QUEUE
        if reply not in (1, 4):  # primary owner, or already owner
            raise RuntimeError(f"could not own {name}: {reply}")

    def close(self):
        if not self.connection.is_closed():
            self.connection.close_sync(None)


class DBusMock:
    """A python-dbusmock template on a bus, with the calls it logged."""

    def __init__(self, client, address, template, parameters=None, env=None):
        self.client = client
        module = {}
        path = os.path.join(MOCKS, f"{template}.py")
        if not os.path.exists(path):
            path = template  # one of python-dbusmock's own
        else:
            with open(path) as f:
                exec(compile(f.read(), path, "exec"), module)  # its BUS_NAME and MAIN_OBJ
        self.name, self.path = module.get("BUS_NAME"), module.get("MAIN_OBJ")
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "dbusmock", "--session", "--template", path,
             "--parameters", json.dumps(parameters or {})],
            env=dict(env or os.environ, DBUS_SESSION_BUS_ADDRESS=address),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        harness.wait_for(lambda: self.process.poll() is not None or client.has_owner(self.name),
                         10, f"the mock {self.name}")
        if self.process.poll() is not None:
            raise RuntimeError(f"the mock {self.name} ended at once")

    def call(self, interface, method, signature=None, *args):
        return self.client.call(self.name, self.path, interface, method, signature, *args)

    def calls(self, method):
        """The arguments of each call of `method` so far."""
        return [args for _, args in self.call("org.freedesktop.DBus.Mock", "GetMethodCalls", "s",
                                              method)[0]]

    def close(self):
        harness.end_process(self.process)


def _x_display_of(parent_pid):
    """The display number of the Xwayland that gnome-shell started, from its command line."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) != parent_pid:
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = [w.decode() for w in f.read().split(b"\0")]
        except (OSError, ValueError):
            continue
        if words and os.path.basename(words[0]) == "Xwayland":
            display = next((w for w in words[1:] if re.fullmatch(r":\d+", w)), None)
            auth = words[words.index("-auth") + 1] if "-auth" in words else None
            return display, auth
    return None, None


class GnomeShell:
    """gnome-shell in a session of its own: `mode` "wayland" (headless, with one virtual monitor
    per entry of `monitors` and Xwayland) or "x11" (the window manager of a private Xvfb, or of
    `x`, an XServer the caller started and closes). In `unsafe` mode the shell evaluates the
    scripts of any caller (eval, clear_banners).

    `env` is the session's environment: what a program started in the session sees (DISPLAY,
    WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, the tag)."""

    def __init__(self, mode="wayland", monitors=(SIZE,), extra_env=None, x=None, unsafe=False):
        harness.which("gnome-shell")
        self.mode = mode
        self.unsafe = unsafe
        self.tag = uuid.uuid4().hex
        self.folder = tempfile.mkdtemp(prefix=f"velmor-gnome-{mode}-")
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home, 0o700)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_TYPE": mode,
            "LANG": "C.UTF-8",
            "VELMOR_TEST_SESSION": self.tag,
            # Nothing of the machine's own dconf database: settings live as long as the shell.
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            **(extra_env or {}),
        }
        self.log = open(os.path.join(self.folder, "gnome-shell.log"), "w")
        self.x = x
        self.own_x = x is None
        self.process = None
        self.client = None
        try:
            self.system_bus = PrivateBus(self.folder, "system", self.env)
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus.address
            self.session_bus = PrivateBus(self.folder, "session", self.env)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus.address
            self.client = Client(self.session_bus.address)
            (self._start_wayland if mode == "wayland" else self._start_x11)(monitors)
            harness.wait_for(self._started, 60, "gnome-shell to start")
        except BaseException:
            self.close()
            raise

    def _start_wayland(self, monitors):
        self.env["WAYLAND_DISPLAY"] = f"velmor-{self.tag[:12]}"
        args = ["gnome-shell", "--headless", "--wayland", "--wayland-display",
                self.env["WAYLAND_DISPLAY"]]
        for width, height in monitors:
            args += ["--virtual-monitor", f"{width}x{height}"]
        self._spawn(args)

    def _start_x11(self, monitors):
        if self.own_x:
            (width, height), = monitors  # one Xvfb screen
            self.x = harness.XServer(size=(width, height))
        self.env["DISPLAY"] = self.x.display
        self._spawn(["gnome-shell", "--x11", "--replace"])

    def _spawn(self, args):
        if self.unsafe:
            args = [*args, "--unsafe-mode"]
        self.process = subprocess.Popen([harness.which(args[0]), *args[1:]], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def _starts(self):
        with open(self.log.name, errors="replace") as f:
            return f.read().count("GNOME Shell started at")

    def _started(self, starts=1):
        if self.process.poll() is not None:
            with open(self.log.name) as f:
                raise RuntimeError(f"gnome-shell ended:\n{f.read()[-3000:]}")
        if self._starts() < starts:
            return False
        if self.mode == "wayland":
            display, auth = _x_display_of(self.process.pid)
            if not display or not auth or not os.path.exists(auth):
                return False
            self.env.update(DISPLAY=display, XAUTHORITY=auth)
        return True

    def replace(self):
        """Restarts the shell in place, as GNOME on X11 does: a new shell replaces the running
        one as window manager and takes over its bus names."""
        if self.mode != "x11":
            raise ValueError("only GNOME on X11 restarts in place")
        starts, old = self._starts(), self.process
        self._spawn(["gnome-shell", "--x11", "--replace"])
        old.wait(20)
        harness.wait_for(lambda: self._started(starts + 1), 60, "the new gnome-shell to start")

    # What the shell offers on the session bus.
    def shell_call(self, path, interface, method, signature=None, *args, reply=None):
        return self.client.call("org.gnome.Shell", path, interface, method, signature, *args,
                                reply=reply)

    def set_overview(self, active):
        self.shell_call("/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set", "ssv",
                        "org.gnome.Shell", "OverviewActive", GLib.Variant("b", active))

    def overview_active(self):
        return self.shell_call("/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                               "ss", "org.gnome.Shell", "OverviewActive")[0]

    def eval(self, script):
        """Runs JavaScript in the shell (unsafe mode only); its result as a string."""
        success, result = self.shell_call("/org/gnome/Shell", "org.gnome.Shell", "Eval", "s",
                                          script)
        if not success:
            raise RuntimeError(f"the shell did not run {script!r}: {result}")
        return result

    def clear_banners(self):
        """Removes the shell's notifications (unsafe mode only). It greets a session run as root
        with a banner ("Logged in as a privileged user"), and keeps a banner over every window,
        fullscreen ones too, until the user is active again: a test's saver would never see it
        go."""
        self.eval("Main.messageTray.getSources().forEach(source => source.destroy())")

    def close_overview(self):
        """The shell starts in the overview, which would cover what a test shows."""
        self.set_overview(False)
        harness.wait_for(lambda: not self.overview_active(), 10, "the overview to close")

    def screenshot(self, path):
        """The whole screen as the shell paints it. The shell lets only a few callers take one:
        the screenshot tool's own name is one, so a connection owning it takes the picture."""
        if self.client_for_screenshots is None:
            self.client_for_screenshots = Client(self.session_bus.address)
            self.client_for_screenshots.own("org.gnome.Screenshot")
        success, written = self.client_for_screenshots.call(
            "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
            "org.gnome.Shell.Screenshot", "Screenshot", "bbs", False, False, path)
        if not success:
            raise RuntimeError(f"the screenshot failed: {written}")
        return written

    client_for_screenshots = None

    def remote_desktop(self):
        return RemoteDesktop(self.client)

    def session_processes(self):
        return harness.session_processes(self.tag)

    def stop(self, timeout=15):
        """Ends the session as a logout does: the shell, then the session bus."""
        harness.terminate(self.process, timeout)
        for client in (self.client_for_screenshots, self.client):
            if client:
                client.close()
        self.client_for_screenshots = self.client = None
        for bus in ("session_bus", "system_bus"):
            if hasattr(self, bus):
                getattr(self, bus).close()
        if self.x and self.own_x:
            self.x.close()

    def close(self):
        self.stop()
        harness.kill_session(self.tag)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class RemoteDesktop:
    """Input through the compositor's RemoteDesktop session, which counts as the user's
    activity and reaches X11 clients too. The session lives as long as its connection."""

    NAME = "org.gnome.Mutter.RemoteDesktop"
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self, client):
        self.client = client
        self.session, = client.call(self.NAME, "/org/gnome/Mutter/RemoteDesktop",
                                    self.NAME, "CreateSession", reply="(o)")
        self._call("Start")
        self.key(0xffe1)  # the first key of a session gets lost: a Shift to warm up

    def _call(self, method, signature=None, *args):
        return self.client.call(self.NAME, self.session, self.SESSION, method, signature, *args)

    def key(self, keysym):
        for pressed in (True, False):
            self._call("NotifyKeyboardKeysym", "ub", keysym, pressed)

    def nudge(self):
        """Moves the pointer by a pixel and back: the user is active, nothing is clicked."""
        for dx in (1.0, -1.0):
            self._call("NotifyPointerMotionRelative", "dd", dx, 0.0)

    def step(self, dx, dy):
        """Moves the pointer by (dx, dy), as a hand on the mouse does."""
        self._call("NotifyPointerMotionRelative", "dd", float(dx), float(dy))

    def click(self):
        for pressed in (True, False):
            self._call("NotifyPointerButton", "ib", 0x110, pressed)  # BTN_LEFT

    def move_to(self, x, y):
        """Moves the pointer to (x, y) of the first monitor, from its top-left corner."""
        self._call("NotifyPointerMotionRelative", "dd", -100000.0, -100000.0)
        self._call("NotifyPointerMotionRelative", "dd", float(x), float(y))

    def close(self):
        try:
            self._call("Stop")
        except GLib.Error:
            pass  # gone with the shell
