"""velmor-session on its own: which idle watch it hands over to in each kind of session, and the
idle time it reads from the defaults file. The script runs from a folder of its own beside stub
helpers, with stubs of xset, xss-lock and swayidle first on PATH that note how they were started;
its defaults file is a test file. Needs VELMOR_SESSION (the built script)."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402

SCRIPT = os.environ.get("VELMOR_SESSION", "")
LOGIND_HELPER = os.environ.get("VELMOR_LOGIND_SESSION", "")
DEFAULTS_LINE = "defaults=/etc/default/velmor\n"
# Notes its name and arguments, tab-separated, one call a line, and beside them the two paths
# swayidle's command reads from the environment.
RECORDER = """#!/bin/sh
{ printf '%s' "$(basename "$0")"; printf '\\t%s' "$@"; printf '\\n'; } >> "$RECORD"
printf '%s\\t%s\\n' "${VELMOR_SAVER:-}" "${VELMOR_SAVER_LOCK:-}" >> "$RECORD.env"
"""
# The login session as the test names it in LOGIND_SESSION, or none, and why.
LOGIND_SESSION = """#!/bin/sh
[ -n "${LOGIND_SESSION:-}" ] || { echo "velmor-logind-session: user 0 has no graphical session" >&2; exit 1; }
echo "$LOGIND_SESSION"
"""
# The compositor's globals as the test wrote them, or no compositor at all.
GLOBALS = """#!/bin/sh
[ -f "$GLOBALS" ] || exit 1
cat "$GLOBALS"
"""


def write_program(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)


class Entry(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(SCRIPT):
            harness.missing(f"no built velmor-session at {SCRIPT}")
        self.root = tempfile.mkdtemp(prefix="velmor-session-entry-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.lib = os.path.join(self.root, "lib")
        self.bin = os.path.join(self.root, "bin")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.lib, self.bin, self.runtime):
            os.mkdir(folder)
        self.defaults = os.path.join(self.root, "defaults")
        with open(SCRIPT) as f:
            text = f.read()
        self.assertEqual(text.count(DEFAULTS_LINE), 1)
        write_program(os.path.join(self.lib, "velmor-session"),
                      text.replace(DEFAULTS_LINE, f"defaults={self.defaults}\n"))
        write_program(os.path.join(self.lib, "Velmor.scr"), "#!/bin/sh\nexit 0\n")
        write_program(os.path.join(self.lib, "velmor-wayland-globals"), GLOBALS)
        write_program(os.path.join(self.lib, "velmor-logind-session"), LOGIND_SESSION)
        write_program(os.path.join(self.lib, "velmor-x11-idle"), RECORDER)
        for tool in ("xset", "xss-lock", "swayidle"):
            write_program(os.path.join(self.bin, tool), RECORDER)
        self.record = os.path.join(self.root, "record.txt")
        self.globals = os.path.join(self.root, "globals.txt")
        self.saver = os.path.join(self.lib, "Velmor.scr")

    def run_entry(self, idle_line="VELMOR_IDLE_SECONDS=42", globals_offered=None, **session):
        """Runs the entry in a session with the given environment; returns the programs the
        stubs saw started ([program, args...]), the environment paths each saw, and the
        entry's standard error."""
        if idle_line is not None:
            with open(self.defaults, "w") as f:
                f.write(idle_line + "\n")
        if globals_offered is not None:
            with open(self.globals, "w") as f:
                f.write("".join(name + "\n" for name in globals_offered))
        env = {"PATH": f"{self.bin}:/usr/bin:/bin", "RECORD": self.record,
               "GLOBALS": self.globals, "LOGIND_SESSION": "c1", **session}
        result = subprocess.run([os.path.join(self.lib, "velmor-session")], env=env,
                                capture_output=True, text=True, timeout=10)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.taken(self.record), self.taken(self.record + ".env"), result.stderr

    @staticmethod
    def taken(path):
        """The lines a stub wrote, split at its tabs; the file goes, for the next case."""
        if not os.path.exists(path):
            return []
        with open(path) as f:
            lines = f.read().splitlines()
        os.remove(path)
        return [line.split("\t") for line in lines]

    def test_each_kind_of_session_gets_its_own_watch(self):
        xset = ["xset", "s", "42", "42", "s", "noblank", "s", "noexpose"]
        x11 = [xset, ["xss-lock", "--ignore-sleep", "--session", "c1", "--", self.saver, "/s"]]
        own_watch = [xset, ["velmor-x11-idle", "--", self.saver, "/s"]]
        swayidle = [["swayidle", "-C", "/dev/null", "timeout", "42",
                     'exec flock -n "$VELMOR_SAVER_LOCK" "$VELMOR_SAVER" /s']]
        wayland = {"WAYLAND_DISPLAY": "wayland-1", "DISPLAY": ":1",
                   "XDG_SESSION_TYPE": "wayland", "XDG_RUNTIME_DIR": self.runtime}
        cases = [
            # (what, environment, globals, expected calls, words of the session log line)
            ("X11", {"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11"}, None, x11, None),
            ("X11 without a login session", {"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11",
                                             "LOGIND_SESSION": ""}, None, own_watch,
             "no login session for xss-lock: user 0 has no graphical session; Velmor starts on "
             "idle, but cannot answer lock requests"),
            ("startx from a console", {"DISPLAY": ":5", "XDG_SESSION_TYPE": "tty"}, None, x11,
             None),
            ("KDE on X11", {"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11",
                            "XDG_CURRENT_DESKTOP": "KDE"}, None, x11, None),
            ("sway", {**wayland, "XDG_CURRENT_DESKTOP": "sway"},
             ["wl_compositor", "org_kde_kwin_idle", "wl_seat"], swayidle, None),
            ("KDE Plasma on Wayland", {**wayland, "XDG_CURRENT_DESKTOP": "KDE"},
             ["wl_compositor", "ext_idle_notifier_v1", "org_kde_kwin_idle"], swayidle, None),
            ("a compositor without an idle protocol", wayland,
             ["wl_compositor", "xdg_wm_base", "zwp_idle_inhibit_manager_v1"], [],
             "offers no idle protocol"),
            ("a Wayland session whose compositor cannot be reached, Xwayland's DISPLAY set",
             {**wayland, "WAYLAND_DISPLAY": ""}, None, [], "cannot be reached"),
            ("Wayland without Xwayland", {**wayland, "DISPLAY": ""}, ["ext_idle_notifier_v1"],
             [], "no Xwayland"),
            ("Wayland without a runtime folder", {**wayland, "XDG_RUNTIME_DIR": ""},
             ["ext_idle_notifier_v1"], [], "XDG_RUNTIME_DIR"),
            ("GNOME on X11 without the GNOME watcher", {"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11",
                                                        "XDG_CURRENT_DESKTOP": "ubuntu:GNOME"},
             None, [], "velmor-gnome-idle is not installed"),
            ("no display at all", {"XDG_SESSION_TYPE": "tty"}, None, [],
             "neither a Wayland compositor nor an X display"),
        ]
        for what, env, offered, expected, complaint in cases:
            with self.subTest(what):
                calls, envs, stderr = self.run_entry(globals_offered=offered, **env)
                if os.path.exists(self.globals):
                    os.remove(self.globals)
                self.assertEqual(calls, expected)
                if complaint:
                    self.assertEqual(len(stderr.splitlines()), 1, stderr)
                    self.assertIn(complaint, stderr)
                    if not calls:
                        self.assertIn("Velmor will not start on idle in this session", stderr)
                else:
                    self.assertEqual(stderr, "")
                if expected == swayidle:
                    self.assertEqual(envs, [[self.saver,
                                             os.path.join(self.runtime, "velmor-saver.lock")]])

    def test_gnome_hands_over_to_its_watcher_on_wayland_and_on_x11(self):
        write_program(os.path.join(self.lib, "velmor-gnome-idle"), RECORDER)
        watcher = [["velmor-gnome-idle", "--idle-seconds", "42", "--", self.saver, "/s"]]
        for env in ({"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11", "XDG_CURRENT_DESKTOP": "GNOME"},
                    {"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ":0", "XDG_SESSION_TYPE": "wayland",
                     "XDG_RUNTIME_DIR": self.runtime,
                     "XDG_CURRENT_DESKTOP": "GNOME-Classic:GNOME"}):
            with self.subTest(env["XDG_SESSION_TYPE"]):
                calls, _, stderr = self.run_entry(globals_offered=["ext_idle_notifier_v1"], **env)
                self.assertEqual((calls, stderr), (watcher, ""))

    def test_idle_time_is_parsed_and_a_bad_one_reported_with_the_default(self):
        planted = os.path.join(self.root, "planted")
        good = [
            ("VELMOR_IDLE_SECONDS=600", "600"),
            ("VELMOR_IDLE_SECONDS=1", "1"),
            ("VELMOR_IDLE_SECONDS=86400", "86400"),
            ('VELMOR_IDLE_SECONDS="7"', "7"),
            ("VELMOR_IDLE_SECONDS='8'", "8"),
            ("VELMOR_IDLE_SECONDS=0600", "600"),  # decimal, not octal
            ("VELMOR_IDLE_SECONDS=12   # two minutes would be 120", "12"),
            ("  export VELMOR_IDLE_SECONDS=9", "9"),
            ("# VELMOR_IDLE_SECONDS=5\nVELMOR_IDLE_SECONDS=30\nVELMOR_IDLE_SECONDS=31", "31"),
            ("VELMOR_IDLE_SECONDS=44", "44"),
            ("VELMOR_IDLE_SECONDS=300\r", "300"),  # saved with Windows line ends
            ("# the idle time\r\nexport VELMOR_IDLE_SECONDS='45'\r", "45"),
            ("OTHER=1", "600"),  # not set: the default, and nothing to say
            (None, "600"),  # no file at all
        ]
        bad = ["VELMOR_IDLE_SECONDS=0", "VELMOR_IDLE_SECONDS=86401", "VELMOR_IDLE_SECONDS=",
               "VELMOR_IDLE_SECONDS=ten", "VELMOR_IDLE_SECONDS=1e3", "VELMOR_IDLE_SECONDS=-5",
               "VELMOR_IDLE_SECONDS=5.5", "VELMOR_IDLE_SECONDS= 9",
               "VELMOR_IDLE_SECONDS=99999999999999999999", "VELMOR_IDLE_SECONDS=\"5",
               f"VELMOR_IDLE_SECONDS=$(touch {planted})", f"VELMOR_IDLE_SECONDS=`touch {planted}`",
               f"VELMOR_IDLE_SECONDS=5; touch {planted}"]
        # Not a setting in shell syntax: ignored, and said, even beside one that counts.
        blanks = [("VELMOR_IDLE_SECONDS = 300", "600"), ("VELMOR_IDLE_SECONDS =300", "600"),
                  ("VELMOR_IDLE_SECONDS = 300\nVELMOR_IDLE_SECONDS=50", "50")]
        x11 = {"DISPLAY": ":5", "XDG_SESSION_TYPE": "x11"}
        for line, seconds in blanks:
            with self.subTest(line):
                calls, _, stderr = self.run_entry(idle_line=line, **x11)
                self.assertEqual(calls[0][:4], ["xset", "s", seconds, seconds])
                self.assertEqual(len(stderr.splitlines()), 1, stderr)
                self.assertIn(f"VELMOR_IDLE_SECONDS in {self.defaults} has blanks around its =",
                              stderr)
                self.assertIn("VELMOR_IDLE_SECONDS = 300" if " = " in line
                              else "VELMOR_IDLE_SECONDS =300", stderr)
        for line, seconds in good + [(line, "600") for line in bad]:
            with self.subTest(line):
                if line is None and os.path.exists(self.defaults):
                    os.remove(self.defaults)
                calls, _, stderr = self.run_entry(idle_line=line, **x11)
                self.assertEqual(calls[0][:4], ["xset", "s", seconds, seconds])
                if (line, seconds) in good:
                    self.assertEqual(stderr, "")
                else:
                    self.assertEqual(len(stderr.splitlines()), 1, stderr)
                    self.assertIn(f"VELMOR_IDLE_SECONDS in {self.defaults} is not a whole number",
                                  stderr)
                    self.assertIn("the idle time is 600 seconds", stderr)
                self.assertFalse(os.path.exists(planted), "the defaults file was run")


class LogindSession(unittest.TestCase):
    """velmor-logind-session against the logind mock: the session it names for xss-lock."""

    def test_the_named_session_else_the_users_graphical_one_else_none_and_why(self):
        import logind  # noqa: E402 (needs dbus-daemon; the stub cases above do not)
        if not os.access(LOGIND_HELPER, os.X_OK):
            harness.missing(f"no built velmor-logind-session at {LOGIND_HELPER!r}")
        cases = [
            # (how logind answers, XDG_SESSION_ID, the session named or the words of why not)
            ({}, "c1", "c1"),
            ({"display": False}, "c1", "c1"),
            ({}, None, "c1"),
            ({}, "c7", "c1"),  # a stale id: the user's graphical session
            ({"display": False}, None, "user 0 has no graphical session"),
            ({"display": False}, "c7", "logind has no session c7"),
            ({"session": False}, "c1", "logind has no session c1"),
        ]
        mocks = {}
        try:
            for answers, named, expected in cases:
                with self.subTest(answers=answers, XDG_SESSION_ID=named):
                    key = tuple(sorted(answers.items()))
                    if key not in mocks:
                        mocks[key] = logind.LogindMock(**answers)
                    env = {"PATH": "/usr/bin:/bin",
                           "DBUS_SYSTEM_BUS_ADDRESS": mocks[key].address,
                           **({"XDG_SESSION_ID": named} if named else {})}
                    result = subprocess.run([LOGIND_HELPER], env=env, capture_output=True,
                                            text=True, timeout=15)
                    if expected == "c1":
                        self.assertEqual((result.returncode, result.stdout, result.stderr),
                                         (0, "c1\n", ""))
                    else:
                        self.assertEqual((result.returncode, result.stdout), (1, ""))
                        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                        self.assertTrue(result.stderr.startswith("velmor-logind-session: "))
                        self.assertIn(expected, result.stderr)
            # No system bus at all.
            result = subprocess.run([LOGIND_HELPER], capture_output=True, text=True, timeout=15,
                                    env={"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent"})
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot reach the system bus", result.stderr)
        finally:
            for mock in mocks.values():
                mock.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
