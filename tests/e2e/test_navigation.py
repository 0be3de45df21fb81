"""Where the window goes: the top-level frame keeps to the window's own pages, links that leave
the window go to the desktop's browser (a recording xdg-open first on PATH), and a foreign
frame inside the panel can neither replace the panel nor open anything by itself."""

import json
import time

import pytest

import harness
from desktop_helpers import Opener, click, key, page, wait_loaded

PANEL = harness.PANEL_URL
PANEL_PATH = "https://panel.vimel.test/app/volunteer"
# Where a clickable element sits on every page below (window coordinates).
SPOT = 'style="position:fixed;left:0;top:0;width:400px;height:200px;display:block;background:#ccc"'
CLICK = (200, 100)


@pytest.fixture
def opener(tmp_path):
    return Opener(tmp_path)


def start(launcher, opener, **kwargs):
    program = launcher.start(env=opener.env(), **kwargs)
    window = program.wait_window()
    return program, window


def still_the_same_document(web, display, window, first):
    """The panel answers a second click with its token: the same document is still shown."""
    click(display, window, 700, 400)
    echo = web.wait_report("echo")
    assert echo == first["token"], (echo, first)


ECHO = ("document.addEventListener('click', function (e) {"
        "  if (e.clientX > 600) report('echo', token); });")


@pytest.mark.parametrize("name, body, script, expected", [
    ("target=_blank link",
     f'<a {SPOT} href="https://other.test/news?a=1&b=2" target="_blank">news</a>', "",
     ["https://other.test/news?a=1&b=2"]),
    ("window.open in a click handler",
     f'<div {SPOT} id="spot"></div>',
     "spot.onclick = function () {"
     "  report('opened', String(window.open('https://b.vimel.test/x y', '_blank'))); };",
     ["https://b.vimel.test/x%20y"]),
    ("mailto link", f'<a {SPOT} href="mailto:someone@example.org?subject=hi">mail</a>', "",
     ["mailto:someone@example.org?subject=hi"]),
    ("tel link", f'<a {SPOT} href="tel:+98-21-1234">call</a>', "", ["tel:+98-21-1234"]),
    ("link of the panel to a foreign page",
     f'<a {SPOT} href="https://evil.test/elsewhere">away</a>', "",
     ["https://evil.test/elsewhere"]),
    ("middle click on a link",
     f'<a {SPOT} href="https://a.vimel.test/page">page</a>', "", ["https://a.vimel.test/page"]),
])
def test_a_click_hands_the_address_to_the_desktop_and_the_panel_stays(
        launcher, web, display, opener, name, body, script, expected):
    web.serve(PANEL_PATH, page(body + '<p style="position:fixed;left:650px;top:350px">x</p>',
                               script + ECHO))
    web.serve("https://evil.test/elsewhere", page("<p>elsewhere</p>"))
    program, window = start(launcher, opener)
    first = wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK, button=2 if name.startswith("middle") else 1)
    assert opener.wait_calls(1) == [expected], name
    if name.startswith("window.open"):
        assert web.wait_report("opened") == "null"
    still_the_same_document(web, display, window, first)
    assert len(web.reports("loaded")) == 1, web.reports("loaded")
    assert program.running()


def test_nothing_leaves_without_a_click_and_not_many_with_one(launcher, web, display, opener):
    # On load, without any user action: a new window, synthetic clicks (plain and middle) on a
    # link, a mailto: navigation and a top-level navigation to a foreign page. Then one click
    # that asks for twenty new windows.
    web.serve(PANEL_PATH, page(
        f'<div {SPOT} id="spot"></div>',
        # Once "loaded" is delivered: a refused navigation of the page may cancel its fetches.
        "loadedReport.then(function () {"
        "window.open('https://other.test/popup');"
        "var a = document.createElement('a'); a.href = 'https://other.test/synthetic';"
        "a.target = '_blank'; document.body.appendChild(a); a.click();"
        "a.target = ''; a.dispatchEvent(new MouseEvent('click', {button: 1, bubbles: true}));"
        "setTimeout(function () { location.href = 'mailto:a@example.org'; }, 100);"
        "setTimeout(function () { location.href = 'https://evil.test/unasked'; }, 200);"
        "setTimeout(function () { report('tried', true); }, 1500); });"
        "spot.onclick = function () {"
        "  for (var i = 0; i < 20; i++) window.open('https://other.test/tab' + i); };"))
    program, window = start(launcher, opener)
    first = wait_loaded(web, 1, PANEL_PATH)
    web.wait_report("tried")
    time.sleep(1)
    assert opener.calls() == []
    click(display, window, *CLICK)
    calls = opener.wait_calls(1)
    time.sleep(2)
    calls = opener.calls()
    assert 1 <= len(calls) <= 3, calls
    assert all(c[0].startswith("https://other.test/tab") for c in calls), calls
    assert web.reports("loaded") == [first]


FOREIGN_FRAME = f'<iframe src="https://evil.test/frame" {SPOT.replace("display:block", "border:0")}></iframe>'


@pytest.mark.parametrize("name, frame_body, frame_script", [
    ("top.location from a click", f'<div {SPOT} id="spot"></div>',
     "spot.onclick = function () { top.location = 'https://evil.test/attack'; };"),
    ("target=_top link", f'<a {SPOT} href="https://evil.test/attack" target="_top">x</a>', ""),
    ("target=_top link to an admitted page that redirects away",
     f'<a {SPOT} href="https://a.vimel.test/redirect" target="_top">x</a>', ""),
])
def test_a_foreign_frame_cannot_replace_the_panel(launcher, web, display, opener, name,
                                                  frame_body, frame_script):
    web.serve(PANEL_PATH, page(FOREIGN_FRAME + '<p style="position:fixed;left:650px;top:350px">x</p>', ECHO))
    web.serve("https://evil.test/frame", page(frame_body, frame_script))
    web.serve("https://evil.test/attack", page("<p>attack</p>"))
    web.serve("https://a.vimel.test/redirect", b"", status=302,
              headers={"Location": "https://evil.test/attack"})
    program, window = start(launcher, opener)
    first = harness.wait_for(
        lambda: [r for r in web.reports("loaded") if r["href"].startswith(PANEL_PATH)], 30,
        message="the panel")[0]
    harness.wait_for(lambda: any("evil.test/frame" in r["href"] for r in web.reports("loaded")),
                     30, message="the foreign frame")
    click(display, window, *CLICK)
    time.sleep(2)
    still_the_same_document(web, display, window, first)
    assert not any("attack" in r["href"] for r in web.reports("loaded")), web.reports("loaded")
    # Not followed, and not handed out either: the click was in a foreign document.
    assert opener.calls() == []


def test_the_top_frame_shows_admitted_and_extra_origins_only_extra_without_rights(
        launcher, web, display, opener):
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="https://a.vimel.test/next">next</a>'))
    web.serve("https://a.vimel.test/next",
              page(f'<a {SPOT} href="https://other.test/signin">sign in</a>'))
    web.serve("https://other.test/signin", page("<p>sign in</p>",
              "window.__VIMEL__.invoke('tts_available', {}).then("
              "  function (v) { report('rights', {ok: v}); },"
              "  function (e) { report('rights', {err: String(e)}); });"))
    program, window = start(launcher, opener)
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK)
    wait_loaded(web, 2, "https://a.vimel.test/next")
    click(display, window, *CLICK)
    wait_loaded(web, 3, "https://other.test/signin")
    assert web.wait_report("rights") == {"err": "Command tts_available not allowed by ACL"}
    # Alt+Left goes back, Alt+Right forward again.
    key(display, window, "alt+Left")
    wait_loaded(web, 4, "https://a.vimel.test/next")
    key(display, window, "alt+Right")
    wait_loaded(web, 5, "https://other.test/signin")
    assert opener.calls() == []


def test_the_context_menu_opens_links_in_the_browser(launcher, web, display, opener):
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="https://other.test/from-menu">link</a>'))
    program, window = start(launcher, opener)
    first = wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK, button=3)
    time.sleep(1)
    # The link's menu: "Open Link", "Open Link in Browser", "Copy Link Address".
    key(display, window, "Down", "Down", "Return", activate=False)
    assert opener.wait_calls(1) == [["https://other.test/from-menu"]]
    assert web.reports("loaded") == [first]


def test_the_real_xdg_open_hands_the_address_to_the_browser(launcher, web, display, tmp_path):
    """With the desktop's own xdg-open (no recording one on PATH): on a desktop without a
    configured handler it starts $BROWSER, here a recording program, with the address."""
    browser = Opener(tmp_path / "browser")  # its "xdg-open" script stands in for a browser
    web.serve(PANEL_PATH, page(
        f'<a {SPOT} href="https://other.test/real?q=a%20b&x=1" target="_blank">x</a>'))
    program = launcher.start(env={"BROWSER": str(browser.bin / "xdg-open"),
                                  "XDG_CURRENT_DESKTOP": None, "DESKTOP_SESSION": None})
    window = program.wait_window()
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK)
    assert browser.wait_calls(1) == [["https://other.test/real?q=a%20b&x=1"]]
    assert len(web.reports("loaded")) == 1
