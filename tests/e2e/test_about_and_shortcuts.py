"""About and the keyboard shortcuts: two items at the end of the page's context menu open the
toolkit's About dialog (name, version, description, identifier, licence, the panel's address)
and its shortcuts window (every key the window takes; also on Ctrl+?), both in the user's
language and, in Persian, right to left; read back from the real widgets."""

import time

import pytest

import harness
import widget_helpers as wh
from desktop_helpers import click, key, page, wait_loaded, xdotool

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
EMPTY = (700, 500)

TEXTS = {
    "fa": {"about": "درباره", "shortcuts": "میان‌برهای صفحه‌کلید",
           "description": "نسخهٔ دسکتاپ مستقل ویمل — داوطلب",
           "identifier": "شناسه: io.vimel.desktop.volunteer",
           "panel": f"پنل: {harness.PANEL_URL}",
           "groups": ["صفحه", "جست‌وجو در صفحه", "نما", "پنجره"],
           "reload": "بارگیری دوباره", "find": "جست‌وجو در صفحه",
           "direction": "rtl"},
    "en": {"about": "About", "shortcuts": "Keyboard Shortcuts",
           "description": "Vimel desktop standalone — volunteer",
           "identifier": "Identifier: io.vimel.desktop.volunteer",
           "panel": f"Panel: {harness.PANEL_URL}",
           "groups": ["Page", "Find in Page", "View", "Window"],
           "reload": "Reload", "find": "Find in page",
           "direction": "ltr"},
}

# Every key of the test build's window (it has the developer tools) and the shortcut that lists
# it, by the toolkit's accelerator names.
KEYS = {
    "F5 <Control>r", "<Control><Shift>r <Shift>F5", "<Alt>Left", "<Alt>Right", "<Control>p",
    "<Control>f", "F3 <Control>g Return", "<Shift>F3 <Control><Shift>g <Shift>Return", "Escape",
    "<Control>plus", "<Control>minus", "<Control>0", "F11", "<Control>question",
    "F12 <Control><Shift>i", "<Control>q",
}


def start(launcher, build_dir, tmp_path, language):
    widgets = wh.Widgets(tmp_path)
    program = launcher.start(env={**wh.locale_env(build_dir, language), **widgets.env()})
    widgets.attach(program)
    return program, program.wait_window(), widgets


def click_screen(display, node):
    x, y = wh.center(node)
    xdotool(display, "mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool(display, "click", "1")


def choose_from_menu(display, window, widgets, label):
    click(display, window, *EMPTY, button=3)

    def item(windows):
        found = [n for n in wh.find(windows, type=wh.MENU_ITEMS, shown=True)
                 if wh.texts(n) == [label]]
        return found[0] if found else None
    click_screen(display, widgets.wait(item, message=f"the menu item {label}"))


def window_of(widgets, type):
    def shown(windows):
        found = [w for w in windows if w["type"] == type and w["mapped"]]
        return found[0] if found else None
    return widgets.wait(shown, message=type)


@pytest.mark.parametrize("language", wh.LOCALES)
def test_about_names_the_program_and_its_panel(launcher, web, display, build_dir, tmp_path,
                                               language):
    texts = TEXTS[language]
    web.serve(PANEL_PATH, page("<p>the panel</p>"))
    program, window, widgets = start(launcher, build_dir, tmp_path, language)
    wait_loaded(web, 1, PANEL_PATH)
    choose_from_menu(display, window, widgets, texts["about"])
    about = window_of(widgets, "GtkAboutDialog")
    shown = wh.plain_texts(about)
    assert "Vimel-volunteer" in shown, shown
    assert "1.0.0" in shown, shown
    comments = "\n\n".join([texts["description"], texts["identifier"]]) + "\n" + texts["panel"]
    assert comments in shown, shown
    # The licence is the toolkit's own sentence for MIT, in the user's language.
    assert any("MIT" in text for text in shown), shown
    assert about["direction"] == texts["direction"]
    # Modal over the window; Esc closes it, and it opens again as it was, once.
    key(display, window, "Escape", activate=False)
    harness.wait_for(lambda: not [w for w in widgets.read() if w["type"] == "GtkAboutDialog"],
                     10, message="the About dialog closed")
    choose_from_menu(display, window, widgets, texts["about"])
    assert comments in wh.plain_texts(window_of(widgets, "GtkAboutDialog"))
    assert len([w for w in widgets.read() if w["type"] == "GtkAboutDialog"]) == 1
    assert program.running()


@pytest.mark.parametrize("language", wh.LOCALES)
def test_the_shortcuts_window_lists_every_key(launcher, web, display, build_dir, tmp_path,
                                              language):
    texts = TEXTS[language]
    web.serve(PANEL_PATH, page("<p>the panel</p>"))
    program, window, widgets = start(launcher, build_dir, tmp_path, language)
    wait_loaded(web, 1, PANEL_PATH)
    # Ctrl+? (Shift and the key of "/" on this keyboard).
    key(display, window, "ctrl+question")
    shortcuts = window_of(widgets, "GtkShortcutsWindow")
    assert shortcuts["text"] == texts["shortcuts"]
    assert shortcuts["direction"] == texts["direction"]
    groups = [g["text"] for g in wh.find(shortcuts, type="GtkShortcutsGroup")]
    assert groups == texts["groups"], groups
    listed = {s["accelerator"]: s["text"] for s in wh.find(shortcuts, type="GtkShortcutsShortcut")}
    assert set(listed) == KEYS, set(listed) ^ KEYS
    assert listed["F5 <Control>r"] == texts["reload"]
    assert listed["<Control>f"] == texts["find"]
    key(display, window, "Escape", activate=False)  # the shortcuts window has the keyboard

    # The context menu's item opens the same window.
    harness.wait_for(lambda: not [w for w in widgets.read()
                                  if w["type"] == "GtkShortcutsWindow" and w["mapped"]], 10,
                     message="the shortcuts window closed")
    choose_from_menu(display, window, widgets, texts["shortcuts"])
    assert window_of(widgets, "GtkShortcutsWindow")["text"] == texts["shortcuts"]
    assert program.running()
