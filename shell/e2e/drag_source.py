"""A file manager's part in a drag, for the end-to-end tests: a small GTK window that offers the
paths it is given as `text/uri-list` when a drag starts on it; an argument that is an address
already ("scheme://...") is offered as it is.

Usage: drag_source.py <x> <y> <path or address>...   (needs python3-gi with Gtk 3)
Prints "ready <x> <y> <width> <height>" once the window is on screen (its frame, in screen
coordinates), then "end" when a drag from it has ended.
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [p if "://" in p else GLib.filename_to_uri(p, None) for p in sys.argv[3:]]
    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(200, 160)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY | Gdk.DragAction.LINK)
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
    box.connect("drag-end", lambda *_: print("end", flush=True))
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        def report():
            ox, oy = window.get_window().get_origin()[1:]
            w, h = window.get_size()
            print(f"ready {ox} {oy} {w} {h}", flush=True)
            return False
        GLib.timeout_add(100, report)

    window.connect("map-event", mapped)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
