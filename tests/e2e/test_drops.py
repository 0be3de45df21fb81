"""Files dragged onto the window from another program (a small GTK drag source, dragged with the
pointer through the X server's drag and drop protocol) never navigate the window and never reach
the page's own drop handling: the page gets drag:// events with the local paths and positions
in the web view's coordinates. A link dragged within the page is the page's as before."""

import pathlib
import re
import subprocess
import sys
import time

import pytest

import harness

HERE = pathlib.Path(__file__).resolve().parent

PAGE = """<!doctype html><title>drops</title>
<style>body { margin: 0 } #link { position: fixed; left: 600px; top: 300px; font-size: 30px }
#target { position: fixed; left: 1000px; top: 300px; width: 300px; height: 300px }</style>
<a id="link" href="https://panel.vimel.test/elsewhere">a link</a><div id="target"></div>
<script>""" + harness.REPORT_JS + """
report('load', location.href);
document.addEventListener('dragover', e => e.preventDefault());
document.addEventListener('drop', e => {
  e.preventDefault();
  report('dom-drop', {uris: e.dataTransfer.getData('text/uri-list'),
                      files: e.dataTransfer.files.length});
});
const events = ['drag://enter', 'drag://over', 'drag://drop', 'drag://leave'];
Promise.all(events.map(name => __VIMEL__.event.listen(name, e => report(name, e.payload))))
  .then(() => report('ready', true), error => report('ready', String(error)));
</script>"""


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], check=True, env={"DISPLAY": display.name})


def view_origin(display, window):
    """Where the web view's top left corner is on the screen: it fills the window's content."""
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                          check=True, env={"DISPLAY": display.name}).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


def drag(display, path):
    """Presses the first button at the first point, moves through the others (pausing between
    steps, as a hand does, so that each step is its own motion) and releases at the last."""
    (x, y), *rest = path
    xdotool(display, "mousemove", str(x), str(y))
    xdotool(display, "mousedown", "1")
    for x, y in rest:
        time.sleep(0.15)
        xdotool(display, "mousemove", str(x), str(y))
    time.sleep(0.3)
    xdotool(display, "mouseup", "1")


@pytest.fixture
def panel(launcher, web, display):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start()
    window = program.wait_window()
    harness.wait_for(lambda: program.window_info(window).maximized, 30,
                     message="the maximised window")
    assert web.wait_report("ready") is True
    yield program, view_origin(display, window)
    # By its id: after a drag, the program also has the drag's own small windows.
    program.close_window(window)
    assert program.wait() == 0


@pytest.fixture
def drag_source(display, tmp_path):
    """Starts the drag source offering `files` (made in a folder of their own); yields a
    function that starts it and returns the files' paths."""
    started = []

    def start(names):
        folder = tmp_path / "files"
        folder.mkdir()
        files = []
        for name in names:
            (folder / name).write_text("content of " + name)
            files.append(folder / name)
        source = subprocess.Popen(
            [sys.executable, str(HERE / "drop_tools" / "drag_source.py"),
             *[f.as_uri() for f in files]],
            stdout=subprocess.PIPE, text=True, env={"DISPLAY": display.name, "NO_AT_BRIDGE": "1"})
        started.append(source)
        assert source.stdout.readline().strip() == "ready"
        time.sleep(0.3)  # let the window manager place it above the panel
        return [str(f) for f in files], source

    yield start
    for source in started:
        source.terminate()
        source.wait()


def test_dropped_files_reach_the_page_as_events(panel, drag_source, web, display):
    program, (view_x, view_y) = panel
    paths, source = drag_source(["report 1.pdf", "گزارش.txt"])
    drag(display, [(80, 80), (100, 100), (400, 400), (650, 500), (700, 520)])
    assert source.stdout.readline().strip() == "dropped"

    drop = web.wait_report("drag://drop")
    assert drop["paths"] == paths
    assert drop["position"] == {"x": 700 - view_x, "y": 520 - view_y}
    enter = web.wait_report("drag://enter")
    assert enter["paths"] == paths
    assert set(enter["position"]) == {"x", "y"}
    over = web.reports("drag://over")
    assert over and all(set(e["position"]) == {"x", "y"} for e in over)
    assert web.reports("drag://leave") == []
    # The page's own drop handling never saw it, and the panel is still there.
    assert web.reports("dom-drop") == []
    assert web.reports("load") == [harness.PANEL_URL]
    assert program.running()


def test_files_dragged_across_and_away_give_enter_and_leave(panel, drag_source, web, display):
    _, _ = panel
    paths, source = drag_source(["notes.txt"])
    # Over the panel and back to the source, released there.
    drag(display, [(80, 80), (100, 100), (500, 500), (700, 520), (300, 300), (80, 80)])
    assert source.stdout.readline().strip() == "dropped"
    assert web.wait_report("drag://enter")["paths"] == paths
    assert web.wait_report("drag://leave") is None
    assert web.reports("drag://drop") == [] and web.reports("dom-drop") == []


def test_link_dragged_within_the_page_is_the_pages(panel, web, display):
    program, (view_x, view_y) = panel
    # In small steps: the engine starts a drag of its own only after a few moves.
    start = (view_x + 620, view_y + 315)
    drag(display, [start] + [(start[0] + 20 * i, start[1] + 5 * i) for i in range(1, 25)])
    dropped = web.wait_report("dom-drop")
    assert dropped["uris"].strip() == "https://panel.vimel.test/elsewhere"
    assert web.reports("drag://enter") == [] and web.reports("drag://drop") == []
    assert web.reports("load") == [harness.PANEL_URL]
