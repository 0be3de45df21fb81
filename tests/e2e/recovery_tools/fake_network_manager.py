"""Stands in for the system's network manager on a private bus, so that the program's network
monitor (GLib's, told to use the network manager) hears the network go and come back. Owns
org.freedesktop.NetworkManager on the bus of DBUS_SYSTEM_BUS_ADDRESS, prints "ready", then
reads lines from standard input: "online" or "offline" changes the state and announces it."""

import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
INTERFACE = """<node><interface name="org.freedesktop.NetworkManager">
  <signal name="PropertiesChanged"><arg name="properties" type="a{sv}"/></signal>
  <property name="State" type="u" access="read"/>
  <property name="Connectivity" type="u" access="read"/>
  <property name="Metered" type="u" access="read"/>
</interface></node>"""

# NetworkManager's values: state 20 disconnected, 70 connected with global reach; connectivity
# 1 none, 4 full.
STATES = {"offline": {"State": 20, "Connectivity": 1}, "online": {"State": 70, "Connectivity": 4}}
current = dict(STATES[sys.argv[1] if len(sys.argv) > 1 else "online"], Metered=0)

connection = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", current[name])


connection.register_object(PATH, info, None, get_property, None)
loop = GLib.MainLoop()


def owned(*_):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, owned, None)


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    state = STATES[line.strip()]
    current.update(state)
    changed = {k: GLib.Variant("u", v) for k, v in state.items()}
    connection.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                           GLib.Variant("(sa{sv}as)", (NAME, changed, [])))
    # NetworkManager also sends its own older form, which is what GLib's monitor listens to.
    connection.emit_signal(None, PATH, NAME, "PropertiesChanged",
                           GLib.Variant("(a{sv})", (changed,)))
    connection.flush_sync(None)
    print("announced", flush=True)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IO_IN | GLib.IO_HUP, command)
loop.run()
