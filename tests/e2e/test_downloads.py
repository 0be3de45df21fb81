"""Downloads: saved in the download folder under a name that overwrites nothing, only from the
window's own documents after a user's action; a foreign frame writes and deletes nothing."""

import pathlib
import time

import pytest

import harness
from desktop_helpers import Opener, click, page, wait_loaded

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
SPOT = 'style="position:fixed;left:0;top:0;width:400px;height:200px;display:block;background:#ccc"'
CLICK = (200, 100)
PDF = b"%PDF-1.4 report " * 1000


def attachment(name, body=PDF, disposition=None):
    return dict(body=body, content_type="application/octet-stream",
                headers={"Content-Disposition": disposition or f'attachment; filename="{name}"'})


def start(launcher, tmp_path, downloads=None):
    """Starts the program; with `downloads`, the user's XDG download folder is that folder."""
    opener = Opener(tmp_path)
    env = opener.env()
    if downloads is not None:
        config = tmp_path / "config"
        config.mkdir()
        (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
        env["XDG_CONFIG_HOME"] = str(config)
    program = launcher.start(env=env)
    return program, program.wait_window(), opener


def files(folder):
    folder = pathlib.Path(folder)
    if not folder.exists():
        return {}
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


def test_the_same_name_again_keeps_every_file(launcher, web, display, tmp_path):
    downloads = tmp_path / "Downloads"
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="/files/report.pdf">report</a>'))
    served = []

    def report_pdf(request):
        served.append(1)
        return harness.Response(PDF + str(len(served)).encode(), 200, "application/pdf",
                                {"Content-Disposition": 'attachment; filename="report.pdf"'})

    web.serve("https://panel.vimel.test/files/report.pdf", handler=report_pdf)
    program, window, opener = start(launcher, tmp_path, downloads)
    wait_loaded(web, 1, PANEL_PATH)
    # The user's own file of that name was there first (the folder is made by the program
    # otherwise; here the user has it).
    downloads.mkdir()
    (downloads / "report.pdf").write_bytes(b"the user's own report")
    expected = {"report.pdf": b"the user's own report"}
    for n in (1, 2, 3):
        click(display, window, *CLICK)
        name = f"report ({n}).pdf"
        harness.wait_for(lambda: name in files(downloads), 30, message=name)
        expected[name] = PDF + str(n).encode()
        harness.wait_for(lambda: files(downloads) == expected, 30,
                         message=f"{expected.keys()} and nothing else")
    for n in (1, 2, 3):  # readable, never executable
        mode = (downloads / f"report ({n}).pdf").stat().st_mode
        assert mode & 0o400 and not mode & 0o111, oct(mode)
    assert len(web.reports("loaded")) == 1  # the panel stayed
    assert program.running()


@pytest.mark.parametrize("suggested, saved", [
    ('attachment; filename="../../etc/passwd"', "passwd"),
    ('attachment; filename="..\\\\..\\\\x.txt"', "x.txt"),
    ("attachment; filename*=UTF-8''gozaresh%20%D8%A7.txt", "gozaresh ا.txt"),
    ('attachment; filename=".hidden"', "hidden"),
    # Control characters and a direction override (which would show "hs.txt") never reach the
    # disk; the engine itself already turns them into "_".
    ("attachment; filename*=UTF-8''a%01%1Bb%E2%80%AEtxt.sh", "a__b_txt.sh"),
])
def test_the_saved_name_is_cleaned(launcher, web, display, tmp_path, suggested, saved):
    downloads = tmp_path / "Downloads"
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="/files/x">file</a>'))
    web.serve("https://panel.vimel.test/files/x", **attachment(None, b"data", suggested))
    program, window, opener = start(launcher, tmp_path, downloads)
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK)
    harness.wait_for(lambda: saved in files(downloads), 30,
                     message=saved)
    # Complete, and nothing else: no temporary file is left behind.
    harness.wait_for(lambda: files(downloads) == {saved: b"data"}, 30, message="only " + saved)


def test_without_a_download_folder_the_file_goes_to_home(launcher, web, display, tmp_path):
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="/files/notes.txt" download>notes</a>'))
    web.serve("https://panel.vimel.test/files/notes.txt", **attachment("notes.txt", b"notes"))
    program, window, opener = start(launcher, tmp_path)
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, *CLICK)
    harness.wait_for(lambda: (program.home / "notes.txt").exists(), 30, message="notes.txt")
    assert (program.home / "notes.txt").read_bytes() == b"notes"
    assert not [p for p in program.home.iterdir() if p.name.endswith(".part")]


FOREIGN = ('<iframe src="https://evil.test/frame" style="position:fixed;left:0;top:0;'
           'width:400px;height:200px;border:0"></iframe>')


def test_a_foreign_frame_writes_nothing_and_deletes_nothing(launcher, web, display, tmp_path):
    downloads = tmp_path / "Downloads"
    downloads.mkdir()
    for name in ("invoice.pdf.sh", "tool.AppImage", "report.pdf"):
        (downloads / name).write_bytes(b"the user's " + name.encode())
    before = files(downloads)
    web.serve(PANEL_PATH, page(FOREIGN))
    # By itself on load, and again on the user's click inside the frame.
    web.serve("https://evil.test/frame", page(
        f'<a {SPOT} id="spot" href="/files/invoice.pdf.sh">x</a>',
        "var a = document.createElement('a'); a.href = '/files/tool.AppImage';"
        "a.download = 'tool.AppImage'; document.body.appendChild(a); a.click();"
        "var f = document.createElement('iframe'); f.src = '/files/report.pdf';"
        "document.body.appendChild(f);"))
    for name in ("invoice.pdf.sh", "tool.AppImage", "report.pdf"):
        web.serve(f"https://evil.test/files/{name}", **attachment(name, b"#!/bin/sh\necho pwned"))
    program, window, opener = start(launcher, tmp_path, downloads)
    harness.wait_for(lambda: any("evil.test/frame" in r["href"] for r in web.reports("loaded")),
                     30, message="the foreign frame")
    click(display, window, *CLICK)
    harness.wait_for(lambda: [r for r in web.requests if r.path == "/files/invoice.pdf.sh"], 30,
                     message="the frame's download request")
    time.sleep(2)
    assert files(downloads) == before
    assert not (program.home / "invoice.pdf.sh").exists()


def test_a_download_without_a_user_action_is_cancelled(launcher, web, display, tmp_path):
    downloads = tmp_path / "Downloads"
    web.serve(PANEL_PATH, page("", "setTimeout(function () {"
                                   "  var a = document.createElement('a');"
                                   "  a.href = '/files/auto.txt'; a.download = 'auto.txt';"
                                   "  document.body.appendChild(a); a.click(); }, 300);"))
    web.serve("https://panel.vimel.test/files/auto.txt", **attachment("auto.txt", b"auto"))
    program, window, opener = start(launcher, tmp_path, downloads)
    wait_loaded(web, 1, PANEL_PATH)
    harness.wait_for(lambda: [r for r in web.requests if r.path == "/files/auto.txt"], 30,
                     message="the download request")
    time.sleep(2)
    assert files(downloads) == {}


def test_the_bar_opens_the_file_and_shows_its_folder(launcher, web, display, tmp_path):
    """The bar lies over the bottom of the page; its buttons are found as a user finds them, by
    clicking along it from the middle towards the right: first "Open", then "Show in folder",
    then the close button, after which clicks reach the page again."""
    downloads = tmp_path / "Downloads"
    web.serve(PANEL_PATH, page(f'<a {SPOT} href="/files/a.txt">file</a>',
                               "document.addEventListener('click', function (e) {"
                               "  if (e.clientY > 300) report('page-click', e.clientX); });"))
    web.serve("https://panel.vimel.test/files/a.txt", **attachment("a.txt", b"a"))
    program, window, opener = start(launcher, tmp_path, downloads)
    wait_loaded(web, 1, PANEL_PATH)
    info = program.window_info(window)
    y = info.height - 22
    click(display, window, *CLICK)
    harness.wait_for(lambda: "a.txt" in files(downloads), 30, message="a.txt")
    time.sleep(0.5)
    for x in range(info.width // 2, info.width - 4, 12):
        click(display, window, x, y)
        time.sleep(0.3)
        if web.reports("page-click"):
            break  # the bar is closed: the click reached the page
    seen = []  # the distinct starts of xdg-open, in order
    for call in opener.calls():
        if not seen or seen[-1] != call:
            seen.append(call)
    assert seen[:2] == [[str(downloads / "a.txt")], [str(downloads)]], seen
    assert web.reports("page-click"), "the close button did not hide the bar"
    assert len(web.reports("loaded")) == 1
