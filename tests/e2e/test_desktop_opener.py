"""When the desktop cannot help: xdg-open missing, or ending with a failure, for a link, a mail
address or a download's Open / Show in folder, makes a bar at the top of the page say so in plain
words (one bar, whatever happens next), and a line in the log; read back from the real widgets.
One case runs the desktop's real xdg-open, which finds no program for mailto: here."""

import json
import os
import pathlib
import time

import pytest

import harness
import widget_helpers as wh
from desktop_helpers import click, page, wait_loaded, xdotool

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
SPOT = 'style="position:fixed;left:0;top:0;width:400px;height:200px;display:block;background:#ccc"'
LINK = (200, 100)

# An xdg-open that records its arguments and ends with the status in the file beside it.
STUB = """#!/usr/bin/python3
import json, pathlib, sys
here = pathlib.Path(sys.argv[0]).resolve().parent
with open(here / "calls.log", "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\\n")
status = here / "status"
sys.exit(int(status.read_text()) if status.exists() else 0)
"""


class StubOpener:
    def __init__(self, folder, status):
        self.bin = pathlib.Path(folder) / "opener-bin"
        self.bin.mkdir(parents=True, exist_ok=True)
        script = self.bin / "xdg-open"
        script.write_text(STUB)
        script.chmod(0o755)
        (self.bin / "status").write_text(str(status))

    def env(self):
        return {"PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}"}

    def calls(self):
        log = self.bin / "calls.log"
        return [json.loads(l) for l in log.read_text().splitlines()] if log.exists() else []


def start(launcher, build_dir, tmp_path, language, env):
    widgets = wh.Widgets(tmp_path)
    program = launcher.start(env={**wh.locale_env(build_dir, language), **widgets.env(), **env})
    widgets.attach(program)
    return program, program.wait_window(), widgets


def opener_bars(windows):
    return [n for n in wh.nodes(windows)
            if n["type"] == "GtkInfoBar" and n.get("name") == "opener-failure-bar"]


def wait_bar_text(widgets, text):
    def shown(windows):
        bars = [b for b in opener_bars(windows) if b["mapped"] and text in wh.plain_texts(b)]
        return (bars[0], windows) if bars else None
    return widgets.wait(shown, message=f"the bar saying {text!r}")


def log_lines(program):
    logs = list(program.home.glob(".local/state/*/logs/*.log"))
    return logs[0].read_text().splitlines() if logs else []


def click_screen(display, node):
    x, y = wh.center(node)
    xdotool(display, "mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool(display, "click", "1")


@pytest.mark.parametrize("language, text", [
    ("fa", "برنامهٔ xdg-open نصب نیست، پس پیوندها و پرونده‌ها بیرون از این پنجره باز نمی‌شوند."),
    ("en", "xdg-open is not installed, so links and files cannot be opened outside this window."),
])
def test_without_xdg_open_a_bar_says_it_is_not_installed(launcher, web, display, build_dir,
                                                         tmp_path, language, text):
    empty = tmp_path / "no-programs"
    empty.mkdir()
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="mailto:someone@example.org?subject=hi">m</a>'))
    program, window, widgets = start(launcher, build_dir, tmp_path, language,
                                     {"PATH": str(empty)})
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *LINK)
    bar, windows = wait_bar_text(widgets, text)
    assert bar["direction"] == ("rtl" if language == "fa" else "ltr")
    # Nothing of the address in the log: the scheme and what happened.
    line = harness.wait_for(lambda: [l for l in log_lines(program) if " opener-failed " in l],
                            10, message="the log's line")[0]
    assert line.endswith(' warning opener-failed item="link" scheme="mailto" '
                         'status="not installed"'), line
    assert "someone" not in "\n".join(log_lines(program))
    assert "opener-failed" in program.stderr()
    assert len(web.reports("loaded")) == 1 and program.running()


DOWNLOAD = f'<a {SPOT} href="/files/report.pdf" download>report</a>'


@pytest.mark.parametrize("case, status, body, act, text", [
    ("mail address, no program", 3, f'<a {SPOT} href="mailto:someone@example.org">m</a>', None,
     "No program is set up to open mailto: links."),
    ("link for the browser, none", 4,
     f'<a {SPOT} href="https://other.test/news" target="_blank">n</a>', None,
     "No web browser is set up to open this link."),
    ("Open, no program for the file", 3, DOWNLOAD, "Open",
     "No program is set up to open “report.pdf”."),
    ("Show in folder, no file manager", 3, DOWNLOAD, "Show in folder",
     "No file manager is set up to show the folder {home}."),
    ("Open, the file has gone", 2, DOWNLOAD, "Open", "“report.pdf” is no longer there."),
    ("something else went wrong", 1, f'<a {SPOT} href="tel:+98-21-1234">t</a>', None,
     "The desktop could not open it (xdg-open ended with status 1)."),
])
def test_a_failing_opener_is_told_in_plain_words(launcher, web, display, build_dir, tmp_path,
                                                 case, status, body, act, text):
    web.serve(PANEL_PATH, page(body))
    web.serve("https://panel.vimel.test/files/report.pdf", b"%PDF-1.4 report",
              content_type="application/pdf")
    opener = StubOpener(tmp_path, status)
    program, window, widgets = start(launcher, build_dir, tmp_path, "en", opener.env())
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *LINK)
    saved = program.home / "report.pdf"
    if act is not None:
        button = widgets.wait(lambda w: [b for b in wh.find(w, type="GtkButton", text=act,
                                                                shown=True)],
                              message=f"the download bar's {act}")[0]
        click_screen(display, button)
    wait_bar_text(widgets, text.format(home=program.home))
    handed = {"Open": str(saved), "Show in folder": str(program.home)}.get(act)
    if handed is not None:
        assert opener.calls() == [[handed]]
    else:
        assert len(opener.calls()) == 1, opener.calls()


def test_one_bar_at_a_time_and_a_success_says_nothing(launcher, web, display, build_dir,
                                                      tmp_path):
    web.serve(PANEL_PATH, page(
        f'<a {SPOT} href="mailto:someone@example.org">m</a>'
        '<a style="position:fixed;left:500px;top:0;width:300px;height:200px;display:block" '
        'href="tel:+98-21-1234">t</a>'))
    opener = StubOpener(tmp_path, 3)
    program, window, widgets = start(launcher, build_dir, tmp_path, "en", opener.env())
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *LINK)
    wait_bar_text(widgets, "No program is set up to open mailto: links.")
    time.sleep(1.2)  # past the hand-out bound of the window
    click(display, window, 650, 180)
    # Below the bar, which now covers the top of the page.
    bar, windows = wait_bar_text(widgets, "No program is set up to open tel: links.")
    assert len(opener_bars(windows)) == 1
    assert "No program is set up to open mailto: links." not in wh.plain_texts(windows)

    # The bar's close button puts it away; an opener that succeeds brings nothing back.
    (opener.bin / "status").write_text("0")
    close = [b for b in wh.find(bar, type="GtkButton", shown=True)][-1]
    click_screen(display, close)
    widgets.wait(lambda w: not [b for b in opener_bars(w) if b["mapped"]], message="no bar")
    time.sleep(1.2)
    click(display, window, *LINK)
    harness.wait_for(lambda: len(opener.calls()) == 3, 10, message="the third start")
    time.sleep(1)
    assert not [b for b in opener_bars(widgets.read()) if b["mapped"]]


def test_the_real_xdg_open_without_a_mail_program(launcher, web, display, build_dir, tmp_path):
    """The desktop's own xdg-open, on a session without a desktop environment or a browser:
    it finds no program for mailto: and says so with its status."""
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="mailto:someone@example.org">m</a>'))
    program, window, widgets = start(launcher, build_dir, tmp_path, "fa",
                                     {"XDG_CURRENT_DESKTOP": None, "DESKTOP_SESSION": None,
                                      "BROWSER": None, "PATH": "/usr/bin:/bin"})
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *LINK)
    wait_bar_text(widgets, "هیچ برنامه‌ای برای باز کردن پیوندهای mailto: تنظیم نشده است.")
    line = harness.wait_for(lambda: [l for l in log_lines(program) if " opener-failed " in l],
                            10, message="the log's line")[0]
    assert line.endswith('opener-failed item="link" scheme="mailto" status="3"'), line
