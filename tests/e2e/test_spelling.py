"""Spell-checking as a user meets it: words typed into a text field or an editable area are
checked against the dictionaries of the user's language and English, and the context menu on a
misspelled word offers the corrections. The menu is read from the real widgets (the
accessibility bus); the words are typed and clicked through the X server."""

import subprocess
import time

import pytest

import harness
from accessibility import accessibility  # noqa: F401 (fixture)
from desktop_helpers import click, key

# A text field at the top left and an editable area below it. The area reports where each of
# its words is on the screen (CSS pixels, which are the window's at zoom 1) whenever its text
# changes, so the test can click on a word.
PAGE = """<!doctype html><meta charset="utf-8"><body style="margin:0">
<input id="field" style="position:fixed;left:0;top:0;width:600px;height:60px;font:30px monospace">
<div id="area" contenteditable="true" dir="auto"
     style="position:fixed;left:0;top:100px;width:600px;height:200px;font:30px sans-serif"></div>
<script>""" + harness.REPORT_JS + """
const area = document.getElementById('area');
area.addEventListener('input', () => {
  const words = [];
  const node = area.firstChild;
  if (node && node.nodeType === Node.TEXT_NODE) {
    const re = /\\S+/g;
    let m;
    while ((m = re.exec(node.data))) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const r = range.getBoundingClientRect();
      words.push({word: m[0], x: Math.round(r.left + r.width / 2),
                  y: Math.round(r.top + r.height / 2)});
    }
  }
  report('words', words);
});
document.getElementById('field').addEventListener('focus', () => report('focused', {}));
report('loaded', {});
</script></body>"""


def menu_groups(accessibility, program):
    """The context menu on the screen, as the names of its items in the groups that its
    separators make (in the user's language, so the test never looks for a word of its own)."""
    def groups(nodes):
        menus = [n for n in nodes if n.role == "menu" and n.showing]
        if not menus:
            return None
        top = nodes.index(menus[0])
        found = [[]]
        for node in nodes[top + 1:]:
            if node.depth <= menus[0].depth:
                break
            if node.depth != menus[0].depth + 1 or not node.showing:
                continue
            if node.role == "separator":
                found.append([])
            else:
                found[-1].append(node.name)
        return found if found[0] else None
    return accessibility.wait_for(program.pid, groups, message="the context menu")


def close_menu(accessibility, display, program, window):
    key(display, window, "Escape", activate=False)
    accessibility.wait_for(
        program.pid, lambda nodes: not [n for n in nodes if n.role == "menu" and n.showing],
        message="the menu to close")


def type_text(display, text):
    """Types `text` as a keyboard would, any script (xdotool needs a UTF-8 locale for it)."""
    subprocess.run(["xdotool", "type", "--delay", "120", text], check=True, capture_output=True,
                   env={"DISPLAY": display.name, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})


def menu_at(accessibility, display, program, window, x, y):
    click(display, window, x, y, button=3)
    groups = menu_groups(accessibility, program)
    close_menu(accessibility, display, program, window)
    return groups


@pytest.mark.parametrize("language, field_word, field_fix, area_word, area_fix", [
    ({"LANG": "C.UTF-8", "LANGUAGE": None}, "wrold", "world", "helo", "hello"),
    # Persian beside English: both are checked.
    ({"LANG": "fa_IR.UTF-8", "LANGUAGE": "fa_IR:fa"}, "wrold", "world", "کتابب", "کتاب"),
], ids=["english", "persian"])
def test_misspelled_words_get_corrections(launcher, web, display, accessibility, language,
                                          field_word, field_fix, area_word, area_fix):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start(env={**accessibility.env(), **language})
    window = program.wait_window()
    web.wait_report("loaded")
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")

    # The text field: a misspelled word, then a word spelt right (30px monospace: the first
    # word covers x 2 to 92, the second 110 to 182).
    click(display, window, 300, 30)
    web.wait_report("focused")
    type_text(display, field_word + " good")
    field_menu = menu_at(accessibility, display, program, window, 20, 30)
    field_plain = menu_at(accessibility, display, program, window, 140, 30)

    # The editable area, where the page says where its words are.
    click(display, window, 300, 200)
    # One word at a time. xdotool types a letter that the keyboard map lacks by remapping a spare
    # key for it, and on a busy machine the key can reach the program before the new map does;
    # the first word, the one that may be in another script, is typed again until the page has
    # exactly it.
    def typed(expected):
        return (w := web.reports("words")) and [x["word"] for x in w[-1]] == expected and w[-1]

    for attempt in range(3):
        type_text(display, area_word + " ")
        try:
            harness.wait_for(lambda: typed([area_word]), 10, message="the typed word")
            break
        except TimeoutError:
            key(display, window, "ctrl+a", "BackSpace", activate=False)
    type_text(display, "good ")
    words = harness.wait_for(lambda: typed([area_word, "good"]), 30, message="the typed words")
    area_menu = menu_at(accessibility, display, program, window, words[0]["x"], words[0]["y"])
    area_plain = menu_at(accessibility, display, program, window, words[1]["x"], words[1]["y"])

    # On a misspelled word the menu starts with the corrections, then the group of "Ignore
    # Spelling" and "Learn Spelling", then the editing items that a word spelt right gets.
    for menu, plain, fix in ((field_menu, field_plain, field_fix),
                             (area_menu, area_plain, area_fix)):
        assert fix in menu[0], menu
        assert len(menu[1]) == 2, menu
        assert menu[2:] == plain, (menu, plain)
    program.close_window()
    assert program.wait() == 0


# A text field that the page fills itself once the user has clicked into it: text put in by
# script and key events made by script, none of them the user's.
SCRIPTED_PAGE = """<!doctype html><meta charset="utf-8"><body style="margin:0">
<input id="field" style="position:fixed;left:0;top:0;width:600px;height:60px;font:30px monospace">
<script>""" + harness.REPORT_JS + """
const field = document.getElementById('field');
field.addEventListener('click', () => {
  for (const type of ['keydown', 'keypress', 'keyup'])
    field.dispatchEvent(new KeyboardEvent(type, {key: 'a', code: 'KeyA', bubbles: true}));
  document.execCommand('insertText', false, 'wrold speling ');
  report('scripted', {value: field.value});
}, {once: true});
report('loaded', {});
</script></body>"""


def spell_checker_modules(pid):
    """The spell checker's provider modules that the process has loaded (enchant loads them,
    and their dictionaries, when the languages are first set)."""
    maps = open(f"/proc/{pid}/maps").read().splitlines()
    return sorted({line.split()[-1] for line in maps if "/enchant-2/" in line})


def test_dictionaries_load_at_the_first_key_the_user_types(launcher, web, display, accessibility):
    web.serve(harness.PANEL_URL, SCRIPTED_PAGE)
    program = launcher.start(env={**accessibility.env(), "LANG": "C.UTF-8", "LANGUAGE": None})
    window = program.wait_window()
    web.wait_report("loaded")
    harness.wait_for(lambda: program.window_info().maximized, 30, message="the maximised window")
    # Neither the start, nor the user's click, nor what the page types by script loads them.
    assert spell_checker_modules(program.pid) == []
    click(display, window, 300, 30)
    assert web.wait_report("scripted")["value"] == "wrold speling "
    time.sleep(1)  # what the page set going has reached the program
    assert spell_checker_modules(program.pid) == []

    # The user's first key (here the one that clears the field) loads them, and the words typed
    # from then on are checked.
    key(display, window, "ctrl+a", "BackSpace", activate=False)
    harness.wait_for(lambda: spell_checker_modules(program.pid), 10,
                     message="the spell checker's modules")
    type_text(display, "wrold good")
    menu = menu_at(accessibility, display, program, window, 20, 30)
    plain = menu_at(accessibility, display, program, window, 140, 30)
    assert "world" in menu[0], menu
    assert menu[2:] == plain, (menu, plain)
    program.close_window()
    assert program.wait() == 0
