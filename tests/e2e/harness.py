"""What the end-to-end tests share: a private X server, real input, screenshots, and a saver
process started from a folder of its own with a fake velmor.bat that leaves a marker."""

import ctypes
import ctypes.util
import functools
import inspect
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

SCREEN = (1280, 1024)
TITLE = "Webclient Closing....."
TOLERANCE = 0.4  # seconds, for a loaded 2-core machine
PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                       "picture1.gif")
# Where screenshots and logs are kept. Suites run side by side: every file a test writes here is
# named for its test (SaverTestCase.artifact), never shared.
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())


def missing(what):
    """Skips a test that cannot run here, unless the run says every test must (CI does)."""
    if os.environ.get("VELMOR_E2E_REQUIRED"):
        raise RuntimeError(f"cannot run: {what}")
    raise unittest.SkipTest(what)


def which(name):
    path = shutil.which(name)
    if not path:
        missing(f"{name} is not installed")
    return path


def _start_server(args, what):
    """Starts an X server that writes its display number to a descriptor; returns both."""
    read, write = os.pipe()
    process = subprocess.Popen([*args, "-displayfd", str(write)], pass_fds=(write,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            os.close(read)
            process.wait()
            raise RuntimeError(f"{what} did not start")
        number += chunk
    os.close(read)
    return process, ":" + number.decode().strip()


@functools.cache
def libx11():
    """libX11, with the types of the calls the tests make."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_ulong]
    for function in (x11.XMapWindow, x11.XUnmapWindow, x11.XDestroyWindow):
        function.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    return x11


def open_display(display):
    """A connection of the test's own to the X server: (libx11(), the Display pointer)."""
    x11 = libx11()
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open {display}")
    return x11, connection


def wait_until_managing(display, name, process, timeout=20):
    """Waits until the window manager (`process`) frames a window of its own. A manager announces
    itself before it has finished starting, and openbox drops the map requests that come in
    between. One that ends meanwhile fails at once."""
    x11, connection = open_display(display)
    root = x11.XDefaultRootWindow(connection)
    probe = x11.XCreateSimpleWindow(connection, root, 0, 0, 8, 8, 0, 0, 0)

    def framed():
        root_out, parent, children, count = (ctypes.c_ulong(), ctypes.c_ulong(),
                                             ctypes.c_void_p(), ctypes.c_uint())
        x11.XQueryTree(connection, probe, root_out, parent, children, count)
        if children:
            x11.XFree(children)
        return parent.value not in (0, root)

    try:
        deadline = time.monotonic() + timeout
        while True:
            x11.XMapWindow(connection, probe)
            x11.XSync(connection, 0)
            if wait_for_quietly(framed, 0.5):
                return
            if process.poll() is not None:
                raise AssertionError(f"{name} ended (status {process.returncode})")
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} did not frame a window within {timeout} s")
            x11.XUnmapWindow(connection, probe)  # and ask again: the first request was dropped
            x11.XSync(connection, 0)
    finally:
        x11.XDestroyWindow(connection, probe)
        x11.XSync(connection, 0)
        x11.XCloseDisplay(connection)


def wait_for_quietly(predicate, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return False


class XServer:
    """A private Xvfb (24 bits a pixel unless told), optionally with openbox as its window
    manager."""

    def __init__(self, size=SCREEN, window_manager=False, dpi=None, depth=24):
        self.size = size
        args = [which("Xvfb"), "-screen", "0", f"{size[0]}x{size[1]}x{depth}", "-nolisten",
                "tcp", "-noreset"]
        if dpi:
            args += ["-dpi", str(dpi)]
        self.process, self.display = _start_server(args, "Xvfb")
        self._connected()
        if window_manager:
            self.start_window_manager()

    def _connected(self):
        self.env = dict(os.environ, DISPLAY=self.display)
        self.window_manager = None
        self.helpers = []  # panels and other clients the test started on this server

    def start_window_manager(self, command=("openbox", "--sm-disable")):
        self.window_manager = subprocess.Popen(
            [which(command[0]), *command[1:]], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                  check=False).find("window id") >= 0, 10,
                 f"{command[0]} to start")
        wait_until_managing(self.display, command[0], self.window_manager)

    def run(self, *args, check=True):
        result = subprocess.run([which(args[0]), *args[1:]], env=self.env, capture_output=True,
                                text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args} failed: {result.stderr}")
        return result.stdout

    def xdotool(self, *args):
        return self.run("xdotool", *map(str, args))

    def move_pointer(self, x, y):
        # xdotool's --sync waits 15 s for a move that does not happen when it is there already.
        if re.match(rf"x:{x} y:{y} ", self.xdotool("getmouselocation")):
            return
        self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", 1)

    def key(self, name):
        self.xdotool("key", name)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)
        return path

    def search(self, *criteria):
        """The ids of the windows an xdotool search finds. A window that goes while xdotool walks
        the tree (another client's short-lived one) stops it with BadWindow, having printed
        nothing: it is asked again."""
        for _ in range(10):
            try:
                return self.run("xdotool", "search", *criteria).split()
            except RuntimeError as failed:  # also when it finds nothing
                if "BadWindow" not in str(failed):
                    return []
        raise RuntimeError(f"xdotool search {criteria} kept failing with BadWindow")

    def visible_ids(self, *criteria):
        """The viewable windows an xdotool search finds; with no criteria every one but the root."""
        ids = self.search("--onlyvisible", *(criteria or ("--name", "")))
        if criteria:
            return ids
        root = int(re.search(r"Window id: (0x[0-9a-f]+)", self.run("xwininfo", "-root"))[1], 16)
        return [wid for wid in ids if int(wid) != root]

    def geometry(self, wid):
        """The window's inside as (x, y, w, h) on the root, and whether it is viewable; (None,
        False) once it is gone."""
        info = self.run("xwininfo", "-id", wid, check=False)
        numbers = {k: int(v) for k, v in re.findall(
            r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        if not numbers:
            return None, False
        return ((numbers["Absolute upper-left X"], numbers["Absolute upper-left Y"],
                 numbers["Width"], numbers["Height"]), "IsViewable" in info)

    def frame(self, wid):
        """The window with the frame its window manager drew around it, or else with the one
        the window's own top-level parent draws (an unmanaged window's)."""
        (x, y, w, h), _ = self.geometry(wid)
        left, right, top, bottom = 0, 0, 0, 0
        extents = self.run("xprop", "-id", wid, "_NET_FRAME_EXTENTS", check=False)
        if "=" in extents:
            left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
            return (x - left, y - top, w + left + right, h + top + bottom)
        return self.geometry(self.top_level(wid))[0]

    def top_level(self, wid):
        """The window's ancestor that is a child of the root (the window itself if it is one)."""
        while True:
            tree = self.run("xwininfo", "-id", wid, "-tree", check=False)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
            if not root or not parent or parent[1] in (root[1], "0x0"):
                return wid
            wid = parent[1]

    def override_redirect(self, wid):
        """Whether no window manager manages the window."""
        return "Override Redirect State: yes" in self.run("xwininfo", "-id", wid, check=False)

    def dialogs(self):
        """The saver dialogs showing, found by their title: [(id, inside box)]."""
        found = []
        for wid in self.visible_ids("--name", f"^{re.escape(TITLE)}$"):
            box, viewable = self.geometry(wid)
            if viewable:
                found.append((wid, box))
        return found

    def dialog(self):
        """The one saver dialog showing, as (id, inside box), or None."""
        return next(iter(self.dialogs()), None)

    def focused(self):
        return self.run("xdotool", "getwindowfocus", check=False).strip()

    def close(self):
        for process in (*self.helpers, self.window_manager, self.process):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


_XORG_CONF = """\
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual {virtual}
    Modes "{mode}"
  EndSubSection
EndSection
"""


class XorgServer(XServer):
    """A real Xorg server with the dummy video driver: no hardware, but it keeps the idle time
    that `xset s` sets, and has RandR outputs DUMMY0 to DUMMY15 for several monitors.

    `monitors` is how many monitors of `size` (1280x1024 unless told) stand side by side, left to
    right; `primary` is the index of the primary one."""

    def __init__(self, monitors=1, primary=0, window_manager=False, size=SCREEN):
        if os.geteuid() != 0:
            missing("the Xorg dummy server runs here only as root")
        which("Xorg")
        if not os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"):
            missing("xserver-xorg-video-dummy is not installed")
        width, height = size
        self.size = (width * monitors, height)
        self.folder = tempfile.mkdtemp(prefix="velmor-xorg-")
        config = os.path.join(self.folder, "xorg.conf")
        with open(config, "w") as f:
            f.write(_XORG_CONF.format(virtual=f"{width * max(monitors, 2)} {height * 2}",
                                      mode=f"{width}x{height}"))
        self.process, self.display = _start_server(
            [which("Xorg"), "-config", config, "-noreset", "-nolisten", "tcp", "-novtswitch",
             "-sharevts", "-logfile", os.path.join(self.folder, "Xorg.log")], "Xorg")
        self._connected()
        mode = f"{width}x{height}"
        for i in range(1, monitors):
            self.run("xrandr", "--addmode", f"DUMMY{i}", mode)
            self.run("xrandr", "--output", f"DUMMY{i}", "--mode", mode, "--right-of",
                     f"DUMMY{i - 1}")
        self.run("xrandr", "--output", f"DUMMY{primary}", "--primary")
        # Nothing of the server's own: no blanking, no idle time until a test sets one.
        self.run("xset", "s", "off", "-dpms")
        if window_manager:
            self.start_window_manager()

    def monitors(self):
        """The RandR monitors as (x, y, width, height, primary), as xrandr lists them."""
        found = []
        for line in self.run("xrandr", "--listmonitors").splitlines()[1:]:
            geometry = line.split()[2]  # 1280/339x1024/271+1280+0
            size, x, y = geometry.split("+")
            w, h = (part.split("/")[0] for part in size.split("x"))
            found.append((int(x), int(y), int(w), int(h), "*" in line.split()[1]))
        return found

    def close(self):
        super().close()
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_for(predicate, timeout, what, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


class SaverFolder:
    """A folder holding a copy of the saver and, unless told otherwise, a fake velmor.bat."""

    def __init__(self, binary, name="Velmor Test", batch=None, parent=None):
        base = parent or tempfile.mkdtemp(prefix="velmor-e2e-")
        self.root = base
        self.path = os.path.join(base, name)
        os.makedirs(self.path, exist_ok=True)
        self.binary = os.path.join(self.path, os.path.basename(binary))
        shutil.copy2(binary, self.binary)
        self.marker = os.path.join(self.path, "marker.txt")
        self.batch = os.path.join(self.path, "velmor.bat")
        if batch is not None:
            with open(self.batch, "w", newline="") as f:
                f.write(batch)
            os.chmod(self.batch, 0o755)

    def marker_lines(self):
        try:
            with open(self.marker, encoding="utf-8", errors="replace") as f:
                return [line.strip() for line in f.read().splitlines() if line.strip()]
        except FileNotFoundError:
            return []

    def launches(self):
        """The marker's lines of a fake batch file that writes "started ..." each time it runs."""
        return [line for line in self.marker_lines() if line.startswith("started")]


class OutputWatch:
    """A program of the test's whose standard output is read line by line on a thread of its
    own, each line handed to the subclass's take(line); stop() ends the program."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.take(line)

    def take(self, line):
        raise NotImplementedError

    def stop(self):
        end_process(self.process)
        self._thread.join(5)
        self.process.stdout.close()


class MarkerWatch:
    """Notes, from outside, the moment the marker file first appears."""

    def __init__(self, folder):
        self.folder = folder
        self.first_seen = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            if self.first_seen is None and os.path.exists(self.folder.marker):
                self.first_seen = time.monotonic()
            time.sleep(0.005)

    def stop(self):
        self._stop.set()
        self._thread.join()


def end_process(process, timeout=5):
    """Ends a process this test started, and its process group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def non_black_box(png):
    """The bounding box (x, y, width, height) of everything not black in a screenshot."""
    out = subprocess.run([which("convert"), png, "-fuzz", "1%", "-format",
                          "%@", "info:"], capture_output=True, text=True, check=True).stdout
    size, x, y = out.split("+")
    w, h = size.split("x")
    return int(x), int(y), int(w), int(h)


def image_size(png):
    out = subprocess.run([which("identify"), "-format", "%w %h", png],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def crop(png, box, out):
    x, y, w, h = box
    subprocess.run([which("convert"), png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out],
                   check=True)
    return out


PICTURE_START = 16  # 240 twips at 96 DPI, from the forms' screen's top left
PICTURE_SIZE = (196, 60)


def measure(png, box, what):
    """An ImageMagick figure (0 to 1) of a part of a screenshot: maxima, the brightest channel
    value, or mean."""
    x, y, w, h = box
    out = subprocess.run([which("convert"), png, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-format", f"%[fx:{what}]", "info:"], capture_output=True, text=True,
                         check=True).stdout
    return float(out)


def maximum(png, box):
    return measure(png, box, "maxima")


def masked(png, boxes, out):
    """A copy of a screenshot with the given parts painted black."""
    draws = []
    for x, y, w, h in boxes:
        draws += ["-draw", f"rectangle {x},{y} {x + w - 1},{y + h - 1}"]
    subprocess.run([which("convert"), png, "-fill", "black", *draws, out], check=True)
    return out


def differing_pixels(a, b):
    """How many pixels differ between two images of the same size."""
    result = subprocess.run([which("compare"), "-metric", "AE", a, b, "null:"],
                            capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


def picture_over_black(picture, out):
    subprocess.run([which("convert"), picture, "-background", "black", "-flatten", out],
                   check=True)
    return out


def ocr(png, single_line=False, light_on_dark=False):
    """The text tesseract reads in an image, made dark on light and scaled up first."""
    big = png + ".big.png"
    subprocess.run([which("convert"), png, "-colorspace", "gray",
                    *(["-negate"] if light_on_dark else []), "-threshold", "55%",
                    "-bordercolor", "white", "-border", "20", "-resize", "200%", big], check=True)
    return tesseract(big, "7" if single_line else "6")


def read_title(strip):
    """The text of a title bar the saver draws, light letters on a dark gradient: scaled up
    first, then cut at a level above the gradient's lightest and made dark on light."""
    big = strip + ".big.png"
    subprocess.run([which("convert"), strip, "-colorspace", "gray", "-resize", "400%",
                    "-threshold", "70%", "-negate", "-bordercolor", "white", "-border", "20", big],
                   check=True)
    return tesseract(big, "7")


# Tesseract's OpenMP threads spin while they wait for each other. Several of them at once on the
# same cores (suites side by side) then keep each other from running: a title that one reads in
# 0.07 s took eight of them 90 s together on four cores, and a look at the saver outlived its
# dialog. One thread each reads it as fast.
_TESSERACT_ENV = dict(os.environ, OMP_THREAD_LIMIT="1")


def tesseract(png, page_mode):
    """The text tesseract reads in an image, with the page segmentation mode given."""
    return subprocess.run([which("tesseract"), png, "-", "--psm", page_mode],
                          capture_output=True, text=True, env=_TESSERACT_ENV).stdout


def simulated_picture_position(width, height, at_ms, twips_per_pixel=15):
    """The picture's last place by `at_ms`, in pixels, from velmor-sim running the same forms."""
    sim = os.environ.get("VELMOR_SIM")
    if not sim:
        missing("VELMOR_SIM is not set")
    out = subprocess.run([sim, "--screen", f"{width}x{height}", "--twips-per-pixel",
                          str(twips_per_pixel), "--for", str(at_ms), "--", "/s"],
                         capture_output=True, text=True, check=True).stdout
    moves = [line.split() for line in out.splitlines() if " move Picture1 " in line]
    return (round(int(moves[-1][3]) / twips_per_pixel), round(int(moves[-1][4]) / twips_per_pixel))


class SaverTestCase(unittest.TestCase):
    """Ends every process a test started, and says whether the saver is still running."""

    def setUp(self):
        self.processes = []
        self._expected_picture = None

    def tearDown(self):
        for process in self.processes:
            end_process(process)

    def artifact(self, name):
        """A file in ARTIFACTS of this test's own: its suite file, class and method, then name."""
        suite = os.path.basename(inspect.getfile(type(self))).removesuffix(".py")
        return os.path.join(ARTIFACTS, f"{suite.removesuffix('_test')}-{type(self).__name__}-"
                                       f"{self._testMethodName.removeprefix('test_')}-{name}")

    def expected_picture(self):
        """The picture as the saver shows it, over black: made once a test, in a file of its own."""
        if not self._expected_picture:
            self._expected_picture = picture_over_black(PICTURE, self.artifact("picture.png"))
        return self._expected_picture

    def assertPictureAt(self, shot, left, top):
        at = crop(shot, (left, top, 196, 60), f"{shot}.picture-{left}-{top}.png")
        self.assertEqual(differing_pixels(at, self.expected_picture()), 0,
                         f"the picture is not at {left}, {top} in {shot}")

    def saver_folder(self, binary, batch, **kwargs):
        """A SaverFolder (see there) that goes with the test."""
        folder = SaverFolder(binary, batch=batch, **kwargs)
        self.addCleanup(shutil.rmtree, folder.path if "parent" in kwargs else folder.root, True)
        return folder

    def watch_marker(self, folder):
        marker = MarkerWatch(folder)
        self.addCleanup(marker.stop)
        return marker

    def launch(self, command, env, cwd):
        """Starts a program in a session of its own; its standard error is kept in
        process.errors."""
        errors = tempfile.TemporaryFile(mode="w+", prefix="velmor-stderr-")
        self.addCleanup(errors.close)
        process = subprocess.Popen(command, env=env, cwd=cwd, start_new_session=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=errors)
        process.errors = errors
        self.processes.append(process)
        return process

    def errors_of(self, process):
        process.errors.seek(0)
        return process.errors.read()

    def assertEnds(self, process, within=5.0):
        try:
            process.wait(within)
        except subprocess.TimeoutExpired:
            self.fail(f"the saver was still running {within} s later")
        self.assertEqual(process.returncode, 0)

    def assertRunning(self, process):
        self.assertIsNone(process.poll(), "the saver ended")

    def assertEventually(self, check, within, interval=0.25):
        """Runs `check`, which asserts, again until it passes; past `within` seconds its last
        failure stands. For what the saver shows once it has painted it."""
        deadline = time.monotonic() + within
        while True:
            try:
                return check()
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
            time.sleep(interval)

    # Both need self.x, the test's XServer.
    def wiggle(self, process, x=700, y=700):
        """Moves the pointer back and forth by one pixel until the saver ends, four moves at most:
        the first counted move only records, the next one ends it, even if the server folds a
        move into the one before (Wine does, now and then)."""
        for i in range(4):
            if process.poll() is not None:
                return
            self.x.move_pointer(x + i % 2, y)
            time.sleep(0.3)

    def wander(self):
        """Moves the pointer across the saver's surface, a pixel apart once among big jumps."""
        for x, y in ((100, 100), (900, 700), (901, 700), (300, 900)):
            self.x.move_pointer(x, y)
            time.sleep(0.1)


def alive(pid):
    """Whether a process runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def session_processes(tag):
    """(pid, command line) of every live process whose environment carries the session tag."""
    needle = f"VELMOR_TEST_SESSION={tag}".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = [w.decode(errors="replace") for w in f.read().split(b"\0") if w]
        except OSError:
            continue
        found.append((int(pid), words))
    return found


def terminate(process, timeout):
    """Ends one process as a logout ends it (SIGTERM), and waits for it; SIGKILL past `timeout`."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def kill_session(tag):
    """Whatever a session left behind goes, so that a failed test leaves nothing running."""
    for pid, _ in session_processes(tag):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
