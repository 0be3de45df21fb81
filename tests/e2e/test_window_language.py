"""The window's own texts in the user's language: the download bar and the context menu (the
shell's items and the engine's, which the engine does not translate into Persian), read back from the real widgets in a Persian (fa_IR.UTF-8) and an English (C.UTF-8)
session; in Persian they read right to left. The own pages show both languages, Persian first,
whatever the user's language, with a sentence for a dropped connection and the engine's words
as a detail line."""

import time

import pytest

import harness
import widget_helpers as wh
from desktop_helpers import Opener, click, key, page, wait_loaded, xdotool
from test_recovery import GateProxy

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
SPOT = 'style="position:fixed;left:0;top:0;width:400px;height:200px;display:block;background:#ccc"'
LINK = (200, 100)
# A text field beside the link, and an empty part of the page below both.
FIELD_STYLE = "position:fixed;left:500px;top:0;width:300px;height:100px"
FIELD = (650, 50)
EMPTY = (700, 500)

TEXTS = {
    "fa": {
        "saved": "«report.pdf» در {folder} ذخیره شد.",
        "open": "باز کردن",
        "show": "نمایش در پوشه",
        "link menu": ["باز کردن پیوند", "باز کردن پیوند در مرورگر", "رونوشت نشانی پیوند"],
        "field menu": ["بریدن", "رونوشت", "چسباندن", "حذف", "انتخاب همه"],
        "page menu": ["عقب", "جلو", "بارگیری دوباره"],
        "ours": ["میان‌برهای صفحه‌کلید", "درباره"],
        "reload": "بارگیری دوباره",
        "direction": "rtl",
    },
    "en": {
        "saved": "Saved “report.pdf” in {folder}.",
        "open": "Open",
        "show": "Show in folder",
        # The engine's own English labels: our catalogue has no English to put in their place.
        "link menu": ["Open Link", "Open Link in Browser", "Copy Link Location"],
        "field menu": ["Cut", "Copy", "Paste", "Delete", "Select All"],
        "page menu": ["Back", "Forward", "Reload"],
        "ours": ["Keyboard Shortcuts", "About"],
        "reload": "Reload",
        "direction": "ltr",
    },
}

# Every label of the engine's that the catalogue translates: none of them may be left in English
# in the Persian menus.
ENGLISH_ENGINE_LABELS = {"Open Link", "Copy Link Location", "Cut", "Copy", "Paste", "Delete",
                         "Select All", "Back", "Forward", "Reload", "Stop", "Inspect Element",
                         "Insert Emoji", "Paste As Plain Text"}


def start(launcher, build_dir, tmp_path, language, **kwargs):
    widgets = wh.Widgets(tmp_path)
    env = {**wh.locale_env(build_dir, language), **widgets.env(), **Opener(tmp_path).env()}
    env.update(kwargs.pop("env", {}))
    program = launcher.start(env=env, **kwargs)
    widgets.attach(program)
    return program, program.wait_window(), widgets


def shown_menu(widgets):
    """The items of the context menu on the screen, [(label, sensitive)], and its window."""
    def menu(windows):
        popups = [w for w in windows if w["popup"] and w["mapped"]
                  and wh.find(w, type=wh.MENU_ITEMS, shown=True)]
        return popups[0] if popups else None
    popup = widgets.wait(menu, message="the context menu")
    items = [(item, wh.texts(item)) for item in wh.find(popup, type=wh.MENU_ITEMS, shown=True)]
    return [(texts[0], item["sensitive"]) for item, texts in items if texts], popup


def click_screen(display, x, y):
    """A click at screen coordinates (a popup menu or a dialog is a window of its own)."""
    xdotool(display, "mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool(display, "click", "1")


def close_menu(display, window):
    key(display, window, "Escape", activate=False)
    time.sleep(0.5)


@pytest.mark.parametrize("language", wh.LOCALES)
def test_the_download_bar_speaks_the_users_language(launcher, web, display, build_dir, tmp_path,
                                                     language):
    texts = TEXTS[language]
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="/files/report.pdf" download>report</a>'))
    web.serve("https://panel.vimel.test/files/report.pdf", b"%PDF-1.4 report",
              content_type="application/pdf")
    program, window, widgets = start(launcher, build_dir, tmp_path, language)
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *LINK)
    saved = texts["saved"].format(folder=program.home)
    windows = widgets.wait(lambda w: saved in wh.plain_texts(w) and w, message=saved)
    bar = [n for n in wh.find(windows, type="GtkInfoBar", shown=True)
           if saved in wh.plain_texts(n)][0]
    # The name and the folder keep their own direction inside the sentence.
    label = [t for t in wh.texts(bar) if wh.plain(t) == saved][0]
    assert "\u2068report.pdf\u2069" in label and f"\u2068{program.home}\u2069" in label
    buttons = [b["text"] for b in wh.find(bar, type="GtkButton", shown=True) if b["text"]]
    assert sorted(buttons) == sorted([texts["open"], texts["show"]]), buttons
    assert bar["direction"] == texts["direction"]
    assert windows[0]["default_direction"] == texts["direction"]


@pytest.mark.parametrize("language", wh.LOCALES)
def test_the_context_menu_speaks_the_users_language(launcher, web, display, build_dir, tmp_path,
                                                     language):
    texts = TEXTS[language]
    web.serve(PANEL_PATH, page(
        f'<a {SPOT} href="https://panel.vimel.test/app/other">other</a>'
        f'<textarea id="field" style="{FIELD_STYLE}">some words</textarea>'))
    web.serve("https://panel.vimel.test/app/other", page("<p>another page of the panel</p>"))
    program, window, widgets = start(launcher, build_dir, tmp_path, language)
    wait_loaded(web, 1, PANEL_PATH)

    # On a link: the engine's link items and the shell's "Open Link in Browser", then the
    # shell's own items at the end.
    click(display, window, *LINK, button=3)
    items, popup = shown_menu(widgets)
    labels = [label for label, _ in items]
    assert labels[:3] == texts["link menu"], labels
    assert labels[-2:] == texts["ours"], labels
    assert popup["direction"] == texts["direction"]
    if language == "fa":
        assert not ENGLISH_ENGINE_LABELS & set(labels), labels
    close_menu(display, window)

    # In a text field with a selection: the editing items.
    click(display, window, *FIELD)
    key(display, window, "ctrl+a")
    click(display, window, *FIELD, button=3)
    items, _ = shown_menu(widgets)
    labels = [label for label, _ in items]
    for label in texts["field menu"]:
        assert label in labels, (label, labels)
    if language == "fa":
        assert not ENGLISH_ENGINE_LABELS & set(labels), labels
    close_menu(display, window)

    # On the page: Back and Forward stay disabled with nowhere to go, as the engine had them;
    # Reload, under its new label, still reloads.
    click(display, window, *EMPTY, button=3)
    items, _ = shown_menu(widgets)
    state = dict(items)
    back, forward, reload = texts["page menu"]
    assert state[back] is False and state[forward] is False and state[reload] is True, items
    item = [n for n in wh.find(widgets.read(), type=wh.MENU_ITEMS, shown=True)
            if wh.texts(n) == [reload]][0]
    click_screen(display, *wh.center(item))
    wait_loaded(web, 2, PANEL_PATH)

    # After going to another page of the panel, Back is there to use.
    click(display, window, *LINK)
    wait_loaded(web, 3, "https://panel.vimel.test/app/other")
    click(display, window, *EMPTY, button=3)
    items, _ = shown_menu(widgets)
    assert dict(items)[back] is True, items
    close_menu(display, window)
    assert program.running()


INIT = harness.REPORT_JS + """
addEventListener('DOMContentLoaded', () => {
  const sections = [...document.querySelectorAll('section')].map(s => ({
    lang: s.lang, dir: s.dir, text: s.innerText}));
  report('doc', {href: location.href, sections: sections,
                 detail: [...document.querySelectorAll('.detail')].map(d => d.innerText)});
});
"""


@pytest.mark.parametrize("language", wh.LOCALES)
def test_own_page_for_a_dropped_connection_in_both_languages(launcher, web, build_dir, tmp_path,
                                                             language):
    # A proxy that drops the connection to the panel's host: the engine's "Connection terminated
    # unexpectedly".
    web.serve(PANEL_PATH, page("<p>the panel</p>"))
    gate = GateProxy(web.proxy_url)
    gate.refused.add("panel.vimel.test")
    try:
        program, window, widgets = start(launcher, build_dir, tmp_path, language,
                                         init_script=INIT, env={"VIMEL_TEST_PROXY": gate.url})
        doc = web.wait_report("doc")
    finally:
        gate.close()
    assert doc["href"] == "about:blank"
    fa, en = doc["sections"]
    assert (fa["lang"], fa["dir"], en["lang"], en["dir"]) == ("fa", "rtl", "en", "ltr")
    assert fa["text"].startswith("اتصال قطع شد\n")
    assert ("اتصال به panel.vimel.test پیش از باز شدن کامل صفحه قطع شد. اتصال اینترنت را بررسی "
            "کنید و دوباره تلاش کنید.") in fa["text"]
    assert en["text"].startswith("The connection was cut\n")
    assert ("The connection to panel.vimel.test was cut before the page had loaded. Check the "
            "internet connection and try again.") in en["text"]
    # The engine's own words, small, in the last section.
    assert doc["detail"] == ["Connection terminated unexpectedly"]
