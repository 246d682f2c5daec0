"""What the saver must do on every desktop, written once; a desktop's test file makes each suite a
test case by mixing it with an adapter of its own (a harness.SaverTestCase below Desktop), which
provides:

  open_session()          a class method, run once for the class: opens the session, cls.x,
                          handing what must be closed at the end to cls.opens(part)
  x                       the session's X display: run(), geometry(), frame() as harness.XServer
  monitors()              the monitors as (x, y, w, h), the primary (the forms' screen) first
  screenshots(name)       [(png, (x, y, w, h))]: pictures that show every monitor between them,
                          each with the part of the desktop it shows; named for the test
                          (default: one of x's whole screen, x.size)
  key(name)               a key as the user presses it (an X keysym name; default x.key)
  nudge(i)                the pointer moved by one pixel, back and forth as i counts up
  start_program(command)  a program of the user's, started in the session, as a process
  command(folder)         how the saver is started from its folder
  panels()                the panels' boxes on the desktop, settled (default: found on X)
  to_cover()              more boxes that must show before the saver starts (default none)
  prepare()               what the desktop shows before each test (default nothing)
  dialog_area(dialog)     the dialog with everything its window manager draws around it
  prepare_program(), give_focus(wid), focused()   the user's xterm started, given the keys
                          where the desktop does not give them itself, and the focused window
  keys_held_by(window)    whether the saver's window has the keys (default: the X focus where
                          a window manager manages it, else the saver's keyboard grab)
  panel_count             how many panels must show before the saver starts (default none)
  title_bar_unannounced   whether the window manager draws a title bar it sets no
                          _NET_FRAME_EXTENTS for (sway)
  keys_come_back          whether the desktop hands the user's window the keys back once the
                          saver's windows, which it manages, go (default yes)
  keys_back_within        within how many seconds it does (default 2)
  draws_title             whether the saver draws the dialog's title bar although a window
                          manager manages its windows (weston; default no)

The user's program (an xterm) has the keys when the saver starts, so every test checks that the
saver takes them from it; and the saver's picture, dialog and every monitor are looked at in
screenshots at fixed moments of its run, with no input between them.

The mixins are plain classes, so that only the adapters' test cases run."""

import os
import re
import subprocess
import sys
import time

import harness
import xclients

STOPPED = "velmor: event 2: STOP SHUTDOWN! was pressed; velmor.bat will not be started"
BATCH = '#!/bin/sh\necho "started $(date +%s.%N)" >> marker.txt\n'
SAVER = os.environ.get("VELMOR_LINUX_SAVER", "")
# The first look at the saver comes 1.5 s after its start; a compositor that paints a frame or
# more late, or a loaded machine, gets until FIRST_LOOK_BY to show it.
FIRST_LOOK, FIRST_LOOK_BY = 1.5, 5.0
LAUNCH_AT, LAUNCH_TOLERANCE = 11.0, 1.0  # seconds from the dialog's showing, on a loaded machine


def grown(box, by):
    x, y, w, h = box
    return (x - by, y - by, w + 2 * by, h + 2 * by)


def until(start, seconds):
    time.sleep(max(0.0, start + seconds - time.monotonic()))


def unmanaged(x, wid):
    """Whether no window manager manages the window: its top-level window is override-redirect."""
    return x.override_redirect(x.top_level(wid))


def panel_boxes(x, monitors):
    """The bars along a monitor's top or bottom edge that X shows: top-level windows (a window
    manager's frame, or the panel itself) 10 to 64 pixels high and at least 200 wide."""
    tree = x.run("xwininfo", "-root", "-children", check=False)
    found = []
    for wid, w, h, left, top in re.findall(
            r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+$", tree, re.M):
        w, h, left, top = int(w), int(h), int(left), int(top)
        if not (10 <= h <= 64 and w >= 200):
            continue
        if not any(mx <= left < mx + mw and (abs(top - my) <= 2 or abs(top + h - my - mh) <= 2)
                   for mx, my, mw, mh in monitors):
            continue
        box, viewable = x.geometry(wid)
        if viewable:
            found.append(box)
    return sorted(set(found))


class Desktop(harness.SaverTestCase):
    """What every adapter shares: the saver started from a folder of its own with its standard
    error kept, the user's program focused first, and the looks at the screen."""

    panel_count = 0  # how many panels the desktop shows at least
    title_bar_unannounced = False  # a window manager that frames windows without saying so
    keys_come_back = True  # whether the desktop gives the user's window the keys back
    keys_back_within = 2.0  # ... within so many seconds of the saver's end
    draws_title = False  # whether the saver draws the dialog's title bar under a window manager

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(SAVER):
            harness.missing(f"no Linux build at {SAVER}")
        cls.opened = []
        try:
            cls.open_session()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        while cls.opened:
            cls.opened.pop().close()

    @classmethod
    def opens(cls, part):
        """Something of the session's (a server, a bus, a compositor) that has close(); closed
        with the class, the last opened first."""
        cls.opened.append(part)
        return part

    @classmethod
    def wait_for_window_manager(cls, what):
        """Until the session's X window manager has announced itself on the root window."""
        harness.wait_for(lambda: "window id" in cls.x.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 20, what, interval=0.1)

    # ---- What an adapter may replace ----

    def screenshots(self, name):
        return [(self.x.screenshot(self.artifact(name)), (0, 0, *self.x.size))]

    def key(self, name):
        self.x.key(name)

    def panels(self):
        seen = []

        def settled():
            boxes = panel_boxes(self.x, self.monitors())
            done = len(boxes) >= self.panel_count and seen and seen[-1] == boxes
            seen.append(boxes)
            return done
        if self.panel_count and not harness.wait_for_quietly(settled, 20, interval=0.3):
            self.fail(f"no {self.panel_count} panels settled: last seen {seen[-3:]}")
        return seen[-1] if seen else []

    def to_cover(self):
        return []

    def prepare(self):
        """What the desktop shows before the saver starts, beyond the user's program."""

    def dialog_area(self, dialog):
        return grown(self.x.frame(dialog), 4)

    def command(self, folder):
        return [folder.binary, "/s"]

    def start_program(self, command):
        process = subprocess.Popen(command, env=self.x.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def focused(self):
        return self.x.run("xdotool", "getwindowfocus", check=False).strip()

    def give_focus(self, wid):
        """Hands the keys to a window when the desktop does not on its own."""
        self.x.run("xdotool", "windowactivate", wid, check=False)

    # ---- The saver ----

    def folder(self):
        return self.saver_folder(SAVER, BATCH, name="Velmor Desktop")

    def start(self, folder):
        self.stderr_path = os.path.join(folder.root, "stderr.txt")
        self.started_at = time.monotonic()
        with open(self.stderr_path, "w") as stderr:
            process = subprocess.Popen(self.command(folder), env=self.x.env, cwd=folder.root,
                                       start_new_session=True, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        self.processes.append(process)
        return process

    def events(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if line.startswith("velmor: event")]

    def saver_windows(self, timeout=10):
        """The saver's two windows, by their class and the dialog's name: (saver, dialog), once
        both are viewable."""
        def both():
            ids = self.x.search("--class", "velmor")
            named = {w: self.x.run("xprop", "-id", w, "WM_NAME", check=False) for w in ids}
            viewable = [w for w in ids if self.x.geometry(w)[1]]
            dialog = next((w for w in viewable if harness.TITLE in named[w]), None)
            saver = next((w for w in viewable if harness.TITLE not in named[w]), None)
            return (saver, dialog) if saver and dialog else None
        return harness.wait_for(both, timeout, "the saver and its dialog", interval=0.05)

    def nudge_until_it_ends(self, process):
        """The pointer moved until the saver ends, four moves at most: the first counted move
        only records where the pointer is."""
        for i in range(4):
            if process.poll() is not None:
                break
            self.nudge(i)
            time.sleep(0.3)
        self.assertEnds(process)

    def assertKeepsRunning(self, process, during=0.5):
        """The saver does not end within `during` seconds."""
        try:
            process.wait(during)
        except subprocess.TimeoutExpired:
            return
        self.fail(f"the saver ended (status {process.returncode})")

    def dialog_shows(self, dialog):
        return self.x.geometry(dialog)[1]

    # ---- The looks ----

    def pictures(self, by_ms):
        """Where the picture may be on the desktop until `by_ms`: it jumps every five seconds,
        to where the simulated run of the same forms puts it on the primary monitor."""
        mx, my, mw, mh = self.monitors()[0]
        places = [(harness.PICTURE_START, harness.PICTURE_START)] + [
            harness.simulated_picture_position(mw, mh, ms) for ms in range(5000, by_ms + 1, 5000)]
        return [(mx + left, my + top, *harness.PICTURE_SIZE) for left, top in places]

    def lit(self, name, hidden):
        """Every monitor of a look at the desktop: the parts that show more than black once the
        `hidden` boxes (desktop coordinates) are blacked out, as [(monitor, screenshot)]."""
        found = []
        self.last_shots = []
        for png, (ox, oy, ow, oh) in self.screenshots(name):
            self.last_shots.append((png, (ox, oy)))
            rest = harness.masked(png, [(x - ox, y - oy, w, h) for x, y, w, h in hidden],
                                  png + ".rest.png")
            for monitor in self.monitors():
                mx, my, mw, mh = monitor
                left, top = max(mx, ox), max(my, oy)
                right, bottom = min(mx + mw, ox + ow), min(my + mh, oy + oh)
                if right <= left or bottom <= top:
                    continue
                if harness.maximum(rest, (left - ox, top - oy, right - left, bottom - top)):
                    found.append((monitor, png))
        return found

    def shot_of(self, box):
        """The screenshot of the last look that holds `box`, and the box in its coordinates."""
        x, y, w, h = box
        for png, (ox, oy) in self.last_shots:
            width, height = harness.image_size(png)
            if ox <= x and oy <= y and x + w <= ox + width and y + h <= oy + height:
                return png, (x - ox, y - oy, w, h)
        self.fail(f"no screenshot holds {box}")

    def dialog_in_front(self, dialog):
        """Whether the dialog's light face, not the saver's black, shows where the dialog lies."""
        png, box = self.shot_of(self.x.geometry(dialog)[0])
        return harness.measure(png, box, "mean") > 0.5

    def assertBlack(self, name, dialog=None, by_ms=5000, within=0.0):
        """Every monitor black but for the picture and, if given, the dialog in front; looked at
        now and, for `within` seconds, again until it holds."""
        def black():
            hidden = self.pictures(by_ms) + ([self.dialog_area(dialog)] if dialog else [])
            self.lit_now = self.lit(name, hidden)
            return not self.lit_now and (not dialog or self.dialog_in_front(dialog))
        if not (black() or within and harness.wait_for_quietly(black, within, 0.25)):
            shots = [png for png, _ in self.last_shots]
            what = "every monitor black" + (" with the dialog in front" if dialog else "")
            self.fail(f"{name}: not {what} {time.monotonic() - self.started_at:.1f} s after the "
                      f"start: lit {self.lit_now}; {shots}; {self.stacking()}")

    def stacking(self):
        return "stacking: " + self.x.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING",
                                         check=False).strip()

    # ---- The steps every suite takes ----

    def user_program_focused(self):
        """The desktop as the user left it: the panels and the user's xterm showing, the xterm
        with the keys. Returns the xterm's window."""
        self.prepare_program()
        deadline = time.monotonic() + 15
        term = None
        while time.monotonic() < deadline:
            ids = self.x.search("--onlyvisible", "--class", "xterm")
            if ids:
                term = ids[0]
                if self.focused() in ids:
                    break
                self.give_focus(term)
            time.sleep(0.2)
        else:
            self.fail(f"the user's xterm {term} did not get the keys (focus {self.focused()})")
        self.prepare()
        panels = self.panels()
        box = self.x.geometry(term)[0]
        # Something of the desktop's own to cover, shown before the saver comes.
        covers = [*panels, box, *self.to_cover()]

        def all_showing():
            self.lit("before.png", [])
            return all(self.box_lit(b) for b in covers)
        if not harness.wait_for_quietly(all_showing, 10, 0.5):
            self.fail(f"before the saver, not all of {covers} show: {self.last_shots}")
        self.users_window = term  # where the keys are to come back
        return term

    def saver_over_the_users_program(self):
        """The saver started over the user's focused program, and its first look taken: (folder,
        process, saver window, dialog)."""
        self.user_program_focused()
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.first_look()
        return folder, process, saver, dialog

    def counting_at_six_seconds(self):
        """The saver over the user's program, looked at again at 6 s: (folder, process, dialog)."""
        folder, process, _, dialog = self.saver_over_the_users_program()
        until(self.started_at, 6.0)
        self.assertBlack("at-6s.png", dialog, within=0.5)
        return folder, process, dialog

    def prepare_program(self):
        self.start_program(["xterm", "-bg", "white", "-fg", "black", "-geometry", "80x24+200+200"])

    def box_lit(self, box):
        png, local = self.shot_of(box)
        return harness.maximum(png, local) > 0.1

    def first_look(self):
        """From 1.5 s on: every monitor black, the picture at the primary's top left, the dialog
        in front, centred on the primary, titled, and with the keys. Returns the windows."""
        saver, dialog = self.saver_windows()
        self.dialog_seen_at = time.monotonic()
        until(self.started_at, FIRST_LOOK)
        self.assertBlack("first.png", dialog, within=FIRST_LOOK_BY - FIRST_LOOK)
        mx, my, mw, mh = self.monitors()[0]
        box, _ = self.x.geometry(dialog)
        x, y, w, h = box
        fx, fy, fw, fh = self.x.frame(dialog)
        self.assertLessEqual(abs(2 * (x - mx) + w - mw), 1, f"dialog {box} not centred on {mx, mw}")
        # A window manager may centre the dialog's frame rather than its inside.
        self.assertLessEqual(abs(2 * (y - my) + h - mh), 1 + fh - h,
                             f"dialog {box} not centred on the primary {mx, my, mw, mh}")
        harness.wait_for(lambda: self.picture_shows(mx, my), 3, "the picture on the primary")
        self.check_title(dialog)
        self.wait_until_keys_held(dialog)
        return saver, dialog

    def keys_held_by(self, window):
        """Whether `window` has the keys: where a window manager manages it, the X focus; where
        none does, the saver holds them with a keyboard grab and leaves the focus where it was."""
        if not unmanaged(self.x, window):
            return self.focused() == window
        return self.probe().keyboard_grabbed()

    def wait_until_keys_held(self, window):
        if harness.wait_for_quietly(lambda: self.keys_held_by(window), 5):
            return
        # A window that is gone has no keys to hold: a look that came too late says so.
        gone = "" if self.x.geometry(window)[0] else ", which is gone"
        self.fail(f"{window}{gone} did not have the keys within 5 s, "
                  f"{time.monotonic() - self.started_at:.1f} s after the start "
                  f"(focus on {self.focused()})")

    def probe(self):
        """A client of the test's own on the display, for what the X tools do not tell."""
        if not getattr(self, "_probe", None):
            self._probe = xclients.Display(self.x.env)
            self.addCleanup(self._probe.close)
            self.addCleanup(setattr, self, "_probe", None)
        return self._probe

    def assertFocusBack(self, term):
        """The saver gone, the X focus is where the user left it, with no click."""
        if not self.keys_come_back:
            return
        within = self.keys_back_within
        if not harness.wait_for_quietly(lambda: self.focused() == term, within, 0.1):
            self.fail(f"{within} s after the saver ended, the X focus is on {self.focused()}, "
                      f"not on the user's xterm {term}")

    def picture_shows(self, mx, my):
        shots = self.screenshots("with-picture.png")
        box = (mx + harness.PICTURE_START, my + harness.PICTURE_START, *harness.PICTURE_SIZE)
        self.last_shots = [(png, origin[:2]) for png, origin in shots]
        png, (left, top, _, _) = self.shot_of(box)
        at = harness.crop(png, (left, top, *harness.PICTURE_SIZE), png + ".picture.png")
        return harness.differing_pixels(at, self.expected_picture()) == 0

    def check_title(self, dialog):
        """The dialog's name is its title; where no window manager frames it (or the desktop's
        draws none, draws_title), the title bar the saver draws above it must read so."""
        self.assertIn(harness.TITLE, self.x.run("xprop", "-id", dialog, "WM_NAME"))
        x, y, _, _ = self.x.geometry(dialog)[0]
        fx, fy, fw, _ = self.x.frame(dialog)
        if not unmanaged(self.x, dialog) and not self.draws_title:
            # A window manager's title bar, with the name in it, above the dialog.
            self.assertTrue(y > fy or self.title_bar_unannounced,
                            f"nothing draws a title bar above the dialog at {x, y}")
            return
        png, box = self.shot_of((fx, fy, fw, max(y - fy, 20)))
        strip = harness.crop(png, box, png + ".title.png")
        text = harness.read_title(strip)
        self.assertRegex(text, r"Webclient\s*Closing", f"no title drawn in {strip}")


class StopAndKeys:
    def test_enter_stops_the_shutdown_then_a_key_ends(self):
        folder, process, dialog = self.counting_at_six_seconds()
        term = self.users_window

        # Enter presses "STOP SHUTDOWN!": the dialog goes, the saver stays and covers all.
        self.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog), 3, "the dialog to go")
        self.assertRunning(process)
        self.assertEqual(self.events(), [STOPPED])
        self.assertBlack("stopped.png", by_ms=10000, within=2.0)
        until(self.started_at, 13.0)
        self.assertBlack("at-13s.png", by_ms=10000, within=0.5)
        self.assertRunning(process)
        self.assertEqual(folder.launches(), [])

        # The saver has the keys then: one ends it.
        self.key("a")
        self.assertEnds(process)
        self.assertEqual(folder.launches(), [])
        self.assertEqual(self.events(), [STOPPED])
        self.assertFocusBack(term)


class LaunchAndPointer:
    def test_velmor_bat_runs_once_at_the_11th_second_then_the_pointer_ends(self):
        folder, process, dialog = self.counting_at_six_seconds()
        term = self.users_window

        harness.wait_for(folder.launches, LAUNCH_AT + 4, "the launch of velmor.bat",
                         interval=0.05)
        launched = time.monotonic() - self.dialog_seen_at
        self.assertAlmostEqual(launched, LAUNCH_AT, delta=LAUNCH_TOLERANCE)
        until(self.started_at, 13.0)
        self.assertBlack("at-13s.png", by_ms=10000, within=0.5)
        self.assertFalse(self.dialog_shows(dialog), "the dialog still shows after the launch")
        self.assertRunning(process)
        self.assertEqual(len(folder.launches()), 1)
        self.assertEqual(len(self.events()), 1)
        self.assertIn("velmor: event 1: Started ", self.events()[0])

        self.nudge_until_it_ends(process)
        self.assertEqual(len(folder.launches()), 1)
        self.assertFocusBack(term)


# ---- What a real desk does while the saver runs ----

CLIENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xclients.py")
SAMPLE_EVERY = 0.02  # seconds between two looks at the stacking


class OtherClient:
    """A program of the user's that reaches for the keys or the front while the saver runs."""

    def client(self, *args):
        """One of xclients.py's programs on the session's display, its first line read."""
        process = subprocess.Popen([sys.executable, CLIENTS, *map(str, args)], env=self.x.env,
                                   start_new_session=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, text=True)
        self.processes.append(process)
        self.addCleanup(process.stdout.close)
        return process, process.stdout.readline().strip()


class GrabReleased(OtherClient):
    def test_return_after_another_clients_grab_presses_stop_shutdown(self):
        term = self.user_program_focused()
        folder = self.folder()
        # A menu opened just before the saver starts keeps the keyboard for its first 4 s.
        menu, said = self.client("grab", 4.0)
        self.assertEqual(said, "grabbed")
        process = self.start(folder)
        _, dialog = self.saver_windows()
        self.assertEqual(menu.stdout.readline().strip(), "released")
        until(self.started_at, 6.0)
        self.assertBlack("at-6s.png", dialog, within=0.5)
        self.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog) or process.poll() is not None, 3,
                         "the dialog to go")
        self.assertRunning(process)
        self.assertEqual(self.events(), [STOPPED])
        self.key("a")
        self.assertEnds(process)
        self.assertFocusBack(term)


class SelfActivating(OtherClient):
    def test_a_program_that_activates_itself_stays_behind_and_gets_no_key(self):
        self.user_program_focused()
        folder = self.folder()
        process = self.start(folder)
        saver, dialog = self.first_look()
        program, said = self.client("activate", 20)
        window = int(said, 16)
        probe = self.probe()
        harness.wait_for(lambda: probe.viewable(probe.top_level(window)), 5,
                         "the self-activating program to show")
        ours = [probe.top_level(int(w)) for w in (saver, dialog)]
        samples = []  # (when, whether the program stands over the saver)
        end = time.monotonic() + 3.0
        while time.monotonic() < end:
            stack, _ = probe.children()
            theirs = probe.top_level(window)
            lowest = min(stack.index(w) for w in ours if w in stack)
            over = theirs in stack and stack.index(theirs) > lowest and probe.viewable(theirs)
            samples.append((time.monotonic(), over))
            time.sleep(SAMPLE_EVERY)
        # Ours go back over it at once, every time: never seen over the saver twice in a row.
        rows = [round(b - samples[0][0], 2) for (_, over), (b, next_over)
                in zip(samples, samples[1:]) if over and next_over]
        self.assertRunning(program)
        overs = sum(over for _, over in samples)
        if rows:
            self.fail(f"the program stood over the saver in two samples in a row, at {rows} s, "
                      f"in {overs} of {len(samples)} samples")

        # The keys are the dialog's still: Shift does nothing there, Return presses the button.
        self.key("Shift_L")
        self.assertKeepsRunning(process, 1.0)
        self.assertTrue(self.dialog_shows(dialog), "the dialog went on Shift")
        self.key("Return")
        harness.wait_for(lambda: not self.dialog_shows(dialog) or process.poll() is not None, 3,
                         "the dialog to go")
        self.assertRunning(process)
        self.assertEqual(self.events(), [STOPPED])


class DeskChanges:
    """The screen changed at 3 s (adapter: desk_change(kind), the command that changes it, made
    ready and undone afterwards; lit_background(), a root that shows wherever nothing covers
    it): every part of the new screen black within half a second, and still black after."""

    def test_a_monitor_plugged_in_at_3s_is_black_within_half_a_second(self):
        self.check_desk_change("plugged")

    def test_a_mode_raised_at_3s_is_black_within_half_a_second(self):
        self.check_desk_change("raised")

    def check_desk_change(self, kind):
        self.lit_background()
        change = self.desk_change(kind)
        folder = self.folder()
        process = self.start(folder)
        _, dialog = self.first_look()
        before = self.monitors()
        until(self.started_at, 3.0)
        changed = time.monotonic()
        self.x.run(*change)
        until(changed, 0.5)
        self.assertBlack(f"{kind}.png", dialog, by_ms=3000)
        self.assertNotEqual(self.monitors(), before, f"{change} changed nothing")
        # Before the picture's first jump, for its place to be known on the new screen.
        until(changed, 1.2)
        self.assertBlack(f"{kind}-later.png", dialog, by_ms=3000)
        self.assertRunning(process)


class Table(StopAndKeys, LaunchAndPointer):
    """Every suite of the table, for an adapter to run."""
