"""Foreign frames and the window, in the real program with real clicks: a foreign frame cannot
blank the window, only the window's admitted documents hand addresses to the desktop's opener
(and only of the schemes it hands out), a call by the call scheme is its own frame's, and a click
opens a few downloads of admitted documents only."""

import base64
import json
import os
import pathlib
import struct
import time
import zlib

import pytest

import harness
from accessibility import accessibility, showing_labels  # noqa: F401 (fixture)
from desktop_helpers import Opener, click, key, page, wait_loaded

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
FOREIGN_URL = "https://evil.test/frame"
ADMITTED_FRAME_URL = "https://a.vimel.test/frame"


def spot(x, y, width=100, height=100):
    """A fixed, clickable block at (x, y) of its document."""
    return (f'style="position:fixed;left:{x}px;top:{y}px;width:{width}px;height:{height}px;'
            'display:block;background:#ccc;border:0;margin:0"')


def frame_at(url, x, y, width=500, height=120):
    return f'<iframe src="{url}" {spot(x, y, width, height)}></iframe>'


# The panel answers a click at (700, 400) with its token, so a test can tell that the same
# document is still shown.
ECHO_SPOT = (700, 400)
ECHO_JS = ("document.addEventListener('click', function (e) {"
           "  if (e.clientX > 600) report('echo', token); });")


def still_the_same_document(web, display, window, first, count=1):
    click(display, window, *ECHO_SPOT)
    assert web.wait_report("echo", count=count) == first["token"]


def wait_for_frame(web, prefix):
    harness.wait_for(lambda: any(r["href"].startswith(prefix) for r in web.reports("loaded")),
                     30, message="the frame " + prefix)


@pytest.fixture
def opener(tmp_path):
    return Opener(tmp_path)


# ---- A foreign frame cannot blank the window ----------------------------------------------------

@pytest.mark.parametrize("address", ["about:blank", "about:srcdoc", "about:blank#x"])
def test_a_foreign_frame_cannot_blank_the_window(launcher, web, display, opener, address):
    # One real click inside a cross-origin frame, whose handler navigates the top frame to a
    # document that comes without a response.
    web.serve(PANEL_PATH, page(frame_at(FOREIGN_URL, 0, 0), ECHO_JS))
    web.serve(FOREIGN_URL, page(f'<div {spot(0, 0)} id="go"></div>',
                                "go.onclick = function () { top.location = %s; };"
                                % json.dumps(address)))
    program = launcher.start(env=opener.env())
    window = program.wait_window()
    first = wait_loaded(web, 1, PANEL_PATH)
    wait_for_frame(web, FOREIGN_URL)
    click(display, window, 50, 50)
    time.sleep(2)
    still_the_same_document(web, display, window, first)
    assert opener.calls() == []
    assert program.running()


def test_a_reload_of_a_blank_window_goes_back_to_its_first_page(launcher, web, display, opener):
    # The panel itself leaves for about:blank on a click; the window's top document is then not
    # one it may show, and F5 brings the first page back instead of reloading the blank one.
    web.serve(PANEL_PATH, page(f'<div {spot(0, 0)} id="go"></div>',
                               "go.onclick = function () { location.href = 'about:blank'; };"))
    program = launcher.start(env=opener.env())
    window = program.wait_window()
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, 50, 50)
    time.sleep(2)
    key(display, window, "F5")
    wait_loaded(web, 2, PANEL_PATH)
    assert program.running()


# ---- What reaches the desktop opener, and from whom ---------------------------------------------

# Clickable spots of a document, each handing one address out in its own way.
HAND_OUTS = [
    ("window.open smb", "window.open('smb://evil/share');"),
    ("target=_blank sftp", None, '<a href="sftp://evil/x" target="_blank">s</a>'),
    ("frame made in the click handler", "var f = document.createElement('iframe');"
     " f.src = 'ssh://evil/x'; document.body.appendChild(f);"),
    ("window.open https", "window.open('https://evil.test/popup');"),
    ("target=_blank https", None, '<a href="https://evil.test/tab" target="_blank">t</a>'),
    ("mailto navigation", "location.href = 'mailto:someone@evil.test';"),
    ("no-referrer window.open https",
     "var a = document.createElement('a'); a.href = 'https://evil.test/noref';"
     " a.target = '_blank'; a.rel = 'noreferrer'; document.body.appendChild(a); a.click();"),
]


def hand_out_spots(cases):
    """A document body and script with one 90×90 spot per case, 100 pixels apart."""
    body, script = "", ""
    for index, case in enumerate(cases):
        x = 100 * index
        if len(case) == 3:
            html = case[2]
            body += html.replace("<a ", f"<a {spot(x, 0, 90, 90)} ", 1)
        else:
            body += f'<div {spot(x, 0, 90, 90)} id="s{index}"></div>'
            script += f"s{index}.onclick = function () {{ {case[1]} }};"
    return body, script


def test_a_foreign_frame_hands_nothing_to_the_desktop(launcher, web, display, opener):
    body, script = hand_out_spots(HAND_OUTS)
    frame = f'<iframe src="{FOREIGN_URL}" {spot(0, 0, 720, 100)}></iframe>'
    # Last, a link of the panel to a new window: it is handed out (the panel asks for it, as its
    # Referer says), and everything before it would have been by then.
    web.serve(PANEL_PATH, page(frame + f'<a {spot(0, 200)} href="https://other.test/last"'
                                       ' target="_blank">m</a>', ECHO_JS))
    web.serve(FOREIGN_URL, page(body, script))
    program = launcher.start(env=opener.env())
    window = program.wait_window()
    first = wait_loaded(web, 1, PANEL_PATH)
    wait_for_frame(web, FOREIGN_URL)
    for index, case in enumerate(HAND_OUTS):
        click(display, window, 100 * index + 45, 45)
        time.sleep(1.2)  # the opener's limit: no more than a few a second
    click(display, window, 50, 250)
    opener.wait_calls(1)
    time.sleep(1)
    assert opener.calls() == [["https://other.test/last"]]
    still_the_same_document(web, display, window, first)


# The panel's own links: the schemes the window hands out (http, https, mailto, tel, sms and the
# test build's outside scheme) go to the opener; any other scheme goes nowhere.
PANEL_LINKS = [
    ("smb://files.vimel.test/share", False),
    ("sftp://files.vimel.test/x", False),
    ("ssh://files.vimel.test", False),
    ("mailto:help@vimel.test?subject=x", True),
    ("tel:+98-21-1234", True),
    ("sms:+98-912-000", True),
    ("vimel-outside-test:room/7", True),
    ("https://other.test/news", True),
    ("nntp://news.vimel.test/group", False),
]


def test_the_panel_hands_out_only_the_schemes_of_the_window(launcher, web, display, opener):
    body = ""
    for index, (address, _) in enumerate(PANEL_LINKS):
        body += f'<a {spot(90 * (index % 8), 110 * (index // 8), 80, 80)} href="{address}"' \
                f' target="_blank">{index}</a>'
    web.serve(PANEL_PATH, page(body, ECHO_JS))
    program = launcher.start(env=opener.env())
    window = program.wait_window()
    first = wait_loaded(web, 1, PANEL_PATH)
    for index, _ in enumerate(PANEL_LINKS):
        click(display, window, 90 * (index % 8) + 40, 110 * (index // 8) + 40)
        time.sleep(1.2)
    expected = [[address] for address, handed in PANEL_LINKS if handed]
    opener.wait_calls(len(expected))
    time.sleep(1)
    assert opener.calls() == expected
    still_the_same_document(web, display, window, first)


# ---- A call by the call scheme belongs to its own frame -----------------------------------------

def png(width, height):
    """An RGBA PNG of noise, stored without compression (so that its size is what it holds)."""
    raw = b"".join(b"\0" + os.urandom(4 * width) for _ in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


HELPERS_JS = """
var api = window.__VIMEL__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: String(e)}; }
}
function decoded(base64) {
  return Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
}
// A 1×1 image, and one large enough that its call goes by the call scheme.
var PNG = decoded('%s');
var LARGE_PNG = decoded('%s');
""" % (base64.b64encode(png(1, 1)).decode(), base64.b64encode(png(160, 160)).decode()) + """
async function byHand(command, body) {
  try {
    var response = await fetch('vimel-ipc://localhost/' + command, {method: 'POST', body: body});
    var type = String(response.headers.get('Content-Type'));
    if (type.indexOf('application/octet-stream') === 0)
      return {bytes: (await response.arrayBuffer()).byteLength};
    return {text: await response.text()};
  } catch (e) {
    return {failed: String(e)};
  }
}
"""

TOP_JS = HELPERS_JS + """
(async function () {
  var image = await api.invoke('image.from_bytes', PNG);
  var menu = await api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]});
  window.addEventListener('message', async function (m) {
    if (m.data === 'ready') {
      m.source.postMessage({image: image.rid, menu: menu}, '*');
      return;
    }
    if (!m.data || !m.data.done) return;
    report('top', {
      menu: await outcome(api.invoke('menu.items', {rid: menu})),
      frameImage: await outcome(api.invoke('image.size', {rid: m.data.own})),
      frameImageLarge: await outcome(api.invoke('image.size',
                                                {rid: m.data.own, pad: 'x'.repeat(70000)})),
    });
  });
  var f = document.createElement('iframe');
  f.src = %s;
  document.body.appendChild(f);
})();""" % json.dumps(ADMITTED_FRAME_URL)

FRAME_JS = HELPERS_JS + """
window.addEventListener('message', async function (m) {
  var rids = m.data, out = {};
  // Through its own relay: the top document's resources are not this frame's.
  out.relayPixels = await outcome(api.invoke('image.rgba', {rid: rids.image}));
  // By hand, to the call scheme: neither.
  out.handPixels = await byHand('image.rgba', JSON.stringify({rid: rids.image}));
  out.handClose = await byHand('resources.close', JSON.stringify({rid: rids.menu}));
  out.handKeyed = await byHand('menu.items?key=rid', String(rids.menu));
  // Its own image, made by the call scheme (a large call), is its own.
  var own = await outcome(api.invoke('image.from_bytes', LARGE_PNG));
  out.own = own;
  if (own.ok) {
    out.ownSize = await outcome(api.invoke('image.size', {rid: own.ok.rid}));
    out.ownSizeLarge = await outcome(api.invoke('image.size',
                                                {rid: own.ok.rid, pad: 'x'.repeat(70000)}));
  }
  report('frame', out);
  parent.postMessage({done: true, own: own.ok ? own.ok.rid : 0}, '*');
});
parent.postMessage('ready', '*');
"""


def test_a_call_by_the_call_scheme_is_its_own_frames(launcher, web):
    web.serve(PANEL_PATH, page("", TOP_JS))
    web.serve(ADMITTED_FRAME_URL, page("", FRAME_JS))
    launcher.start()
    frame = web.wait_report("frame", timeout=60)
    top = web.wait_report("top", timeout=60)
    assert frame["relayPixels"]["err"].startswith("resource ")
    for name in ("handPixels", "handClose", "handKeyed"):
        answer = frame[name]
        assert "bytes" not in answer, (name, answer)
        # Refused outright: a call whose frame cannot be told is answered by nobody's command.
        assert answer.get("text", "0").startswith("0"), (name, answer)
        assert "not found" not in answer.get("text", ""), (name, answer)
    # The top document's menu is still there, with its item.
    assert top["menu"] == {"ok": [{"kind": "normal", "id": "a", "text": "A", "enabled": True,
                                   "accelerator": None}]}
    # The frame's own image is the frame's, by either carrier, and not the top document's.
    assert frame["own"]["ok"]["width"] == 160
    assert frame["ownSize"] == {"ok": {"width": 160, "height": 160}}
    assert frame["ownSizeLarge"] == {"ok": {"width": 160, "height": 160}}
    assert top["frameImage"]["err"].startswith("resource ")
    assert top["frameImageLarge"]["err"].startswith("resource ")


# ---- Downloads: a few per click, of admitted documents, with room left on the disk --------------

PDF = b"%PDF-1.4 report " * 1000


def attachment(name, body=PDF):
    return dict(body=body, content_type="application/octet-stream",
                headers={"Content-Disposition": f'attachment; filename="{name}"'})


def start_with_downloads(launcher, tmp_path, opener, env=None):
    downloads = tmp_path / "Downloads"
    config = tmp_path / "config"
    config.mkdir()
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    env = {**opener.env(), **(env or {})}
    env["XDG_CONFIG_HOME"] = str(config)
    program = launcher.start(env=env)
    return program, program.wait_window(), downloads


def files(folder):
    """The files saved in `folder`, by name. Downloads on their way are hidden files (the
    shell's placeholder, the engine's own temporary file), which come and go: left out."""
    folder = pathlib.Path(folder)
    if not folder.exists():
        return {}
    saved = {}
    for path in folder.iterdir():
        if path.name.startswith(".") or not path.is_file():
            continue
        try:
            saved[path.name] = path.read_bytes()
        except FileNotFoundError:
            continue
    return saved


DOWNLOAD_JS = """
function download(name) {
  var a = document.createElement('a');
  a.href = '/files/' + name;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
"""


def test_a_click_allows_a_few_downloads(launcher, web, display, tmp_path, opener):
    names = [f"part{n}.pdf" for n in range(6)]
    web.serve(PANEL_PATH, page(f'<div {spot(0, 0)} id="go"></div>', DOWNLOAD_JS +
                               # One at a time: a frame's next download replaces one that
                               # has not started yet.
                               "go.onclick = function () { %s.forEach(function (name, i) {"
                               "  setTimeout(function () { download(name); }, 400 * i); }); };"
                               % json.dumps(names)))
    for name in names:
        web.serve("https://panel.vimel.test/files/" + name, **attachment(name))
    program, window, downloads = start_with_downloads(launcher, tmp_path, opener)
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, 50, 50)
    harness.wait_for(lambda: len(files(downloads)) >= 3, 30, message="three downloads")
    time.sleep(4)
    saved = files(downloads)
    assert sorted(saved) == names[:3], sorted(saved)
    # A second click allows a few more.
    click(display, window, 50, 50)
    harness.wait_for(lambda: len(files(downloads)) >= 6, 30, message="three more")
    time.sleep(2)
    assert len(files(downloads)) == 6, sorted(files(downloads))


def test_a_click_in_a_foreign_frame_allows_no_download(launcher, web, display, tmp_path, opener):
    # The user clicks inside a foreign frame; the frame tells the panel, and the panel (an
    # admitted document) starts a download at once. The click was not in an admitted document,
    # so it counts for nothing.
    web.serve(PANEL_PATH, page(frame_at(FOREIGN_URL, 0, 0), DOWNLOAD_JS +
                               "window.addEventListener('message', function (m) {"
                               "  if (m.data === 'clicked') { download('after.pdf');"
                               "    report('asked', true); } });"))
    web.serve(FOREIGN_URL, page(f'<div {spot(0, 0)} id="go"></div>',
                                "go.onclick = function () { parent.postMessage('clicked', '*'); };"))
    web.serve("https://panel.vimel.test/files/after.pdf", **attachment("after.pdf"))
    program, window, downloads = start_with_downloads(launcher, tmp_path, opener)
    wait_loaded(web, 1, PANEL_PATH)
    wait_for_frame(web, FOREIGN_URL)
    click(display, window, 50, 50)
    web.wait_report("asked")
    harness.wait_for(lambda: [r for r in web.requests if r.path == "/files/after.pdf"], 30,
                     message="the download request")
    time.sleep(2)
    assert files(downloads) == {}


def test_a_download_that_would_fill_the_disk_is_stopped(launcher, web, display, tmp_path, opener,
                                                        accessibility):
    # The server announces a file larger than any disk here; it would leave no room at all.
    web.serve(PANEL_PATH, page(f'<a {spot(0, 0)} href="/files/huge.iso" download>x</a>'))
    web.serve("https://panel.vimel.test/files/huge.iso", PDF, content_type="application/octet-stream",
              headers={"Content-Disposition": 'attachment; filename="huge.iso"',
                       "Content-Length": str(1 << 50)})
    program, window, downloads = start_with_downloads(launcher, tmp_path, opener,
                                                      env=accessibility.env())
    wait_loaded(web, 1, PANEL_PATH)
    click(display, window, 50, 50)
    harness.wait_for(lambda: [r for r in web.requests if r.path == "/files/huge.iso"], 30,
                     message="the download request")
    # The bar says why, as the user reads it.
    said = accessibility.wait_for(
        program.pid, lambda nodes: [label for label in showing_labels(nodes)
                                    if "was not downloaded: it needs" in label],
        message="the reason on the bar")
    assert "huge.iso" in said[0] and "1.1\u00a0PB" in said[0], said
    # Nothing at all is left, not even the placeholder.
    assert not downloads.exists() or list(downloads.iterdir()) == []
    assert program.running()
