"""Headless Wayland compositors with Xwayland, for the suites that need a Wayland session: sway
as the unprivileged user nobody (it will not run as root) and kwin with a virtual output. Each
runs in a folder and a runtime dir of its own, under a session tag in its environment that every
process of the session inherits, so that a suite can find what is left of its session even while
other suites run theirs side by side."""

import glob
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import uuid

import harness

NOBODY = 65534
SIZE = (1280, 1024)


class Compositor:
    """What both compositors share: the folder, the runtime dir, the session's environment, the
    session tag, and ending the whole session."""

    name = "compositor"
    uid = 0

    def __init__(self, extra_env=None):
        self.tag = uuid.uuid4().hex
        self.folder = tempfile.mkdtemp(prefix=f"velmor-{self.name}-")
        os.chmod(self.folder, 0o755)
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, self.uid, self.uid)
        # Files the session's own processes write (as its user) and the test reads.
        self.shared = os.path.join(self.folder, "files")
        os.mkdir(self.shared, 0o755)
        os.chown(self.shared, self.uid, self.uid)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.shared,
            "XDG_RUNTIME_DIR": self.runtime,
            "VELMOR_TEST_SESSION": self.tag,
            # Where the fixture's velmor.bat notes its starts in this session.
            "VELMOR_TEST_MARKER": os.path.join(self.shared, "marker.txt"),
            **(extra_env or {}),
        }
        self.marker = self.env["VELMOR_TEST_MARKER"]
        self.log = open(os.path.join(self.folder, f"{self.name}.log"), "w")
        self.process = None

    def path(self, name):
        return os.path.join(self.shared, name)

    # The window queries of harness.XServer, on the session's Xwayland (through `run`).
    geometry = harness.XServer.geometry
    frame = harness.XServer.frame
    top_level = harness.XServer.top_level
    override_redirect = harness.XServer.override_redirect
    visible_ids = harness.XServer.visible_ids
    dialogs = harness.XServer.dialogs
    dialog = harness.XServer.dialog

    def session_processes(self):
        return harness.session_processes(self.tag)

    def stop(self, timeout=10):
        """Ends the compositor as a logout does, and waits for it."""
        harness.terminate(self.process, timeout)

    def close(self):
        self.stop()
        harness.kill_session(self.tag)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def _wait_for_socket(self, pattern="wayland-*", timeout=20):
        def socket():
            if self.process.poll() is not None:
                with open(self.log.name) as f:
                    raise RuntimeError(f"{self.name} ended:\n{f.read()[-3000:]}")
            names = [p for p in glob.glob(os.path.join(self.runtime, pattern))
                     if not p.endswith(".lock")]
            return names[0] if names else None
        return os.path.basename(harness.wait_for(socket, timeout, f"{self.name}'s socket"))


class Sway(Compositor):
    """sway 1.7 headless (pixman, no input devices) with Xwayland, as nobody. Xwayland starts with
    the first X client and admits only nobody's clients; wtype's keys count as activity.

    `outputs` headless outputs, the first SIZE and each further one added with create_output;
    `background` a colour (#rrggbb) that every output shows where no window is; `config` more
    lines of sway's configuration."""

    name = "sway"
    uid = NOBODY

    def __init__(self, extra_env=None, outputs=1, background=None, config=""):
        super().__init__(extra_env)
        for tool in ("sway", "swaymsg", "setpriv", "Xwayland"):
            harness.which(tool)
        config_path = os.path.join(self.folder, "config")
        with open(config_path, "w") as f:
            f.write(f"xwayland enable\noutput HEADLESS-1 resolution {SIZE[0]}x{SIZE[1]}\n")
            if background:
                f.write(f"output * bg {background} solid_color\n")
            f.write(config)
        self.env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                        WLR_LIBINPUT_NO_DEVICES="1", XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="sway")
        self.process = subprocess.Popen(
            [*self.as_user(), "sway", "-c", config_path], env=self.env, start_new_session=True,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.wayland_display = self._wait_for_socket()
        self.swaysock = harness.wait_for(
            lambda: next(iter(glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))), None),
            20, "sway's IPC socket")
        self.env.update(WAYLAND_DISPLAY=self.wayland_display, SWAYSOCK=self.swaysock)
        for _ in range(outputs - 1):
            self.run("swaymsg", "create_output")
        # sway hands its children Xwayland's display, which it reserved at start.
        where = self.path("display.txt")
        self.exec(f"echo $DISPLAY > {shlex.quote(where)}")
        self.display = harness.wait_for(lambda: _read(where), 20, "sway's DISPLAY")
        self.env["DISPLAY"] = self.display

    @staticmethod
    def as_user():
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]

    def exec(self, command):
        """Runs a shell command as sway's own children run, with the session's environment."""
        subprocess.run([harness.which("swaymsg"), "exec", command], env=self.env, check=True,
                       capture_output=True, timeout=10)

    def run(self, *args, check=True, timeout=30):
        """Runs a program as the session's user, with the session's environment."""
        result = subprocess.run([*self.as_user(), *args], env=self.env, capture_output=True,
                                text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def key(self, name="Escape"):
        # The pauses keep the virtual keyboard's key from being lost to its own set-up.
        self.run("wtype", "-s", "200", "-k", name, "-s", "200")

    def outputs(self):
        """sway's outputs as (name, (x, y, width, height)), left to right."""
        found = json.loads(self.run("swaymsg", "-t", "get_outputs", "-r"))
        return sorted(((o["name"], tuple(o["rect"][k] for k in ("x", "y", "width", "height")))
                       for o in found), key=lambda o: o[1])

    def screenshot(self, path, output="HEADLESS-1"):
        """One output, as grim takes it as the session's user."""
        inside = self.path(os.path.basename(path))
        self.run("grim", "-o", output, inside)
        shutil.copyfile(inside, path)
        os.remove(inside)
        return path


class Kwin(Compositor):
    """kwin_wayland 5.27 with a virtual output and Xwayland, as root, on a D-Bus session of its
    own. Its installed binary carries file capabilities that a container's bounding set may lack;
    a copy of it (a name that still ends in kwin_wayland) carries none. No injected input counts
    as activity there."""

    name = "kwin"

    def __init__(self, session_command, extra_env=None, outputs=1):
        """`session_command` runs in the session once Xwayland is up, as kwin starts the
        applications it is given. `outputs` virtual outputs of SIZE stand side by side."""
        super().__init__(extra_env)
        for tool in ("kwin_wayland", "dbus-run-session", "Xwayland"):
            harness.which(tool)
        binary = os.path.join(self.folder, "kwin_wayland")
        shutil.copy(harness.which("kwin_wayland"), binary)
        socket = f"velmor-kwin-{self.tag[:8]}"
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE",
                        KDE_FULL_SESSION="true", QT_QPA_PLATFORM="wayland")
        where = self.path("display.txt")
        started = os.path.join(self.folder, "session.sh")
        with open(started, "w") as f:
            f.write("#!/bin/sh\n"
                    f'echo "$DISPLAY $DBUS_SESSION_BUS_ADDRESS $(date +%s.%N) '
                    f'${{XAUTHORITY:--}}" > '
                    f"{shlex.quote(where)}\n{session_command}\n")
        os.chmod(started, 0o755)
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", binary, "--virtual", "--xwayland", "--no-lockscreen",
             "--width", str(SIZE[0]), "--height", str(SIZE[1]), "--output-count",
             str(outputs), "--socket", socket, started],
            env=self.env, start_new_session=True, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT)
        self.wayland_display = self._wait_for_socket(socket)
        self.display, bus, started, auth = harness.wait_for(lambda: _read(where), 30,
                                                            "kwin's Xwayland").split()
        self.session_started = float(started)  # when kwin ran the session command
        self.env.update(WAYLAND_DISPLAY=self.wayland_display, DISPLAY=self.display,
                        DBUS_SESSION_BUS_ADDRESS=bus)
        if auth != "-":
            self.env["XAUTHORITY"] = auth
        self.binary = binary

    def stop(self, timeout=10):
        """Ends kwin as a logout does; dbus-run-session then ends the session's bus."""
        for pid, words in self.session_processes():
            if words[:1] == [self.binary]:
                os.kill(pid, 15)
        if self.process and self.process.poll() is None:
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        super().stop(timeout)

    def run(self, *args, check=True, timeout=30):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def key(self, name):
        """A key to the focused X window (not counted as activity, see above)."""
        self.run("xdotool", "key", name)

    def screenshot(self, path):
        """The whole desktop, every output, through kwin's own screenshot interface."""
        self.run("spectacle", "-b", "-n", "-f", "-o", path, timeout=60)
        harness.wait_for(lambda: os.path.exists(path), 10, "spectacle's screenshot")
        return path


def _read(path):
    try:
        with open(path) as f:
            text = f.read().strip()
    except FileNotFoundError:
        return None
    return text or None
