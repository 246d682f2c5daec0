"""A login manager for the X11 session suites and the session benchmark: python3-dbusmock's logind
on a private D-Bus that stands in for the system bus, holding one session, c1, of root's.

How it answers the questions xss-lock and velmor-session ask depends on how the session's
programs were started:
  by_pid   GetSessionByPID finds c1, as for a program inside the session's scope; False: it
           finds none, as for a program a desktop started as a systemd user unit
  display  the user's graphical session (the User's Display property) is c1; False: none
  session  False: logind holds no session at all"""

import os
import subprocess

import harness

SESSION_PATH = "/org/freedesktop/login1/session/c1"


class LogindMock:
    def __init__(self, by_pid=True, display=True, session=True):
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
            self._set_up(by_pid, display, session)
        except BaseException:
            self.close()
            raise

    def _set_up(self, by_pid, display, session):
        harness.wait_for(lambda: "true" in self._send(
            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.login1"), 20,
            "the logind mock")
        # The template's GetUser cannot take a number; logind's answers with the user's path.
        self._add_method("GetUser", "u", "o",
                         "ret = dbus.ObjectPath('/org/freedesktop/login1/user/%d' % args[0])")
        if session:
            reply = self._send("--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.DBus.Mock.AddSession", "string:c1",
                               "string:seat0", "uint32:0", "string:root", "boolean:true")
            if SESSION_PATH not in reply:
                raise RuntimeError(f"the logind mock did not add session c1: {reply!r}")
            if display:
                self._python("bus.get_object('org.freedesktop.login1', "
                             "'/org/freedesktop/login1/user/0').Set("
                             "'org.freedesktop.login1.User', 'Display', dbus.Struct(("
                             "'c1', dbus.ObjectPath(sys.argv[2])), signature='so'), "
                             "dbus_interface='org.freedesktop.DBus.Properties')", SESSION_PATH)
        if session and by_pid:
            self._add_method("GetSessionByPID", "u", "o", f"ret = dbus.ObjectPath({SESSION_PATH!r})")
        else:
            self._add_method("GetSessionByPID", "u", "o",
                             "raise dbus.exceptions.DBusException('PID %d does not belong to any "
                             "known session' % args[0], "
                             "name='org.freedesktop.login1.NoSessionForPID')")

    def _add_method(self, name, in_signature, out_signature, code):
        self._send("--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                   "org.freedesktop.DBus.Mock.AddMethod", "string:org.freedesktop.login1.Manager",
                   f"string:{name}", f"string:{in_signature}", f"string:{out_signature}",
                   f"string:{code}")

    def _python(self, code, *args):
        """Runs D-Bus code of Debian's python3-dbus against the mock's bus (as `bus`)."""
        subprocess.run(["/usr/bin/python3", "-c", "import dbus, sys; "
                        "bus = dbus.bus.BusConnection(sys.argv[1]); " + code, self.address,
                        *args], check=True, timeout=10, capture_output=True)

    def emit(self, path, interface, name, signature, *args):
        """Sends a signal from the login manager, as logind does before a suspend (the manager's
        PrepareForSleep) or for `loginctl lock-session` (the session's Lock)."""
        self._python("bus.get_object('org.freedesktop.login1', sys.argv[2]).EmitSignal("
                     "sys.argv[3], sys.argv[4], sys.argv[5], eval(sys.argv[6]), "
                     "dbus_interface='org.freedesktop.DBus.Mock')",
                     path, interface, name, signature, repr(list(args)))

    def watched(self):
        """Whether a client of the bus listens to session c1's signals (as xss-lock does for
        its Lock, once it has subscribed)."""
        rules = self._send("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Debug.Stats.GetAllMatchRules")
        return f"path='{SESSION_PATH}'" in rules

    def lock(self):
        """A lock request for c1, as `loginctl lock-session` makes logind send it."""
        self.emit(SESSION_PATH, "org.freedesktop.login1.Session", "Lock", "")

    def _send(self, *args):
        return subprocess.run(["dbus-send", "--system", "--print-reply", *args], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout

    def close(self):
        for process in (self.mock, self.bus):
            process.terminate()
            process.wait(5)
