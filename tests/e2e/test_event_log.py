"""The log of what the window did, in the real program: after a web process that crashed, a
failed load, a download a foreign frame tried under a long and hostile name, and a failed
download under such a name, the file the page API's path.resolve_directory {directory: "app_log"} names holds
one line for each, with its time, the origin or host only, the page's text escaped and cut;
made 0700/0600; warnings on standard error too."""

import os
import re
import stat

import harness
from desktop_helpers import click, page, wait_loaded
from test_recovery import GateProxy, kill_web_processes

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
IDENTIFIER = "io.vimel.desktop.volunteer"
SPOT = 'style="position:fixed;left:0;top:0;width:400px;height:200px;display:block;background:#ccc"'
CLICK = (200, 100)
LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) (\d+) (info|warning) "
                  r"([a-z-]+)((?: [a-z-]+=\"(?:[^\"\\]|\\.)*\")*)$")
FIELD = re.compile(r' ([a-z-]+)="((?:[^"\\]|\\.)*)"')


def log_file(program):
    return program.home / ".local/state" / IDENTIFIER / "logs" / f"{IDENTIFIER}.log"


def events(program):
    """The log's lines as (level, event, {field: value}), each line held to the log's form."""
    path = log_file(program)
    if not path.exists():
        return []
    found = []
    for line in path.read_text(encoding="utf-8").splitlines():
        match = LINE.match(line)
        assert match, line
        assert int(match.group(2)) == program.pid
        found.append((match.group(3), match.group(4), dict(FIELD.findall(match.group(5)))))
    return found


def wait_event(program, name, count=1):
    return harness.wait_for(
        lambda: [e for e in events(program) if e[1] == name][count - 1:] or None, 30,
        message=f"the log's {name} line")[0]


def test_a_crash_a_failed_load_and_where_the_log_is(launcher, web, display):
    web.serve(PANEL_PATH, page(
        "<p>panel</p>",
        "window.__VIMEL__.invoke('path.resolve_directory', {directory: 'app_log'}).then("
        "  d => report('log folder', d), e => report('log folder', String(e)));"))
    program = launcher.start()
    wait_loaded(web, 1, PANEL_PATH)
    folder = web.wait_report("log folder")
    assert folder == str(log_file(program).parent)
    assert not log_file(program).exists()  # nothing happened yet

    # The web process crashes: the page is loaded again, and the log says why.
    kill_web_processes(program)
    assert wait_event(program, "web-process-ended") == (
        "warning", "web-process-ended",
        {"reason": "crashed", "origin": "https://panel.vimel.test", "then": "reloaded"})
    wait_loaded(web, 2, PANEL_PATH)
    assert stat.S_IMODE(log_file(program).stat().st_mode) == 0o600
    assert stat.S_IMODE(log_file(program).parent.stat().st_mode) == 0o700
    assert stat.S_IMODE(log_file(program).parent.parent.stat().st_mode) == 0o700
    # Warnings reach standard error too, as the same line.
    lines = log_file(program).read_text().splitlines()
    assert lines[0] + "\n" in program.stderr()


def test_a_failed_load_names_its_kind_and_host(launcher, web):
    web.serve(PANEL_PATH, page("<p>panel</p>"))
    gate = GateProxy(web.proxy_url)
    gate.refused.add("panel.vimel.test")
    try:
        program = launcher.start(env={"VIMEL_TEST_PROXY": gate.url})
        level, _, fields = wait_event(program, "load-failed")
    finally:
        gate.close()
    assert level == "warning"
    assert fields["kind"] == "connection cut" and fields["host"] == "panel.vimel.test"
    assert fields["error"].startswith("g-io-error-quark "), fields
    assert set(fields) == {"kind", "host", "error"}
    # The query of the panel's address is not there.
    assert "standalone" not in log_file(program).read_text()


HOSTILE = '\u202e" injected=\\"yes\\" \\ ' + "x" * 400
FOREIGN_FRAME = page(
    f'<a {SPOT} href="https://evil.test/files/secret-token-42?cookie=abc" '
    f'download="{HOSTILE}.exe">download</a>')


def test_refused_and_failed_downloads_with_a_foreign_pages_text(launcher, web, display,
                                                                 tmp_path):
    # A foreign frame over the panel offers a download under a long and hostile name; the
    # user's click is refused (the frame has no rights here), and the log has its origin only.
    # Then a download of the panel's that the server names in the same way fails (the download
    # folder cannot be made: a file is where its parent should be), and the log has the name,
    # escaped and cut.
    web.serve(PANEL_PATH, page(
        '<iframe src="https://evil.test/frame" style="position:fixed;left:0;top:0;'
        'width:400px;height:200px;border:0"></iframe>'
        '<a style="position:fixed;left:500px;top:0;width:300px;height:200px;display:block" '
        'href="/files/named" download>named</a>'))
    web.serve("https://evil.test/frame", FOREIGN_FRAME)
    web.serve("https://evil.test/files/secret-token-42", b"data",
              content_type="application/octet-stream")
    disposition = "attachment; filename*=UTF-8''" + "".join(
        c if c.isalnum() else "%{:02X}".format(ord(c)) if ord(c) < 128 else
        "".join("%{:02X}".format(b) for b in c.encode()) for c in HOSTILE) + ".pdf"
    web.serve("https://panel.vimel.test/files/named", b"data", content_type="application/pdf",
              headers={"Content-Disposition": disposition})
    blocked = tmp_path / "not-a-folder"
    blocked.write_text("a file")
    config = tmp_path / "config"
    config.mkdir()
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{blocked}/Downloads"\n')
    program = launcher.start(env={"XDG_CONFIG_HOME": str(config)})
    window = program.wait_window()
    web.wait_report("loaded", count=2)  # the panel and its frame

    click(display, window, *CLICK)
    assert wait_event(program, "download-refused") == (
        "info", "download-refused", {"origin": "https://evil.test", "from": "https://evil.test"})

    click(display, window, 650, 100)
    level, _, fields = wait_event(program, "download-failed")
    assert level == "warning"
    assert fields["origin"] == "https://panel.vimel.test" and fields["kind"] == "not saved"
    # The name as the file would have been called: what the engine and the shell leave of
    # the server's (no quote, backslash or direction override), at most 200 characters.
    name = fields["name"]
    assert name.startswith("__ injected=__yes__ _ xxx") and name.endswith(".pdf"), name
    assert len(name) <= 200
    text = log_file(program).read_text()
    for secret in ("secret-token-42", "cookie", "abc", "injected=\"yes\""):
        assert secret not in text, secret
    assert program.running()


LONG_HOST = ".".join(["a" * 63, "b" * 63, "c" * 63, "d" * 40]) + ".evil.test"


def test_a_refused_navigation_keeps_the_origin_only_and_cut(launcher, web, display):
    # A foreign frame sends the window to an address of a very long host, with a token in it;
    # the user clicked, but the frame has no rights: the navigation is refused, and the log
    # keeps the origin only, cut to 200 characters.
    web.serve(PANEL_PATH, page(
        '<iframe src="https://evil.test/frame" style="position:fixed;left:0;top:0;'
        'width:400px;height:200px;border:0"></iframe>'))
    web.serve("https://evil.test/frame", page(
        f'<a {SPOT} target="_top" href="http://{LONG_HOST}/away?token=secret-42">away</a>'))
    web.serve(f"http://{LONG_HOST}/away", page("<p>away</p>"))
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("loaded", count=2)
    click(display, window, *CLICK)
    level, _, fields = wait_event(program, "navigation-refused")
    assert (level, fields["to-browser"]) == ("info", "no")
    origin = fields["origin"]
    assert origin.startswith("http://" + "a" * 63 + ".") and origin.endswith("…"), origin
    assert len(origin) == 200
    assert "secret-42" not in log_file(program).read_text()
    assert len(web.reports("loaded")) == 2  # the panel stayed
