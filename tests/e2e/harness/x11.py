"""Looking at and acting on the program's windows, as a user's desktop would: xdotool, xprop and
xwininfo to read, and X client messages (through libX11) to close, maximise and restore."""

import ctypes
import ctypes.util
import re
import subprocess
import time
from dataclasses import dataclass


def _run(display, *args):
    out = subprocess.run(list(args), capture_output=True, text=True,
                         env={"DISPLAY": display, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    return out.stdout


@dataclass
class WindowInfo:
    id: int
    title: str
    width: int
    height: int
    maximized: bool
    min_size: tuple  # (width, height) from WM_NORMAL_HINTS, or None
    icons: list  # (width, height, [ARGB cardinals]) of each image in _NET_WM_ICON
    pid: int

    @property
    def icon_sizes(self):
        return [(w, h) for w, h, _ in self.icons]


def visible_windows(display, pid):
    """Ids of the mapped top-level client windows whose _NET_WM_PID is `pid`."""
    out = _run(display, "xdotool", "search", "--onlyvisible", "--pid", str(pid))
    return [int(line) for line in out.split() if line.strip().isdigit()]


def all_visible_windows(display):
    out = _run(display, "xdotool", "search", "--onlyvisible", "--name", ".")
    ids = []
    for line in out.split():
        if line.strip().isdigit():
            wid = int(line)
            if window_pid(display, wid) is not None:
                ids.append(wid)
    return ids


def window_pid(display, window):
    out = _run(display, "xprop", "-id", str(window), "_NET_WM_PID")
    m = re.search(r"= (\d+)", out)
    return int(m.group(1)) if m else None


def _decode_utf8_property(text):
    m = re.search(r'= "(.*)"\s*$', text, re.S)
    if not m:
        return None
    raw = m.group(1)
    # xprop escapes non-ASCII bytes as octal (\330) unless told otherwise; decode them.
    data = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == "\\" and re.match(r"[0-7]{3}", raw[i + 1:i + 4]):
            data.append(int(raw[i + 1:i + 4], 8))
            i += 4
        elif raw[i] == "\\" and i + 1 < len(raw):
            data.append(ord(raw[i + 1]))
            i += 2
        else:
            data.extend(raw[i].encode())
            i += 1
    return data.decode("utf-8")


def window_title(display, window):
    """The window's title ("" when it has none), or None when the window is gone: the program's
    other windows (dialogs, the inspector) may close between listing and reading them."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], capture_output=True,
                         text=True,
                         env={"DISPLAY": display, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    if out.returncode != 0:
        return None
    return _decode_utf8_property(out.stdout) or ""


def window_info(display, window) -> WindowInfo:
    title = _decode_utf8_property(_run(display, "xprop", "-id", str(window), "_NET_WM_NAME"))
    state = _run(display, "xprop", "-id", str(window), "_NET_WM_STATE")
    maximized = ("_NET_WM_STATE_MAXIMIZED_VERT" in state and
                 "_NET_WM_STATE_MAXIMIZED_HORZ" in state)
    hints = _run(display, "xprop", "-id", str(window), "WM_NORMAL_HINTS")
    m = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
    min_size = (int(m.group(1)), int(m.group(2))) if m else None
    geometry = _run(display, "xwininfo", "-id", str(window))
    width = int(re.search(r"Width: (\d+)", geometry).group(1))
    height = int(re.search(r"Height: (\d+)", geometry).group(1))
    icon = _run(display, "xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON")
    numbers = [int(n) for n in re.findall(r"\d+", icon.split("=", 1)[1])] if "=" in icon else []
    icons = []
    i = 0
    while i + 1 < len(numbers):
        w, h = numbers[i], numbers[i + 1]
        icons.append((w, h, numbers[i + 2:i + 2 + w * h]))
        i += 2 + w * h
    return WindowInfo(window, title, width, height, maximized, min_size, icons,
                      window_pid(display, window))


def wait_for(predicate, timeout, interval=0.05, message="condition"):
    """Polls `predicate` until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


# ---- Client messages through libX11 ----------------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20


def _xlib():
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def _send(display_name, window, message_type, data, to_root):
    lib = _xlib()
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.send_event = 1
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(dpy, message_type.encode(), 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            if isinstance(value, str):
                value = lib.XInternAtom(dpy, value.encode(), 0)
            event.xclient.data[i] = value
        target = lib.XDefaultRootWindow(dpy) if to_root else window
        mask = (_SUBSTRUCTURE_NOTIFY | _SUBSTRUCTURE_REDIRECT) if to_root else 0
        lib.XSendEvent(dpy, target, 0, mask, ctypes.byref(event))
        lib.XFlush(dpy)
    finally:
        lib.XCloseDisplay(dpy)


def close_window(display, window):
    """Asks the window to close, as a title bar's close button does (WM_DELETE_WINDOW)."""
    _send(display, window, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0], to_root=False)


def set_maximized(display, window, maximized):
    """Asks the window manager to maximise or restore the window (_NET_WM_STATE)."""
    action = 1 if maximized else 0
    _send(display, window, "_NET_WM_STATE",
          [action, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", 1],
          to_root=True)


def resize_window(display, window, width, height):
    _run(display, "xdotool", "windowsize", str(window), str(width), str(height))
