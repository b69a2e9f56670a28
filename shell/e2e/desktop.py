"""The desktop around the window, for the end-to-end tests: a file manager's side of a drag, run
in the test's own display, and where the program's window lies on the screen.
"""

import subprocess
import sys
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))

_GI_CHECK = "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"


def gi_python():
    """A Python with the GTK bindings (Debian's python3-gi): this one, else the system's own."""
    for exe in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if exe and os.path.exists(exe) and subprocess.run(
                [exe, "-c", _GI_CHECK], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return exe
    raise RuntimeError("no Python with the GTK bindings (python3-gi, gir1.2-gtk-3.0)")


class DragSource:
    """A small window at (x, y) that offers `paths` as a URI list when dragged from."""

    def __init__(self, world, x, y, paths):
        self.proc = subprocess.Popen([gi_python(), os.path.join(HERE, "drag_source.py"), str(x), str(y), *paths],
                                     env=world.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        world.direct.append(self.proc)  # ended by its id with the world
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "ready":
            raise RuntimeError("the drag source did not start")
        self.x, self.y, self.width, self.height = map(int, line[1:5])

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def wait_end(self, timeout=10):
        """True once the source reports that its drag has ended."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                return False
            if line.strip() == "end":
                return True
        return False


def program_windows(display, pid):
    """The top-level X windows of process `pid` that are shown, by their _NET_WM_PID."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"], capture_output=True,
                          text=True, check=True).stdout
    found = []
    for line in tree.splitlines():
        word = line.strip().split(" ", 1)[0]
        if not word.startswith("0x"):
            continue
        props = subprocess.run(["xprop", "-display", display, "-id", word, "_NET_WM_PID", "WM_PROTOCOLS"],
                               capture_output=True, text=True).stdout
        if f"_NET_WM_PID(CARDINAL) = {pid}" not in props or "WM_DELETE_WINDOW" not in props:
            continue
        state = subprocess.run(["xwininfo", "-display", display, "-id", word], capture_output=True, text=True).stdout
        if "IsViewable" in state:
            found.append(int(word, 16))
    return found
