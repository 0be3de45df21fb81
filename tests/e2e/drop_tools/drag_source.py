"""A small GTK program that offers a drag of the URIs on its command line, as a file manager
does: a window at the top left of the screen, kept above others, whose whole area is the drag
source. Prints "ready" when shown and "dropped <accepted>" when the drag ends."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uris = sys.argv[1:]

window = Gtk.Window(title="drag-source")
window.set_default_size(160, 160)
window.move(0, 0)
window.set_keep_above(True)
area = Gtk.EventBox()
area.add(Gtk.Label(label="files"))
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
area.drag_source_add_uri_targets()


def data_get(widget, context, data, info, time):
    data.set_uris(uris)


def drag_end(widget, context):
    print("dropped", flush=True)


area.connect("drag-data-get", data_get)
area.connect("drag-end", drag_end)
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *a: print("ready", flush=True))
window.show_all()
Gtk.main()
