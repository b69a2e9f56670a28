"""Real input for the end-to-end tests: pointer, button and key events sent into one X display
through the XTest extension (libXtst, libX11 by ctypes). The X server takes them as a user's:
they reach whichever window is under the pointer or has the focus, through the toolkit's own
event path, unlike the driver's synthetic actions.
"""

import ctypes
import ctypes.util
import time


def _lib(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


_x11 = _lib("X11", "libX11.so.6")
_xtst = _lib("Xtst", "libXtst.so.6")

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33

WHEEL_UP, WHEEL_DOWN = 4, 5

# An X error (a focus request for a window that went away) is the request's failure, never the
# end of the test: Xlib's default handler would end the process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))


class XInput:
    """One connection to `display`; use as a context manager."""

    def __init__(self, display):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        n = [ctypes.c_int() for _ in range(4)]
        if not _xtst.XTestQueryExtension(self.dpy, *[ctypes.byref(v) for v in n]):
            _x11.XCloseDisplay(self.dpy)
            raise RuntimeError(f"display {display} has no XTest extension")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.dpy:
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def _sync(self, pause):
        _x11.XSync(self.dpy, 0)
        if pause:
            time.sleep(pause)

    def keycode(self, keysym_name):
        code = _x11.XKeysymToKeycode(self.dpy, _x11.XStringToKeysym(keysym_name.encode()))
        if not code:
            raise RuntimeError(f"no key for {keysym_name}")
        return code

    def move(self, x, y, pause=0.02):
        """The pointer to (x, y) of the screen."""
        _xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self._sync(pause)

    def glide(self, x0, y0, x1, y1, steps=20, pause=0.03):
        """The pointer from one point to another in steps, as a hand moves it."""
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, pause)

    def button(self, number, down, pause=0.02):
        _xtst.XTestFakeButtonEvent(self.dpy, number, 1 if down else 0, 0)
        self._sync(pause)

    def click(self, number, pause=0.02):
        self.button(number, True, 0)
        self.button(number, False, pause)

    def key(self, keysym_name, down, pause=0.02):
        _xtst.XTestFakeKeyEvent(self.dpy, self.keycode(keysym_name), 1 if down else 0, 0)
        self._sync(pause)

    def focus(self, window, pause=0.2):
        """The keyboard focus to an X window now, as a window manager gives it to another program."""
        _x11.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self._sync(pause)

    def close_window(self, window, pause=0.1):
        """What a window manager sends when the user closes `window` (its title bar's close button,
        Alt+F4): WM_DELETE_WINDOW by the WM_PROTOCOLS message; the program decides what follows."""
        event = _XEvent()
        msg = event.xclient
        msg.type, msg.send_event, msg.window, msg.format = _CLIENT_MESSAGE, 1, window, 32
        msg.message_type = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        msg.l[0] = _x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        msg.l[1] = 0  # CurrentTime
        _x11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self._sync(pause)

    def ctrl_wheel(self, x, y, notches, up=True, pause=0.05):
        """Ctrl held while the wheel turns `notches` steps over (x, y)."""
        self.move(x, y)
        self.key("Control_L", True)
        try:
            for _ in range(notches):
                self.click(WHEEL_UP if up else WHEEL_DOWN, pause)
        finally:
            self.key("Control_L", False)
