"""Headless Wayland compositors with Xwayland, for the suites that need a Wayland session: sway
as the unprivileged user nobody (it will not run as root), kwin with a virtual output, and
weston headless or on its X11 backend, drawing on a private Xvfb. Each
runs in a folder and a runtime dir of its own, under a session tag in its environment that every
process of the session inherits, so that a suite can find what is left of its session even while
other suites run theirs side by side."""

import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import uuid

import harness

NOBODY = 65534
SIZE = (1280, 1024)
POINTER_SIZE = (24, 32)  # weston's pointer's picture, from a little above and left of its hot spot


class Compositor:
    """What the compositors share: the folder, the runtime dir, the session's environment, the
    session tag, running a program in the session, and ending the whole session."""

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
    search = harness.XServer.search
    visible_ids = harness.XServer.visible_ids
    dialogs = harness.XServer.dialogs
    dialog = harness.XServer.dialog

    def session_processes(self):
        return harness.session_processes(self.tag)

    def run(self, *args, check=True, timeout=30):
        """Runs a program in the session, with the session's environment."""
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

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

    def key(self, name):
        """A key to the focused X window (not counted as activity, see above)."""
        self.run("xdotool", "key", name)

    def screenshot(self, path):
        """The whole desktop, every output, through kwin's own screenshot interface."""
        self.run("spectacle", "-b", "-n", "-f", "-o", path, timeout=60)
        harness.wait_for(lambda: os.path.exists(path), 10, "spectacle's screenshot")
        return path


class Weston(Compositor):
    """weston 10 with its desktop shell and Xwayland, as root, drawing with pixman: on its
    headless backend (one output of SIZE, no input devices at all), or on its X11 backend, each
    output a window of SIZE on a private Xvfb, side by side as on the desktop, whose keyboard and
    pointer weston takes for its own seat (`x11_outputs` of them). Its screenshots take every
    output, as weston's own screenshooter does (weston runs with --debug for it); its idle
    timeout is off, so that it never blanks the outputs itself."""

    name = "weston"

    def __init__(self, x11_outputs=0, extra_env=None):
        super().__init__(extra_env)
        for tool in ("weston", "weston-screenshooter", "Xwayland"):
            harness.which(tool)
        self.host = None  # the Xvfb the X11 backend draws on
        self.pointer = None  # where the X11 backend's pointer was moved last
        width, height = SIZE
        args = [harness.which("weston"), "--xwayland", "--no-config", "--debug",
                "--idle-time=0", f"--socket=velmor-weston-{self.tag[:8]}",
                f"--log={os.path.join(self.folder, 'weston.log')}", "--use-pixman",
                f"--width={width}", f"--height={height}"]
        env = dict(self.env)
        if x11_outputs:
            self.host = harness.XServer(size=(width * x11_outputs, height))
            args += ["--backend=x11-backend.so", f"--output-count={x11_outputs}"]
            env["DISPLAY"] = self.host.display
        else:
            args += ["--backend=headless-backend.so"]
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="weston")
        self.process = subprocess.Popen(args, env=env, start_new_session=True,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        try:
            self.wayland_display = self._wait_for_socket(f"velmor-weston-{self.tag[:8]}")
            self.env["WAYLAND_DISPLAY"] = self.wayland_display
            self.display = harness.wait_for(self._xwayland_display, 20, "weston's Xwayland")
            self.env["DISPLAY"] = self.display
            if x11_outputs:
                self._outputs_side_by_side(x11_outputs)
        except BaseException:
            self.close()  # weston and its Xvfb go with a start that failed
            raise

    def _xwayland_display(self):
        try:
            with open(os.path.join(self.folder, "weston.log")) as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
        except FileNotFoundError:
            return None
        return found and found[1]

    def _outputs_side_by_side(self, count):
        """weston opens each output's window at the top left of its X server: moved to where
        the output stands on the desktop, so that a point on the Xvfb is that point of the
        desktop."""
        def windows():
            found = {}
            for line in self.host.run("xwininfo", "-root", "-children").splitlines():
                match = re.search(r"(0x[0-9a-f]+) \"Weston Compositor - screen(\d+)\"", line)
                if match:
                    found[int(match[2])] = match[1]
            return found if len(found) == count else None
        for index, wid in harness.wait_for(windows, 20, "weston's output windows").items():
            self.host.xdotool("windowmove", wid, index * SIZE[0], 0)

    def stop(self, timeout=10):
        super().stop(timeout)
        if self.host:
            self.host.close()

    def key(self, name):
        """A key on the X11 backend's keyboard, as the user presses it."""
        self.host.key(name)

    def move_pointer(self, x, y):
        """The X11 backend's pointer to a point of the desktop."""
        self.host.xdotool("mousemove", x, y)
        self.pointer = (x, y)

    def click(self):
        """The X11 backend's first button, where its pointer is."""
        self.host.xdotool("click", 1)

    def outputs(self):
        """Xwayland's RandR outputs, weston's, as (x, y, width, height) left to right."""
        found = re.findall(r"^XWAYLAND\d+ connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)",
                           self.run("xrandr"), re.M)
        return sorted((int(x), int(y), int(w), int(h)) for w, h, x, y in found)

    @property
    def size(self):
        """The desktop's size: all outputs, from the top left one."""
        outputs = self.outputs()
        return (max(x + w for x, _, w, _ in outputs), max(y + h for _, y, _, h in outputs))

    def geometry(self, wid):
        """Where weston shows the window, as (x, y, w, h), and whether it is viewable. weston 10
        leaves the frame of an ordinary window at the root's top left in X and shows it
        elsewhere; a fullscreen window's frame it puts at its output's top left. The saver's
        black window shows at the desktop's top left, its frame's margin outside it: both it and
        a fullscreen window show where X has them less their place in their frame."""
        box, viewable = harness.XServer.geometry(self, wid)
        chain = self._ancestors(wid)
        if box is None or len(chain) < 2:
            return box, viewable  # one nobody frames: where X has it
        (cx, cy, _, _), _ = harness.XServer.geometry(self, chain[-2])
        (fx, fy, _, _), _ = harness.XServer.geometry(self, chain[-1])
        x, y, w, h = box
        return (x - (cx - fx), y - (cy - fy), w, h), viewable

    def frame(self, wid):
        """The window with what is drawn around it: inside a framed window, the window's
        ancestor that lies right inside it (a title bar the saver draws); else the window."""
        chain = self._ancestors(wid)
        return self.geometry(chain[-3] if len(chain) >= 3 else wid)[0]

    def _ancestors(self, wid):
        """The window and its ancestors up to the child of the root, in that order."""
        chain = [wid]
        while True:
            tree = self.run("xwininfo", "-id", chain[-1], "-tree", check=False)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
            if not root or not parent or parent[1] in (root[1], "0x0"):
                return chain
            chain.append(parent[1])

    def screenshot(self, path):
        """Every output, as weston's screenshooter takes it."""
        shots = self.path("shots")
        os.makedirs(shots, exist_ok=True)
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        subprocess.run([harness.which("weston-screenshooter")], env=self.env, cwd=shots,
                       check=True, capture_output=True, timeout=30)
        shutil.move(os.path.join(shots, os.listdir(shots)[0]), path)
        if self.pointer:
            # weston draws its pointer into the picture: painted over, where it was moved last.
            x, y = self.pointer
            harness.masked(path, [(x - 4, y - 4, *POINTER_SIZE)], path)
        return path


def _read(path):
    try:
        with open(path) as f:
            text = f.read().strip()
    except FileNotFoundError:
        return None
    return text or None
