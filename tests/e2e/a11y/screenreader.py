"""A desktop with a real screen reader on a private Xvfb: a session bus of its own, the
accessibility bus on it, speech-dispatcher with its generic module speaking through a command of
ours (each utterance written to a file, lasting as long as it would take to say), and Orca itself
with settings of its own. Orca runs once per user at a time: suites that use it hold a lock."""

import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE)]  # the shared helpers
import harness  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
ORCA_LOCK = os.path.join(tempfile.gettempdir(), f"velmor-orca-{os.getuid()}.lock")

# The voice: writes when each utterance starts and ends; it lasts as long as it takes to say the
# text at about 14 characters a second at speech-dispatcher's rate 0 (given here from -1 to 1),
# so that speech falls behind as it does out loud. A stopped utterance never writes its end.
SPEAK = r"""#!/usr/bin/python3
import sys, time
text, rate, log = sys.argv[1], float(sys.argv[2] or 0), sys.argv[3]
with open(log, "a") as f:
    f.write(f"{time.monotonic():.3f} start {text}\n")
seconds = max(0.25, len(text) / 14.0) * 2 ** -rate
time.sleep(seconds)
with open(log, "a") as f:
    f.write(f"{time.monotonic():.3f} end {text}\n")
"""

SPEECHD_CONF = """\
AddModule "generic" "sd_generic" "generic.conf"
DefaultModule generic
LanguageDefaultModule "en" "generic"
AudioOutputMethod "alsa"
LogLevel 3
LogDir "{logs}"
"""
# The generic module opens the sound card at its start, and speaks through our command: ALSA's
# null device is card enough.
ASOUNDRC = "pcm.!default { type null }\n"

GENERIC_CONF = """\
GenericExecuteSynth "{speak} \\'$DATA\\' \\'$RATE\\' {log}"
AddVoice "en" "MALE1" "default"
GenericLanguage "en" "en" "utf-8"
GenericRateAdd 0
GenericRateMultiply 1
GenericPitchAdd 0
GenericPitchMultiply 1
"""

ORCA_SETTINGS = {
    "general": {
        "enableSpeech": True,
        "enableBraille": False,
        "enableBrailleMonitor": False,
        "enableKeyEcho": True,
        "enableTutorialMessages": False,
        "enableSound": False,
        "onlySpeakDisplayedText": False,
        "speechServerFactory": "orca.speechdispatcherfactory",
        "activeProfile": ["Default", "default"],
        "startingProfile": ["Default", "default"],
        "profile": ["Default", "default"],
    },
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {},
}


def _try_lock(f):
    try:
        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def _no_other_orca():
    mine = str(os.getuid())
    out = subprocess.run(["ps", "-u", mine, "-o", "comm="], capture_output=True, text=True).stdout
    return "orca" not in out.split()


class ReaderDesktop:
    """Xvfb, a session bus, the accessibility bus and Orca, all of this object's own; `env` is
    what a program needs to run in it. `speech()` is what was said so far. Without `reader`, no
    Orca; without `accessibility_bus`, none; without `session_bus`, no bus at all; with
    `window_manager`, openbox."""

    def __init__(self, size=harness.SCREEN, reader=True, accessibility_bus=True, session_bus=True,
                 window_manager=False):
        self.reader, self.accessibility_bus, self.session_bus = (
            reader, accessibility_bus and session_bus, session_bus)
        for program in (LAUNCHER, shutil.which("orca") or "orca", shutil.which("speech-dispatcher")
                        or "speech-dispatcher", shutil.which("dbus-daemon") or "dbus-daemon"):
            if not os.path.exists(program):
                harness.missing(f"{program} is not installed")
        self.processes = []
        self.root = tempfile.mkdtemp(prefix="velmor-reader-")
        self.x = None
        try:
            self._start(size, window_manager)
        except BaseException:
            self.close()
            raise

    def _path(self, *parts):
        """A file of this desktop's, its folder made."""
        path = os.path.join(self.root, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def _dir(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def _spawn(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def _start(self, size, window_manager):
        self.x = harness.XServer(size=size, window_manager=window_manager)
        runtime = self._dir("run")
        os.chmod(runtime, 0o700)
        self.env = dict(self.x.env, HOME=self._dir("home"),
                        XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=self._dir("home", ".config"),
                        XDG_DATA_HOME=self._dir("home", ".local", "share"),
                        XDG_CACHE_HOME=self._dir("home", ".cache"),
                        GTK_A11Y="atspi", NO_AT_BRIDGE="0", LANG="C.UTF-8", LANGUAGE="en")
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS",
                     "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
            self.env.pop(name, None)

        if not self.session_bus:
            return
        # The session bus, and the accessibility bus announced on it and on the root window.
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        bus.stdout.close()
        if not self.accessibility_bus:
            return
        self._spawn([LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        harness.wait_for(lambda: "AT_SPI_BUS(" in self.x.run("xprop", "-root", "AT_SPI_BUS",
                                                              check=False),
                         10, "the accessibility bus")
        if self.reader:
            self._start_reader()

    def _start_reader(self):
        # The voice.
        self.speech_log = self._path("speech.log")
        open(self.speech_log, "w").close()
        speak = self._path("speak.py")
        with open(speak, "w") as f:
            f.write(SPEAK)
        os.chmod(speak, 0o755)
        with open(os.path.join(self.env["HOME"], ".asoundrc"), "w") as f:
            f.write(ASOUNDRC)
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        with open(os.path.join(self._dir(config), "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(logs=self._dir("speechd-logs")))
        with open(os.path.join(self._dir(config, "modules"), "generic.conf"), "w") as f:
            f.write(GENERIC_CONF.format(speak=speak, log=self.speech_log))

        # Orca, with settings of its own.
        prefs = self._path("orca-prefs", "user-settings.conf")
        with open(prefs, "w") as f:
            json.dump(ORCA_SETTINGS, f)
        # Orca runs once per user: suites of other builds of this user's may start one too. They
        # take turns through a lock file, and one that has none is waited for.
        self._orca_lock = open(ORCA_LOCK, "w")
        harness.wait_for(lambda: _try_lock(self._orca_lock), 240, f"the lock {ORCA_LOCK}",
                         interval=0.2)
        self.debug_file = self._path("orca-debug.out")
        self._spawn(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                     "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                     "string:org.a11y.Status", "string:ScreenReaderEnabled",
                     "variant:boolean:true"], stdout=subprocess.DEVNULL).wait(10)
        for _ in range(3):
            harness.wait_for(_no_other_orca, 120, "another Orca of this user to end")
            self.orca = self._spawn(["orca", "--debug-file", self.debug_file, "-u",
                                     os.path.dirname(prefs)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            harness.wait_for(lambda: self.orca.poll() is not None or self._orca_ready(), 30,
                             "Orca to start")
            if self.orca.poll() is None:
                return
            if _no_other_orca():
                break  # it ended for a reason of its own
            # Another one started in between, and this one gave way to it: again once it is gone.
        raise RuntimeError(f"Orca ended at its start; see {self.debug_file}")

    def _orca_ready(self):
        # Its first words come once it listens to the desktop.
        return bool(self.spoken())

    def speech(self):
        """[(monotonic time, 'start'|'end', text)] of every utterance so far."""
        with open(self.speech_log, errors="replace") as f:
            lines = f.read().splitlines()
        said = []
        for line in lines:
            m = re.match(r"(\S+) (start|end) ?(.*)", line)
            if m:
                said.append((float(m[1]), m[2], m[3]))
        return said

    def spoken(self):
        """The texts of the utterances begun so far, in order."""
        return [text for _, what, text in self.speech() if what == "start"]

    def close(self):
        for process in reversed(self.processes):
            harness.end_process(process)
        if self.x:
            self.x.close()
        if getattr(self, "_orca_lock", None):
            self._orca_lock.close()  # and with it the lock
        # speech-dispatcher and its module were spawned by Orca's client, in their own sessions.
        for pid in _pids_with(self.root):
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass
        if not os.environ.get("VELMOR_KEEP_READER"):
            shutil.rmtree(self.root, ignore_errors=True)


def _pids_with(text):
    """The processes of this user whose environment names `text` (this desktop's folder)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found
