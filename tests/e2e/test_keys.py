"""The window's keys, pressed as a user does (xdotool, through the X server): F5 / Ctrl+R reload,
Ctrl+Shift+R / Shift+F5 reload bypassing the cache, Ctrl+plus / minus / 0 and Ctrl+wheel zoom,
the zoom level kept for the next start, Ctrl+Q closes the window (exit status 0); and the same
keys with a Persian keyboard layout active."""

import ctypes
import subprocess
import time

import pytest

import harness

IDENTIFIER = "io.vimel.desktop.volunteer"

# Reports each load, and the page's width in CSS pixels whenever it changes (zooming in makes
# it narrower). Keys pressed in the page that the window takes never reach it.
PAGE = """<!doctype html><title>keys</title><script>""" + harness.REPORT_JS + """
report('load', {width: innerWidth});
let width = innerWidth;
setInterval(() => { if (innerWidth !== width) { width = innerWidth; report('width', width); } }, 50);
addEventListener('keydown', e => report('page-key', e.key));
</script><p style="height: 5000px">keys</p>"""


def keys_seen_by_page(web):
    """What reached the page besides the modifier keys themselves."""
    return [k for k in web.reports("page-key") if k not in ("Control", "Shift")]


def press(display, *keys):
    subprocess.run(["xdotool", *keys], check=True, env={"DISPLAY": display.name})


def start(launcher, web, **kwargs):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start(**kwargs)
    program.wait_window()
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    return program


def panel_requests(web):
    return [r for r in web.page_requests() if r.host == "panel.vimel.test"]


@pytest.mark.parametrize("keys, bypasses_cache", [
    (["key", "F5"], False),
    (["key", "ctrl+r"], False),
    (["key", "ctrl+shift+r"], True),
    (["key", "shift+F5"], True),
], ids=["F5", "Ctrl+R", "Ctrl+Shift+R", "Shift+F5"])
def test_reload_keys(launcher, web, display, keys, bypasses_cache):
    program = start(launcher, web)
    web.wait_report("load")
    # Until the page has loaded once, a reload key may come before the page is shown: wait
    # for the first report, then press.
    press(display, *keys)
    web.wait_report("load", count=2)
    request = panel_requests(web)[-1]
    cache_control = request.headers.get("cache-control", "") + request.headers.get("pragma", "")
    assert ("no-cache" in cache_control) == bypasses_cache, request.headers
    assert keys_seen_by_page(web) == []
    program.close_window()
    assert program.wait() == 0


def test_zoom_keys_and_wheel_and_the_level_kept(launcher, web, display):
    first = start(launcher, web)
    normal = web.wait_report("load")["width"]

    press(display, "key", "ctrl+plus")
    wider_zoom = web.wait_report("width", count=1)
    assert wider_zoom < normal
    press(display, "key", "ctrl+0")
    assert web.wait_report("width", count=2) == normal
    press(display, "key", "ctrl+minus")
    assert web.wait_report("width", count=3) > normal
    press(display, "key", "ctrl+equal")
    assert web.wait_report("width", count=4) == normal
    # Ctrl+wheel up zooms in, and the page does not scroll.
    press(display, "mousemove", "400", "400")
    press(display, "keydown", "ctrl", "click", "4", "keyup", "ctrl")
    zoomed = web.wait_report("width", count=5)
    assert zoomed < normal
    assert keys_seen_by_page(web) == []

    first.close_window()
    assert first.wait() == 0
    level = (first.data_home / IDENTIFIER / "zoom-level").read_text()
    assert float(level) > 1

    # The next start opens at that level.
    second = start(launcher, web, same_home_as=first)
    assert web.wait_report("load", count=2)["width"] == zoomed
    press(display, "key", "ctrl+0")
    assert web.wait_report("width", count=6) == normal
    second.close_window()
    assert second.wait() == 0
    assert float((first.data_home / IDENTIFIER / "zoom-level").read_text()) == 1


def test_ctrl_q_closes_the_window(launcher, web, display):
    program = start(launcher, web)
    web.wait_report("load")
    press(display, "key", "ctrl+q")
    assert program.wait() == 0
    assert keys_seen_by_page(web) == []


def press_in_group(display_name, group, keysyms):
    """Presses the keys that carry `keysyms` in the first layout, and releases them in reverse
    order, while layout `group` is the active one: what a user with that layout active types."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    dpy = x11.XOpenDisplay(display_name.encode())
    assert dpy, "cannot open the display"
    try:
        use_core_keyboard = 0x100
        x11.XkbLockGroup(dpy, use_core_keyboard, group)
        x11.XSync(dpy, 0)
        time.sleep(0.2)  # the group change reaches the program before the keys do
        codes = [x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(k.encode())) for k in keysyms]
        for code in codes:
            xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
        x11.XSync(dpy, 0)
        time.sleep(0.2)
        x11.XkbLockGroup(dpy, use_core_keyboard, 0)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def test_keys_work_with_a_persian_layout_active(launcher, web, display):
    # Latin first, Persian second, as a Persian user's desktop is usually set up; Persian active.
    subprocess.run(["setxkbmap", "-display", display.name, "-layout", "us,ir"], check=True)
    try:
        program = start(launcher, web)
        web.wait_report("load")
        # The Persian layout is the one in effect: the key A types its letter.
        press_in_group(display.name, 1, ["a"])
        assert web.wait_report("page-key") == "ش"
        press_in_group(display.name, 1, ["Control_L", "r"])
        web.wait_report("load", count=2)
        # The key that is R in the first layout did not reach the page: it was the window's.
        assert keys_seen_by_page(web) == ["ش"]
        program.close_window()
        assert program.wait() == 0
    finally:
        subprocess.run(["setxkbmap", "-display", display.name, "-layout", "us"], check=True)
