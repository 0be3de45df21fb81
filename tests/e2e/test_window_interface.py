"""The built-in interfaces `window.*` and `webview.*` and the window events, in the real program
under a window manager: what the panel page is told is compared with what the X server says,
before and after the page toggles the maximised state; a resize and a drag give few events;
frames of other origins, and operations that would close, move or resize, are refused."""

import re
import subprocess
import threading

import harness

PANEL = harness.PANEL_URL

WINDOW_QUERIES = [
    "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_visible", "title", "current_monitor", "primary_monitor",
    "available_monitors", "theme",
]
WEBVIEW_QUERIES = ["position", "size", "label"]
OUTSIDE_DEFAULT_SETS = [
    "window.create", "window.close", "window.destroy", "window.set_size", "window.set_min_size",
    "window.set_position", "window.set_title", "window.maximize", "window.minimize",
    "window.set_fullscreen", "window.start_dragging", "webview.create", "webview.close",
    "webview.set_size", "webview.set_position", "webview.navigate",
]


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + COMMON_JS + script + "</script></body>")


COMMON_JS = """
var api = window.__VIMEL__;
var WINDOW_QUERIES = %s;
var WEBVIEW_QUERIES = %s;
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function outcome(command, args) {
  try { return {ok: await api.invoke(command, args || {})}; }
  catch (e) { return {err: typeof e === 'string' ? e : 'not a string: ' + String(e)}; }
}
// Every query of both interfaces, for the caller's own window and web view.
async function everything(args) {
  var out = {};
  for (var i = 0; i < WINDOW_QUERIES.length; i++)
    out['window.' + WINDOW_QUERIES[i]] = await outcome('window.' + WINDOW_QUERIES[i], args);
  for (var j = 0; j < WEBVIEW_QUERIES.length; j++)
    out['webview.' + WEBVIEW_QUERIES[j]] = await outcome('webview.' + WEBVIEW_QUERIES[j], args);
  return out;
}
async function until(check) {
  for (var i = 0; i < 600; i++) { if (await check()) return true; await sleep(50); }
  return false;
}
// Waits until the test says go (it answers "go" at /step/<name> once it has looked at X).
async function step(name) {
  await until(async function () {
    try { return (await (await fetch('/step/' + name)).text()) === 'go'; }
    catch (e) { return false; }
  });
}
""" % (WINDOW_QUERIES, WEBVIEW_QUERIES)


def x11(display, *args):
    return subprocess.run(list(args), capture_output=True, text=True, check=True,
                          env={"DISPLAY": display, "PATH": "/usr/bin:/bin",
                               "LC_ALL": "C.UTF-8"}).stdout


def x_geometry(display, window):
    """What the X server and the window manager say of the window: content area, frame, state."""
    info = x11(display, "xwininfo", "-id", str(window))
    number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    inner_at = {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y")}
    inner = {"width": number("Width"), "height": number("Height")}
    extents = x11(display, "xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
    left, right, top, bottom = [int(n) for n in extents.split("=", 1)[1].split(",")]
    state = x11(display, "xprop", "-id", str(window), "_NET_WM_STATE")
    active = x11(display, "xprop", "-root", "_NET_ACTIVE_WINDOW")
    return {
        "inner_position": inner_at,
        "inner_size": inner,
        "outer_position": {"x": inner_at["x"] - left, "y": inner_at["y"] - top},
        "outer_size": {"width": inner["width"] + left + right,
                       "height": inner["height"] + top + bottom},
        "maximized": ("_NET_WM_STATE_MAXIMIZED_VERT" in state and
                      "_NET_WM_STATE_MAXIMIZED_HORZ" in state),
        "fullscreen": "_NET_WM_STATE_FULLSCREEN" in state,
        "minimized": "_NET_WM_STATE_HIDDEN" in state,
        "focused": int(active.split("#", 1)[1].strip().split(",")[0], 16) == window,
        "frame": (left, right, top, bottom),
    }


def x_screen(display):
    root = x11(display, "xwininfo", "-root")
    size = {"width": int(re.search(r"Width: (\d+)", root).group(1)),
            "height": int(re.search(r"Height: (\d+)", root).group(1))}
    workarea = x11(display, "xprop", "-root", "_NET_WORKAREA")
    x, y, w, h = [int(n) for n in workarea.split("=", 1)[1].split(",")[:4]]
    return size, {"position": {"x": x, "y": y}, "size": {"width": w, "height": h}}


class Steps:
    """The /step/<name> answers: "wait" until the test lets a step go."""

    def __init__(self, web, names):
        self._go = set()
        self._lock = threading.Lock()
        for name in names:
            web.serve("https://panel.vimel.test/step/" + name,
                      handler=lambda request, name=name: harness.Response(
                          b"go" if self.going(name) else b"wait", 200, "text/plain"))

    def going(self, name):
        with self._lock:
            return name in self._go

    def go(self, name):
        with self._lock:
            self._go.add(name)


def values(report):
    for command, result in report.items():
        assert "ok" in result, (command, result)
    return {command: result["ok"] for command, result in report.items()}


def assert_as_x_says(answers, geometry, screen):
    """The page's answers against the X server's, taken while nothing was changing."""
    assert answers["window.scale_factor"] == 1
    for key in ("inner_position", "outer_position", "inner_size", "outer_size"):
        assert answers["window." + key] == geometry[key], key
    assert answers["window.is_maximized"] is geometry["maximized"]
    assert answers["window.is_fullscreen"] is geometry["fullscreen"] is False
    assert answers["window.is_minimized"] is geometry["minimized"] is False
    assert answers["window.is_focused"] is geometry["focused"]
    assert answers["window.is_decorated"] is True and geometry["frame"] != (0, 0, 0, 0)
    assert answers["window.is_resizable"] is True
    assert answers["window.is_visible"] is True
    assert answers["window.title"] == "همیاری"
    assert answers["window.theme"] in ("light", "dark")
    # One screen: it is the current, the primary and the only monitor, the size of the root
    # window, with the work area that the window manager publishes.
    size, work_area = screen
    monitor = answers["window.current_monitor"]
    assert monitor["position"] == {"x": 0, "y": 0} and monitor["size"] == size
    assert monitor["work_area"] == work_area
    assert monitor["scale_factor"] == 1
    assert monitor["name"] is None or isinstance(monitor["name"], str)
    assert answers["window.available_monitors"] == [monitor]
    assert answers["window.primary_monitor"] in (None, monitor)
    # The web view fills the window's content area.
    assert answers["webview.position"] == {"x": 0, "y": 0}
    assert answers["webview.size"] == geometry["inner_size"]
    assert answers["webview.label"] == "main"


def test_answers_match_x11_before_and_after_toggle_maximize(launcher, web, display):
    steps = Steps(web, ["restore", "maximize"])
    web.serve(PANEL, page("""
      (async function () {
        // The program maximises its window as soon as it is shown.
        await until(async function () { return (await outcome('window.is_maximized')).ok; });
        await sleep(300);
        report('maximized', await everything());
        // The same with the labels spelled out, and labels that name nothing.
        report('labelled', {window: await everything({label: 'main'}),
                            missing: [await outcome('window.title', {label: 'nope'}),
                                      await outcome('webview.size', {label: 'nope'}),
                                      await outcome('window.inner_size', {label: 5})]});
        await step('restore');
        var toggled = await outcome('window.toggle_maximize');
        await until(async function () {
          var size = (await outcome('window.inner_size')).ok;
          return (await outcome('window.is_maximized')).ok === false &&
                 size.width === 1280 && size.height === 800;
        });
        await sleep(300);
        report('restored', {toggled: toggled, answers: await everything()});
        await step('maximize');
        await outcome('window.toggle_maximize');
        await until(async function () { return (await outcome('window.is_maximized')).ok; });
        await sleep(300);
        report('maximized-again', await everything());
      })();"""))
    program = launcher.start()
    window = program.wait_window()
    screen = x_screen(display.name)

    maximized = values(web.wait_report("maximized"))
    geometry = x_geometry(display.name, window)
    assert geometry["maximized"]
    assert_as_x_says(maximized, geometry, screen)
    assert maximized["window.inner_size"]["width"] > 1280

    labelled = web.wait_report("labelled")
    assert values(labelled["window"]) == maximized
    assert labelled["missing"][0] == {"err": "window nope not found"}
    assert labelled["missing"][1] == {"err": "webview nope not found"}
    assert labelled["missing"][2]["err"].startswith(
        "invalid args `label` for command `window.inner_size`: invalid type")

    steps.go("restore")
    restored = web.wait_report("restored")
    assert restored["toggled"] == {"ok": None}
    geometry = x_geometry(display.name, window)
    assert not geometry["maximized"]
    assert geometry["inner_size"] == {"width": 1280, "height": 800}
    assert_as_x_says(values(restored["answers"]), geometry, screen)

    steps.go("maximize")
    again = values(web.wait_report("maximized-again"))
    geometry = x_geometry(display.name, window)
    assert geometry["maximized"]
    assert_as_x_says(again, geometry, screen)


EVENTS_JS = """
  var who = location.search.indexOf('who=second') >= 0 ? 'second' : 'first';
  (async function () {
    var seen = [];
    var names = ['window://resized', 'window://moved', 'window://focus', 'window://theme',
                 'window://scale'];
    for (var i = 0; i < names.length; i++) {
      await api.event.listen(names[i], function (e) {
        seen.push([e.event, e.payload]);
        report(who + '-events', seen);
      });
    }
    await until(async function () { return (await outcome('window.is_maximized')).ok; });
    await sleep(500);
    report(who + '-ready', await everything());
  })();"""


def latest(web, name):
    """The longest list reported under `name` (reports may overtake one another)."""
    lists = web.reports(name)
    return max(lists, key=len) if lists else []


def events_since(web, name, start, kind):
    return [payload for event, payload in latest(web, name)[start:] if event == kind]


def assert_one_per_change(payloads):
    for before, after in zip(payloads, payloads[1:]):
        assert before != after, payloads


def test_resize_move_and_focus_events(launcher, web, display):
    web.serve(PANEL, page(EVENTS_JS))
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("first-ready")
    start = len(latest(web, "first-events"))

    # Restoring gives the restored size; one resize of the window by the desktop gives that
    # size, in at most a few events, each a change.
    harness.set_maximized(display.name, window, False)
    harness.wait_for(lambda: {"width": 1280, "height": 800} in
                     events_since(web, "first-events", start, "window://resized"), 30,
                     message="the restored size as an event")
    start = len(latest(web, "first-events"))
    harness.resize_window(display.name, window, 900, 700)
    resized = harness.wait_for(
        lambda: (e := events_since(web, "first-events", start, "window://resized")) and
        e[-1] == {"width": 900, "height": 700} and e, 30, message="the resize as an event")
    assert x_geometry(display.name, window)["inner_size"] == {"width": 900, "height": 700}
    assert 1 <= len(resized) <= 3, resized
    assert_one_per_change(resized)

    # A drag across the screen: thirty steps in a row give moves that each change, end where
    # the window is, and are no more than the steps.
    start = len(latest(web, "first-events"))
    moves = []
    for i in range(30):
        moves += ["windowmove", str(window), str(100 + 20 * i), str(50 + 10 * i)]
    x11(display.name, "xdotool", *moves)

    def settled():
        moved = events_since(web, "first-events", start, "window://moved")
        geometry = x_geometry(display.name, window)
        return moved and moved[-1] == geometry["outer_position"] and moved

    moved = harness.wait_for(settled, 30, message="the last move as an event")
    assert len(moved) <= 30, moved
    assert_one_per_change(moved)

    # Another window takes the focus, and gives it back when it closes.
    start = len(latest(web, "first-events"))
    second = launcher.start(panel_url=PANEL + "&who=second")
    second_window = second.wait_window()
    web.wait_report("second-ready")
    harness.wait_for(lambda: False in events_since(web, "first-events", start, "window://focus"),
                     30, message="the first window to lose the focus")
    second.close_window(second_window)
    assert second.wait() == 0
    focus = harness.wait_for(
        lambda: (e := events_since(web, "first-events", start, "window://focus")) and
        e[-1] is True and e, 30, message="the focus back")
    assert_one_per_change(focus)
    assert x_geometry(display.name, window)["focused"]
    program.close_window(window)
    assert program.wait() == 0
    assert program.stderr() == ""


REFUSED_JS = """
  (async function () {
    var out = {};
    var list = %s;
    for (var i = 0; i < list.length; i++) out[list[i]] = await outcome(list[i], {label: 'main'});
    report(%s, {origin: self.origin, results: out});
  })();"""


def test_foreign_frames_and_operations_outside_the_default_sets_are_refused(launcher, web):
    served = (["window." + q for q in WINDOW_QUERIES] + ["window.toggle_maximize"] +
              ["webview." + q for q in WEBVIEW_QUERIES])
    frame = "https://evil.test/frame"
    sandboxed = "https://panel.vimel.test/sandboxed"
    web.serve(frame, page(REFUSED_JS % (served, "'foreign'")))
    web.serve(sandboxed, page(REFUSED_JS % (served, "'sandboxed'")))
    web.serve(PANEL, page(REFUSED_JS % (OUTSIDE_DEFAULT_SETS, "'panel'") +
                          "document.body.insertAdjacentHTML('beforeend', " +
                          "'<iframe src=\"" + frame + "\"></iframe>" +
                          "<iframe sandbox=\"allow-scripts\" src=\"" + sandboxed + "\"></iframe>');"))
    program = launcher.start()
    program.wait_window()
    for name, commands, origin in (("foreign", served, "https://evil.test"),
                                   ("sandboxed", served, "null"),
                                   ("panel", OUTSIDE_DEFAULT_SETS, "https://panel.vimel.test")):
        report = web.wait_report(name)
        assert report["origin"] == origin
        assert sorted(report["results"]) == sorted(commands)
        for command, result in report["results"].items():
            assert result == {"err": f"Command {command} not allowed by ACL"}, (name, command)
    # Nothing of it reached the window.
    info = program.window_info()
    assert info.title == "همیاری"


def test_scaled_and_dark_desktop(launcher, web, display, tmp_path):
    # A desktop at twice the scale with a dark theme preferred: physical pixels are twice the
    # toolkit's, and they are what the X server says.
    (tmp_path / "gtk-3.0").mkdir()
    (tmp_path / "gtk-3.0" / "settings.ini").write_text(
        "[Settings]\ngtk-application-prefer-dark-theme=1\n")
    web.serve(PANEL, page("""
      (async function () {
        await until(async function () { return (await outcome('window.is_maximized')).ok; });
        await sleep(300);
        report('scaled', await everything());
      })();"""))
    program = launcher.start(env={"GDK_SCALE": "2", "XDG_CONFIG_HOME": str(tmp_path)})
    window = program.wait_window()
    answers = values(web.wait_report("scaled"))
    geometry = x_geometry(display.name, window)
    size, work_area = x_screen(display.name)
    assert answers["window.scale_factor"] == 2
    assert answers["window.theme"] == "dark"
    for key in ("inner_position", "outer_position", "inner_size", "outer_size"):
        assert answers["window." + key] == geometry[key], key
    monitor = answers["window.current_monitor"]
    assert monitor["scale_factor"] == 2
    assert monitor["size"] == size and monitor["work_area"] == work_area
    # The web view is laid out in whole logical pixels: at an odd physical size it is the
    # window's rounded to the next even number.
    for key in ("width", "height"):
        inner = geometry["inner_size"][key]
        assert answers["webview.size"][key] == inner + inner % 2, key


class XSettingsManager:
    """A minimal desktop settings manager (the XSETTINGS protocol, as a desktop's settings
    daemon speaks it): owns the settings selection of screen 0 and publishes the settings given,
    so that the toolkit of every program on the display sees them change at once."""

    def __init__(self, display_name):
        import ctypes
        import ctypes.util
        self._c = ctypes
        lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._lib = lib
        self._dpy = lib.XOpenDisplay(display_name.encode())
        assert self._dpy, display_name
        self._root = lib.XDefaultRootWindow(self._dpy)
        self._owner = lib.XCreateSimpleWindow(self._dpy, self._root, 0, 0, 1, 1, 0, 0, 0)
        self._atom = lambda name: lib.XInternAtom(self._dpy, name.encode(), 0)
        self._serial = 0

    def publish(self, settings):
        """Sets the settings (name -> str or int) and tells the display's clients."""
        import struct
        self._serial += 1
        pad = lambda data: data + b"\0" * (-len(data) % 4)
        body = b""
        for name, value in settings.items():
            kind = 1 if isinstance(value, str) else 0
            body += struct.pack("<BxH", kind, len(name)) + pad(name.encode())
            body += struct.pack("<I", self._serial)
            if kind == 1:
                body += struct.pack("<I", len(value.encode())) + pad(value.encode())
            else:
                body += struct.pack("<i", value)
        data = struct.pack("<B3xII", 0, self._serial, len(settings)) + body
        prop = self._atom("_XSETTINGS_SETTINGS")
        self._lib.XChangeProperty(self._dpy, self._owner, prop, prop, 8, 0, data, len(data))
        if self._serial == 1:
            selection = self._atom("_XSETTINGS_S0")
            self._lib.XSetSelectionOwner(self._dpy, selection, self._owner, 0)
            # The MANAGER announcement: [time, selection, owner, 0, 0] to the root window.
            c = self._c
            event = (c.c_long * 24)()
            raw = c.cast(event, c.POINTER(c.c_ubyte))
            header = struct.pack("@iLiPLLi", 33, 0, 1, self._dpy, self._root,
                                 self._atom("MANAGER"), 32)
            c.memmove(raw, header, len(header))
            words = (c.c_long * 5).from_buffer(event, c.sizeof(c.c_long) * 7)
            words[0], words[1], words[2] = 0, selection, self._owner
            self._lib.XSendEvent(self._dpy, self._root, 0, 1 << 17, c.cast(event, c.c_void_p))
        self._lib.XFlush(self._dpy)

    def close(self):
        self._lib.XCloseDisplay(self._dpy)


def test_theme_and_scale_events_follow_the_desktop_settings(launcher, web, display):
    manager = XSettingsManager(display.name)
    try:
        manager.publish({"Net/ThemeName": "Adwaita", "Gdk/WindowScalingFactor": 1})
        web.serve(PANEL, page(EVENTS_JS))
        program = launcher.start()
        window = program.wait_window()
        ready = values(web.wait_report("first-ready"))
        assert ready["window.theme"] == "light" and ready["window.scale_factor"] == 1
        start = len(latest(web, "first-events"))

        manager.publish({"Net/ThemeName": "Adwaita-dark", "Gdk/WindowScalingFactor": 1})
        themes = harness.wait_for(
            lambda: events_since(web, "first-events", start, "window://theme"), 30,
            message="the theme event")
        assert themes == ["dark"]

        manager.publish({"Net/ThemeName": "Adwaita-dark", "Gdk/WindowScalingFactor": 2})
        scales = harness.wait_for(
            lambda: events_since(web, "first-events", start, "window://scale"), 30,
            message="the scale event")
        assert scales == [2]
        # Back to light: one more theme event; the unchanged scale sends none.
        manager.publish({"Net/ThemeName": "Adwaita", "Gdk/WindowScalingFactor": 2})
        harness.wait_for(
            lambda: events_since(web, "first-events", start, "window://theme") == ["dark", "light"],
            30, message="the theme back to light")
        assert events_since(web, "first-events", start, "window://scale") == [2]
        program.close_window(window)
        assert program.wait() == 0
        assert program.stderr() == ""
    finally:
        manager.close()
