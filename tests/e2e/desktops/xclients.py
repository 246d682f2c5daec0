"""Other clients of the user's X server, as the desktop tests need them: a probe that tells whether
someone holds the keyboard and how the top-level windows are stacked, and, run as a program, a
menu that holds the keyboard for a while (`grab SECONDS`) and a program that activates itself
over and over, as chat programs do (`activate SECONDS`).

    python3 xclients.py grab SECONDS      prints "grabbed" once it holds the keyboard (within
                                          10 s), and "released" when it lets go, then ends
    python3 xclients.py activate SECONDS  prints its window's id once mapped, then asks for the
                                          front every 200 ms until SECONDS have passed"""

import ctypes
import ctypes.util
import os
import sys
import time

c_window = ctypes.c_ulong  # Window, Atom and Time are all an unsigned long on the wire's side
GRAB_SUCCESS, ALREADY_GRABBED = 0, 1
GRAB_MODE_ASYNC = 1
IS_VIEWABLE = 2
CLIENT_MESSAGE, PROPERTY_NOTIFY = 33, 28
PROPERTY_CHANGE_MASK = 1 << 22
SUBSTRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_REDIRECT_MASK = 1 << 19, 1 << 20
PROP_MODE_APPEND = 2
ACTIVATE_EVERY = 0.2  # seconds between two requests for the front


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", c_window), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", c_window), ("message_type", c_window),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class PropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", c_window), ("atom", c_window),
                ("time", c_window), ("state", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage),
                ("xproperty", PropertyEvent), ("pad", ctypes.c_long * 24)]


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


_D, _W, _I, _U = ctypes.c_void_p, c_window, ctypes.c_int, ctypes.c_uint
# Each function this file calls: its result and its arguments.
_PROTOTYPES = {
    "XOpenDisplay": (_D, [ctypes.c_char_p]),
    "XCloseDisplay": (_I, [_D]),
    "XDefaultRootWindow": (_W, [_D]),
    "XSync": (_I, [_D, _I]),
    "XFlush": (_I, [_D]),
    "XFree": (_I, [ctypes.c_void_p]),
    "XGrabKeyboard": (_I, [_D, _W, _I, _I, _I, _W]),
    "XUngrabKeyboard": (_I, [_D, _W]),
    "XQueryTree": (_I, [_D, _W, ctypes.POINTER(_W), ctypes.POINTER(_W),
                        ctypes.POINTER(ctypes.POINTER(_W)), ctypes.POINTER(_U)]),
    "XGetWindowAttributes": (_I, [_D, _W, ctypes.POINTER(WindowAttributes)]),
    "XCreateSimpleWindow": (_W, [_D, _W, _I, _I, _U, _U, _U, ctypes.c_ulong, ctypes.c_ulong]),
    "XSetClassHint": (_I, [_D, _W, ctypes.POINTER(ClassHint)]),
    "XStoreName": (_I, [_D, _W, ctypes.c_char_p]),
    "XSelectInput": (_I, [_D, _W, ctypes.c_long]),
    "XMapWindow": (_I, [_D, _W]),
    "XRaiseWindow": (_I, [_D, _W]),
    "XInternAtom": (_W, [_D, ctypes.c_char_p, _I]),
    "XChangeProperty": (_I, [_D, _W, _W, _W, _I, _I, ctypes.c_char_p, _I]),
    "XWindowEvent": (_I, [_D, _W, ctypes.c_long, ctypes.POINTER(Event)]),
    "XSendEvent": (_I, [_D, _W, _I, ctypes.c_long, ctypes.POINTER(Event)]),
}


def _library():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(x11, name)
        function.restype, function.argtypes = result, arguments
    return x11


X11 = _library()


class Display:
    """A connection of its own to the display in `env` (DISPLAY)."""

    def __init__(self, env):
        self.connection = X11.XOpenDisplay(env["DISPLAY"].encode())
        if not self.connection:
            raise RuntimeError(f"cannot open {env['DISPLAY']}")
        self.root = X11.XDefaultRootWindow(self.connection)

    def close(self):
        X11.XCloseDisplay(self.connection)

    def children(self, window=None):
        """The window's children (the root's by default), bottom first, as the server stacks
        them; and its parent."""
        root, parent = c_window(), c_window()
        children, count = ctypes.POINTER(c_window)(), ctypes.c_uint()
        if not X11.XQueryTree(self.connection, window or self.root, root, parent, children,
                              count):
            return [], 0
        found = [children[i] for i in range(count.value)]
        if children:
            X11.XFree(children)
        return found, parent.value

    def top_level(self, window):
        """The window's ancestor that is a child of the root (a window manager's frame)."""
        while True:
            _, parent = self.children(window)
            if parent in (0, self.root):
                return window
            window = parent

    def viewable(self, window):
        attributes = WindowAttributes()
        return bool(X11.XGetWindowAttributes(self.connection, window, attributes)
                    and attributes.map_state == IS_VIEWABLE)

    def redirected(self):
        """Whether a client holds the root's substructure redirect: a window manager runs."""
        attributes = WindowAttributes()
        X11.XGetWindowAttributes(self.connection, self.root, attributes)
        return bool(attributes.all_event_masks & SUBSTRUCTURE_REDIRECT_MASK)

    def keyboard_grabbed(self):
        """Whether another client holds the keyboard: a grab of ours is refused. One that is
        granted is let go at once."""
        status = X11.XGrabKeyboard(self.connection, self.root, 0, GRAB_MODE_ASYNC,
                                   GRAB_MODE_ASYNC, 0)
        if status == GRAB_SUCCESS:
            X11.XUngrabKeyboard(self.connection, 0)
        X11.XSync(self.connection, 0)
        return status == ALREADY_GRABBED


def _say(line):
    print(line, flush=True)


def hold_keyboard(seconds):
    """An open menu: the keyboard held from the moment it is had, for `seconds`."""
    display = Display(os.environ)
    deadline = time.monotonic() + 10
    while X11.XGrabKeyboard(display.connection, display.root, 0, GRAB_MODE_ASYNC,
                            GRAB_MODE_ASYNC, 0) != GRAB_SUCCESS:
        if time.monotonic() > deadline:
            _say("someone else holds the keyboard")
            return
        time.sleep(0.01)
    X11.XSync(display.connection, 0)
    _say("grabbed")
    time.sleep(seconds)
    X11.XUngrabKeyboard(display.connection, 0)
    X11.XSync(display.connection, 0)
    _say("released")
    display.close()


def activate_itself(seconds):
    """A window of the user's that asks the window manager for the front every 200 ms with a
    fresh time, as an application does (_NET_ACTIVE_WINDOW, source 1), and raises itself where
    no window manager answers."""
    display = Display(os.environ)
    c = display.connection
    window = X11.XCreateSimpleWindow(c, display.root, 300, 250, 500, 400, 0, 0, 0xff00ff)
    X11.XSetClassHint(c, window, ClassHint(b"selfactivate", b"SelfActivate"))
    X11.XStoreName(c, window, b"Activates itself")
    X11.XSelectInput(c, window, PROPERTY_CHANGE_MASK)
    X11.XMapWindow(c, window)
    X11.XSync(c, 0)
    _say(hex(window))
    stamp = X11.XInternAtom(c, b"VELMOR_TEST_STAMP", 0)
    string = X11.XInternAtom(c, b"STRING", 0)
    active = X11.XInternAtom(c, b"_NET_ACTIVE_WINDOW", 0)
    event = Event()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # The server's time now: what an empty change of one of our properties is stamped with.
        X11.XChangeProperty(c, window, stamp, string, 8, PROP_MODE_APPEND, b"", 0)
        X11.XWindowEvent(c, window, PROPERTY_CHANGE_MASK, event)
        now = event.xproperty.time
        request = Event()
        request.xclient.type = CLIENT_MESSAGE
        request.xclient.window = window
        request.xclient.message_type = active
        request.xclient.format = 32
        for i, value in enumerate((1, now, 0)):
            request.xclient.data[i] = value
        X11.XSendEvent(c, display.root, 0, SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK,
                       request)
        X11.XRaiseWindow(c, window)
        X11.XFlush(c)
        time.sleep(ACTIVATE_EVERY)
    display.close()


if __name__ == "__main__":
    {"grab": hold_keyboard, "activate": activate_itself}[sys.argv[1]](float(sys.argv[2]))
