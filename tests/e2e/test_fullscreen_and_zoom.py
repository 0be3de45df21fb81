"""Full screen and the zoom level the user can see: F11 puts the window in full screen and back,
Esc leaves it, the page's own Fullscreen API keeps working beside it (a video player's button);
a zoom change shows the new level over the page for a moment. The window's state is read from
the window manager's properties, the overlay from the real widgets (the accessibility bus)."""

import subprocess

import pytest

import harness
from accessibility import accessibility, showing_labels  # noqa: F401 (fixture)
from desktop_helpers import click, key
from widget_helpers import locale_env

# A button at the top left that asks for full screen for an element of the page, one beside it
# that leaves it; the page reports every fullscreenchange, every key it gets, and its width.
PAGE = """<!doctype html><meta charset="utf-8"><body style="margin:0">
<div id="player" style="background:#ccc">
  <button id="enter" style="position:absolute;left:0;top:0;width:200px;height:100px"
          onclick="document.getElementById('player').requestFullscreen()">enter</button>
  <button id="leave" style="position:absolute;left:220px;top:0;width:200px;height:100px"
          onclick="document.exitFullscreen()">leave</button>
</div>
<script>""" + harness.REPORT_JS + """
document.addEventListener('fullscreenchange',
                          () => report('fullscreen', !!document.fullscreenElement));
addEventListener('keydown', e => report('page-key', e.key));
report('loaded', {width: innerWidth});
</script></body>"""


def fullscreen(display, window):
    state = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True,
                           text=True, env={"DISPLAY": display.name}).stdout
    return "_NET_WM_STATE_FULLSCREEN" in state


def wait_fullscreen(display, window, wanted):
    harness.wait_for(lambda: fullscreen(display, window) == wanted, 30,
                     message="full screen" if wanted else "the window out of full screen")


def start(launcher, web, env=None):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start(env=env)
    window = program.wait_window()
    web.wait_report("loaded")
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    return program, window


def page_keys(web):
    return [k for k in web.reports("page-key") if k not in ("Control", "Shift")]


def test_f11_and_escape(launcher, web, display):
    program, window = start(launcher, web)
    assert not fullscreen(display, window)
    for leave_with in ("F11", "Escape"):
        key(display, window, "F11")
        wait_fullscreen(display, window, True)
        key(display, window, leave_with)
        wait_fullscreen(display, window, False)
    # The window comes back maximised, as it was.
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    assert page_keys(web) == []
    # Out of full screen, Esc is the page's again.
    key(display, window, "Escape")
    harness.wait_for(lambda: page_keys(web) == ["Escape"], 30, message="the page's Esc")
    program.close_window()
    assert program.wait() == 0


def test_the_pages_fullscreen_api(launcher, web, display):
    program, window = start(launcher, web)
    # The page's button: full screen for its element; its other button leaves.
    click(display, window, 100, 50)
    assert web.wait_report("fullscreen") is True
    wait_fullscreen(display, window, True)
    click(display, window, 320, 50)
    assert web.wait_report("fullscreen", count=2) is False
    wait_fullscreen(display, window, False)

    # Esc leaves the page's full screen too.
    click(display, window, 100, 50)
    assert web.wait_report("fullscreen", count=3) is True
    wait_fullscreen(display, window, True)
    key(display, window, "Escape")
    assert web.wait_report("fullscreen", count=4) is False
    wait_fullscreen(display, window, False)

    # In the window's own full screen (F11), the page's full screen comes and goes and the
    # window stays in full screen until F11 again.
    key(display, window, "F11")
    wait_fullscreen(display, window, True)
    click(display, window, 100, 50)
    assert web.wait_report("fullscreen", count=5) is True
    click(display, window, 320, 50)
    assert web.wait_report("fullscreen", count=6) is False
    assert fullscreen(display, window)
    key(display, window, "F11")
    wait_fullscreen(display, window, False)
    program.close_window()
    assert program.wait() == 0


ZOOM_STEPS = {
    "en": [("ctrl+plus", "110 %"), ("ctrl+plus", "125 %"), ("ctrl+minus", "110 %"),
           ("ctrl+0", "100 %")],
    # Persian digits and the Persian percent sign.
    "fa": [("ctrl+plus", "۱۱۰٪"), ("ctrl+0", "۱۰۰٪")],
}


@pytest.mark.parametrize("language", ["en", "fa"])
def test_a_zoom_change_shows_the_level(launcher, web, display, accessibility, build_dir,
                                       language):
    program, window = start(launcher, web,
                            env={**accessibility.env(), **locale_env(build_dir, language)})
    steps = ZOOM_STEPS[language]

    def shown(level):
        return accessibility.wait_for(program.pid, lambda nodes: level in showing_labels(nodes),
                                      message=f"the zoom level {level!r} over the page")

    def levels_shown(nodes):
        return [label for label in showing_labels(nodes) if label.endswith(("%", "٪"))]

    # No level is shown before the user changes it.
    assert levels_shown(accessibility.widgets(program.pid)) == []
    for keys, level in steps:
        key(display, window, keys)
        shown(level)
    # A moment later it is gone again.
    accessibility.wait_for(program.pid, lambda nodes: levels_shown(nodes) == [],
                           message="the zoom level to go")
    program.close_window()
    assert program.wait() == 0
