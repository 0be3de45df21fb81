"""Developer tools for panel developers: in the test build (VIMEL_DEVELOPER_TOOLS on) F12 and
Ctrl+Shift+I open the engine's inspector in a window of its own, the context menu offers
"Inspect Element", and the console messages of every frame go to standard error with the
origin of the frame that wrote them, cut and limited so that a page cannot flood it. The shipped
program (the setting off) has none of it."""

import re
import time

import harness
from accessibility import accessibility  # noqa: F401 (fixture)
from desktop_helpers import click, key

CONSOLE = re.compile(r"^console\.(\w+) (\S+): (.*)$")

PAGE = """<!doctype html><meta charset="utf-8"><body style="margin:0">
<p style="height:300px">panel</p>
<iframe src="https://other.test/frame"></iframe>
<script>""" + harness.REPORT_JS + """
console.log('hello from the panel', 42, {a: [1, 2]}, null);
console.error('an error\\nwith a second line and a \\u001b[31mcolour\\u001b[0m');
addEventListener('message', e => {
  if (e.data !== 'frame logged') return;
  setTimeout(() => { throw new Error('thrown by the panel'); }, 0);
  setTimeout(() => report('logged', {}), 100);
});
</script></body>"""
FRAME = """<!doctype html><script>
console.warn('from the foreign frame');
parent.postMessage('frame logged', '*');
</script>"""


def console_lines(program):
    return [m.groups() for line in program.stderr().splitlines() if (m := CONSOLE.match(line))]


def inspector_windows(program, window):
    return [title for title in program.other_window_titles(window)
            if title.startswith("Web Inspector")]


def menu_items(accessibility, program):
    def items(nodes):
        return [n.name for n in nodes if n.role == "menu item" and n.showing] or None
    return accessibility.wait_for(program.pid, items, message="the context menu")


def test_console_messages_go_to_standard_error_with_their_origin(launcher, web, display):
    web.serve(harness.PANEL_URL, PAGE)
    web.serve("https://other.test/frame", FRAME)
    program = launcher.start()
    program.wait_window()
    web.wait_report("logged")
    lines = harness.wait_for(lambda: (found := console_lines(program)) and
                             any("thrown by the panel" in text for _, _, text in found) and found,
                             30, message="the console lines on standard error")
    assert ("log", "https://panel.vimel.test", 'hello from the panel 42 {"a":[1,2]} null') in lines
    # One line each: the line break and the terminal's escape are written as escapes.
    assert ("error", "https://panel.vimel.test",
            "an error\\nwith a second line and a \\x1b[31mcolour\\x1b[0m") in lines
    assert ("warn", "https://other.test", "from the foreign frame") in lines
    assert any(level == "error" and origin == "https://panel.vimel.test" and
               "thrown by the panel" in text for level, origin, text in lines), lines
    program.close_window()
    assert program.wait() == 0


def test_a_console_flood_is_cut_short(launcher, web, display):
    # Ten thousand messages of 100,000 characters each, as fast as the page can.
    web.serve(harness.PANEL_URL, """<!doctype html><script>""" + harness.REPORT_JS + """
      const big = 'x'.repeat(100000);
      for (let i = 0; i < 10000; i++) console.log(i, big);
      report('flooded', {});
      setTimeout(() => { console.log('after the flood'); report('done', {}); }, 3000);
    </script>""")
    program = launcher.start()
    program.wait_window()
    web.wait_report("done")
    harness.wait_for(lambda: any(text == "after the flood" for _, _, text in console_lines(program)),
                     30, message="the message after the flood")
    stderr = program.stderr()
    lines = console_lines(program)
    flood = [text for level, _, text in lines if level == "log" and text.startswith(("0 ", "1"))]
    # Each message is cut, many are left out, and standard error says how many.
    assert flood and all(len(text.encode()) <= 1100 for text in flood)
    assert len(flood) < 10000
    assert re.search(r"^console: \d+ messages? of https://panel\.vimel\.test left out$",
                     stderr, re.M), stderr[-2000:]
    assert len(stderr.encode()) < 2_000_000
    program.close_window()
    assert program.wait() == 0


def test_the_inspector_in_the_test_build(launcher, web, display, accessibility):
    web.serve(harness.PANEL_URL, "<!doctype html><p style='height:500px'>panel</p>")
    program = launcher.start(env=accessibility.env())
    window = program.wait_window()
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    for keys in ("F12", "ctrl+shift+i"):
        key(display, window, keys)
        inspector = harness.wait_for(
            lambda: [w for w in program.windows() if w != window and
                     (harness.window_title(display.name, w) or "").startswith("Web Inspector")],
            30,
            message="the inspector's window")
        harness.close_window(display.name, inspector[0])
        harness.wait_for(lambda: inspector_windows(program, window) == [], 30,
                         message="the inspector to close")
    click(display, window, 100, 100, button=3)
    assert "Inspect Element" in menu_items(accessibility, program)
    key(display, window, "Escape", activate=False)
    program.close_window(window)
    assert program.wait() == 0


def test_the_test_build_without_its_developer_tools(launcher, web, display):
    # VIMEL_TEST_DEVELOPER_TOOLS=off, as the start-up benchmark runs it: the window is as the
    # shipped program's, with no console copy and no inspector.
    web.serve(harness.PANEL_URL, PAGE)
    web.serve("https://other.test/frame", FRAME)
    program = launcher.start(env={"VIMEL_TEST_DEVELOPER_TOOLS": "off"})
    window = program.wait_window()
    web.wait_report("logged")
    key(display, window, "F12")
    # With the tools, the lines above arrive within a second of the report.
    time.sleep(2)
    assert inspector_windows(program, window) == []
    assert not console_lines(program)
    program.close_window(window)
    assert program.wait() == 0


def test_the_shipped_program_has_no_developer_tools(launcher, shipped_program, display,
                                                    accessibility):
    # Without the test build's servers the panel cannot load: the window shows its own page.
    program = launcher.start(executable=shipped_program, test_settings=False,
                             env=accessibility.env())
    window = program.wait_window()
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    key(display, window, "F12")
    key(display, window, "ctrl+shift+i")
    click(display, window, 100, 100, button=3)
    items = menu_items(accessibility, program)
    assert "Inspect Element" not in items
    key(display, window, "Escape", activate=False)
    assert inspector_windows(program, window) == []
    assert not console_lines(program)
    program.close_window(window)
    assert program.wait() == 0
