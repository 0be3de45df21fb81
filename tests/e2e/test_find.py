"""Find in page, as a user does it: Ctrl+F opens the find bar at the top, typing finds as you
type, Enter / Shift+Enter (and F3 / Shift+F3, Ctrl+G / Ctrl+Shift+G) go to the next / previous
match, the bar says "n of m" or "Not found", Esc closes it and the page has the keyboard again.
Case does not matter, Persian text is found, matches in frames count, and the page never sees
the bar's keys. The bar's texts are read from the real widgets (the accessibility bus)."""

import re
import subprocess

import harness
from accessibility import accessibility, showing_labels  # noqa: F401 (fixture)
from desktop_helpers import key
from widget_helpers import locale_env

# Three matches of "apple" in any case, two of a Persian word, one more "apple" in a frame of
# another origin. The page reports every key it gets and every selection the find makes, with
# its offset in the paragraph's text, so the test sees where the engine went.
PAGE = """<!doctype html><meta charset="utf-8"><body style="font-size:20px">
<p id="en">apple pie, APPLE juice and an Apple tree</p>
<p id="fa" dir="rtl">سلام دوست من، باز هم سلام</p>
<iframe src="https://other.test/frame" style="width:400px;height:80px"></iframe>
<script>""" + harness.REPORT_JS + """
addEventListener('keydown', e => report('page-key', e.key));
document.addEventListener('selectionchange', () => {
  const s = getSelection();
  if (!s.rangeCount || !s.toString()) return;
  const r = s.getRangeAt(0);
  const p = r.startContainer.parentElement;
  report('selection', {text: s.toString(), paragraph: p && p.id, offset: r.startOffset});
});
report('loaded', {});
</script></body>"""
FRAME = """<!doctype html><meta charset="utf-8"><p>an apple in a frame</p>"""



def type_text(display, text):
    """Types `text` as a keyboard would, any script (xdotool needs a UTF-8 locale for it)."""
    subprocess.run(["xdotool", "type", "--delay", "80", text], check=True, capture_output=True,
                   env={"DISPLAY": display.name, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})


def start(launcher, web, accessibility, env=None):
    web.serve(harness.PANEL_URL, PAGE)
    web.serve("https://other.test/frame", FRAME)
    program = launcher.start(env={**accessibility.env(), **(env or {})})
    window = program.wait_window()
    web.wait_report("loaded")
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    return program, window


def find_entry(nodes, name="Find in page"):
    """The find bar's text field, when it is on the screen."""
    entries = [n for n in nodes if n.role == "text" and n.showing and n.name == name]
    return entries[0] if entries else None


def bar_shows(accessibility, program, label):
    return accessibility.wait_for(program.pid, lambda nodes: label in showing_labels(nodes),
                                  message=f"the find bar to show {label!r}")


def page_keys(web):
    return [k for k in web.reports("page-key") if k not in ("Control", "Shift")]


def test_find_as_you_type_next_previous_and_escape(launcher, web, display, accessibility):
    program, window = start(launcher, web, accessibility)
    key(display, window, "ctrl+f")
    entry = accessibility.wait_for(
        program.pid, lambda nodes: (e := find_entry(nodes)) and "focused" in e.states and e,
        message="the focused find field")
    assert entry.text == ""

    # Typed letter by letter, the count follows the text; case does not matter.
    type_text(display, "appl")
    bar_shows(accessibility, program, "1 of 4")  # three in the page, one in the frame
    type_text(display, "e")
    bar_shows(accessibility, program, "1 of 4")
    harness.wait_for(lambda: (s := web.reports("selection")) and s[-1]["text"] == "apple", 30,
                     message="the first match selected in the page")

    # Each way of going on, and back; the selection in the page moves with the count.
    steps = [(["Return"], "2 of 4"), (["shift+Return"], "1 of 4"), (["F3"], "2 of 4"),
             (["F3"], "3 of 4"), (["shift+F3"], "2 of 4"), (["ctrl+g"], "3 of 4"),
             (["ctrl+shift+g"], "2 of 4")]
    for keys, expected in steps:
        key(display, window, *keys, activate=False)
        bar_shows(accessibility, program, expected)
    assert web.reports("selection")[-1] == {"text": "APPLE", "paragraph": "en", "offset": 11}

    # Past the last match it comes round to the first.
    for expected in ("3 of 4", "4 of 4", "1 of 4"):
        key(display, window, "Return", activate=False)
        bar_shows(accessibility, program, expected)

    # Text that is not there.
    type_text(display, "zz")
    bar_shows(accessibility, program, "Not found")

    # Esc closes the bar and gives the keyboard back to the page.
    key(display, window, "Escape", activate=False)
    accessibility.wait_for(program.pid, lambda nodes: find_entry(nodes) is None,
                           message="the find bar to close")
    type_text(display, "q")
    harness.wait_for(lambda: "q" in page_keys(web), 30, message="the page to get the key")
    # None of the bar's keys reached the page.
    assert page_keys(web) == ["q"]
    program.close_window()
    assert program.wait() == 0


def test_persian_text_and_the_keys_from_the_page(launcher, web, display, accessibility):
    program, window = start(launcher, web, accessibility)
    # F3 with nothing searched yet opens the bar as Ctrl+F does.
    key(display, window, "F3")
    accessibility.wait_for(
        program.pid, lambda nodes: (e := find_entry(nodes)) and "focused" in e.states,
        message="the focused find field")
    # xdotool types a letter that the keyboard map lacks by remapping a spare key for it, and on
    # a busy machine the key can reach the program before the new map does: typed again (over
    # the field's text) until the field has exactly the word.
    for attempt in range(3):
        type_text(display, "سلام")
        try:
            accessibility.wait_for(program.pid,
                                   lambda nodes: (e := find_entry(nodes)) and e.text == "سلام",
                                   timeout=10, message="the Persian word in the field")
            break
        except TimeoutError:
            key(display, window, "ctrl+a", activate=False)
    bar_shows(accessibility, program, "1 of 2")
    first = {"text": "سلام", "paragraph": "fa", "offset": 0}
    try:
        harness.wait_for(lambda: (s := web.reports("selection")) and s[-1] == first, 30,
                         message="the first Persian match selected in the page")
    except TimeoutError:
        raise AssertionError(f"selections {web.reports('selection')[-4:]}") from None
    key(display, window, "Return", activate=False)
    bar_shows(accessibility, program, "2 of 2")

    # Esc, then F3 and Ctrl+G in the page go on with the same text, the bar open again.
    key(display, window, "Escape", activate=False)
    accessibility.wait_for(program.pid, lambda nodes: find_entry(nodes) is None,
                           message="the find bar to close")
    key(display, window, "F3", activate=False)
    bar_shows(accessibility, program, "1 of 2")
    key(display, window, "Escape", activate=False)
    key(display, window, "ctrl+g", activate=False)
    bar_shows(accessibility, program, "2 of 2")

    # Ctrl+F again selects the text in the field, so typing replaces it.
    key(display, window, "ctrl+f", activate=False)
    type_text(display, "tree")
    bar_shows(accessibility, program, "1 of 1")
    entry = find_entry(accessibility.widgets(program.pid))
    assert entry is not None and entry.text == "tree"
    assert page_keys(web) == []
    program.close_window()
    assert program.wait() == 0


def test_the_bar_speaks_persian(launcher, web, display, accessibility, build_dir):
    """In a Persian session the bar's texts are Persian, with Persian digits."""
    program, window = start(launcher, web, accessibility, env=locale_env(build_dir, "fa"))
    key(display, window, "ctrl+f")
    accessibility.wait_for(
        program.pid,
        lambda nodes: (e := find_entry(nodes, "جست‌وجو در صفحه")) and "focused" in e.states,
        message="the focused Persian find field")
    type_text(display, "apple")
    bar_shows(accessibility, program, "۱ از ۴")
    key(display, window, "Return", activate=False)
    bar_shows(accessibility, program, "۲ از ۴")
    type_text(display, "zz")
    bar_shows(accessibility, program, "پیدا نشد")
    program.close_window()
    assert program.wait() == 0
