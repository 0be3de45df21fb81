"""What the window loads: the remote panel page (https or plain http, as parsed), or the local
fallback page from the embedded assets; and the initialisation-script slot, which puts a script
into every top-level document before the document's own scripts and never into a frame."""

import pathlib

import pytest

import harness

REPO = pathlib.Path(__file__).resolve().parents[3]
LOCAL_PAGE = "vimel://localhost/index.html"

# Reports what the local page looks like once parsed, what the local scheme answers for it and
# for paths that are not in the asset table, and which origin the page has.
LOCAL_PROBE = harness.REPORT_JS + """
(function () {
  const seen = {href: location.href, origin: location.origin, selfOrigin: self.origin,
                secure: window.isSecureContext};
  addEventListener('DOMContentLoaded', async () => {
    seen.html = document.documentElement.outerHTML;
    seen.text = document.body.innerText;
    seen.scripts = document.scripts.length;
    seen.styles = document.styleSheets.length;
    seen.title = document.title;
    const answer = async (path) => {
      try {
        const response = await fetch(path);
        return {status: response.status, type: response.headers.get('content-type'),
                body: await response.text()};
      } catch (e) {
        return {error: String(e)};
      }
    };
    seen.source = await answer('/index.html');
    seen.withQuery = await answer('/index.html?x=1#y');
    // A local page may frame a local page (same origin: its address is readable).
    const frame = document.createElement('iframe');
    await new Promise((resolve) => {
      frame.onload = resolve;
      frame.src = '/index.html';
      document.body.appendChild(frame);
    });
    seen.framed = frame.contentWindow.location.href;
    frame.remove();
    seen.missing = {};
    for (const path of ['/missing.html', '/index.html/', '/INDEX.HTML', '/%69ndex.html',
                        '/index.htm', '/', '/../../../../etc/passwd', '/%2e%2e/etc/passwd',
                        '/etc/passwd', '/proc/self/environ', '/dist-stub/index.html'])
      seen.missing[path] = await answer(path);
    report('local', seen);
  });
})();
"""


def test_local_page_is_the_decompressed_blank_page(launcher, web):
    program = launcher.start(panel_url="", init_script=LOCAL_PROBE)
    seen = web.wait_report("local")
    assert seen["href"] == LOCAL_PAGE
    assert seen["origin"] == "vimel://localhost"
    assert seen["selfOrigin"] == "vimel://localhost"
    assert seen["secure"] is True
    # A blank document: no content (the final newline lands in the body as white space), no
    # script of its own, no style.
    assert seen["html"] == "<html><head></head><body>\n</body></html>"
    assert seen["text"].strip() == "" and seen["title"] == ""
    assert seen["scripts"] == 0 and seen["styles"] == 0
    # Served decompressed: byte for byte the page of dist-stub/.
    original = (REPO / "dist-stub" / "index.html").read_text()
    assert seen["source"] == {"status": 200, "type": "text/html", "body": original}
    assert seen["withQuery"]["body"] == original
    assert seen["framed"] == LOCAL_PAGE
    # Anything else is not found, and nothing comes from the file system.
    for path, answer in seen["missing"].items():
        assert answer == {"status": 404, "type": "text/plain", "body": "not found"}, path
    # The local page asks nothing of the network.
    assert web.page_requests() == []
    program.close_window()
    assert program.wait() == 0


@pytest.mark.parametrize("panel_url", [
    "HTTPS://panel.vimel.test/app/volunteer?standalone=1",
    "Http://panel.vimel.test/app/volunteer?standalone=1",
    "",
    "htt",
    "index.html",
    "app/volunteer?standalone=1",
    " https://panel.vimel.test/",
])
def test_panel_url_not_beginning_with_http_gives_the_local_page(launcher, web, panel_url):
    web.serve(harness.PANEL_URL, "<!doctype html><p>remote</p>")
    program = launcher.start(panel_url=panel_url, init_script=harness.REPORT_JS +
                             "report('page', {href: location.href});")
    assert web.wait_report("page")["href"] == LOCAL_PAGE
    program.wait_window()
    assert web.page_requests() == []
    program.close_window()
    assert program.wait() == 0


@pytest.mark.parametrize("panel_url, loaded", [
    (None, harness.PANEL_URL),  # the test build's compiled-in panel URL
    ("http://panel.vimel.test/app/volunteer?standalone=1",
     "http://panel.vimel.test/app/volunteer?standalone=1"),
    # Loaded as parsed: the serialization of the URL, not the text.
    ("http:panel.vimel.test/app/../volunteer", "http://panel.vimel.test/volunteer"),
    ("https://PANEL.vimel.test:443/app/volunteer?standalone=1", harness.PANEL_URL),
])
def test_remote_panel_url_is_loaded(launcher, web, panel_url, loaded):
    script = "<script>" + harness.REPORT_JS + "report('page', {href: location.href});</script>"
    for url in {loaded}:
        web.serve(url, "<!doctype html>" + script)
    program = launcher.start(panel_url=panel_url)
    assert web.wait_report("page")["href"] == loaded
    scheme = loaded.split(":")[0]
    assert [(r.scheme, r.host) for r in web.page_requests()] == [(scheme, "panel.vimel.test")]
    program.close_window()
    assert program.wait() == 0


# The test's own initialisation script counts how often it ran in this document.
INIT_SCRIPT = "window.__E2E_INIT__ = (window.__E2E_INIT__ || 0) + 1;"

# The first inline script of each page reports whether the init script ran before it.
SEEN = "{init: window.__E2E_INIT__, href: location.href}"

FIRST = """<!doctype html><html><head><script>""" + harness.REPORT_JS + """
const step = Number(sessionStorage.getItem('step') || 0);
sessionStorage.setItem('step', step + 1);
report('first-' + step, """ + SEEN + """).then(() => {
  if (step === 0) location.reload();
  else location.href = 'https://a.vimel.test/second';
});
</script></head><body></body></html>"""

SECOND = """<!doctype html><html><head><script>""" + harness.REPORT_JS + """
report('second', """ + SEEN + """);
addEventListener('message', (e) => { if (e.data === 'frames-done') location.href =
  'https://other.test/third'; });
let frames = 0;
addEventListener('message', (e) => { if (e.data === 'frame' && ++frames === 3)
  postMessage('frames-done', '*'); });
</script></head><body>
<iframe src="https://a.vimel.test/frame"></iframe>
<iframe src="https://panel.vimel.test/frame"></iframe>
<iframe srcdoc="<script>parent.report('frame-srcdoc', {init: window.__E2E_INIT__});
  parent.postMessage('frame', '*');</script>"></iframe>
</body></html>"""

FRAME = """<!doctype html><script>""" + harness.REPORT_JS + """
report('frame-' + location.host, """ + SEEN + """).then(() => parent.postMessage('frame', '*'));
</script>"""

THIRD = """<!doctype html><script>""" + harness.REPORT_JS + """
report('third', """ + SEEN + """);</script>"""


def test_init_script_runs_first_in_every_top_level_document_and_never_in_frames(launcher, web):
    web.serve(harness.PANEL_URL, FIRST)
    web.serve("https://a.vimel.test/second", SECOND)
    web.serve("https://a.vimel.test/frame", FRAME)
    web.serve("https://panel.vimel.test/frame", FRAME)
    # A foreign origin that the test build's window may show (VIMEL_EXTRA_TOP_ORIGINS).
    web.serve("https://other.test/third", THIRD)
    program = launcher.start(init_script=INIT_SCRIPT)

    # First load, reload, navigation to another origin, and to a foreign one: the script ran
    # once, before the page's first script.
    assert web.wait_report("first-0") == {"init": 1, "href": harness.PANEL_URL}
    assert web.wait_report("first-1") == {"init": 1, "href": harness.PANEL_URL}
    assert web.wait_report("second") == {"init": 1, "href": "https://a.vimel.test/second"}
    assert web.wait_report("third") == {"init": 1, "href": "https://other.test/third"}

    # Frames, same-origin, cross-origin and srcdoc, never get it.
    assert web.reports("frame-a.vimel.test") == [
        {"href": "https://a.vimel.test/frame"}]
    assert web.reports("frame-panel.vimel.test") == [
        {"href": "https://panel.vimel.test/frame"}]
    assert web.reports("frame-srcdoc") == [{}]
    program.close_window()
    assert program.wait() == 0


# A remote page tries to frame, fetch and open the local page, then to navigate to it.
REACH_LOCAL = """<!doctype html><html><body><script>""" + harness.REPORT_JS + """
(async () => {
  const seen = {};
  const frame = document.createElement('iframe');
  const framed = new Promise((resolve) => { frame.onload = resolve; });
  frame.src = 'vimel://localhost/index.html';
  document.body.appendChild(frame);
  await Promise.race([framed, new Promise((r) => setTimeout(r, 3000))]);
  if (frame.contentWindow === null) {
    seen.frame = 'no document';
  } else {
    try {
      // Still a blank document of our own origin when the load was refused.
      seen.frame = frame.contentWindow.location.href;
    } catch (e) {
      seen.frame = 'a document of another origin';
    }
  }
  try {
    const response = await fetch('vimel://localhost/index.html');
    seen.fetch = 'status ' + response.status + ': ' + (await response.text()).length;
  } catch (e) {
    seen.fetch = 'refused';
  }
  report('reach', seen).then(() => { location.href = 'vimel://localhost/index.html'; });
  setTimeout(() => { location.href = 'https://panel.vimel.test/after'; }, 1000);
})();
</script></body></html>"""


def test_web_pages_cannot_reach_local_pages(launcher, web):
    web.serve(harness.PANEL_URL, REACH_LOCAL)
    web.serve("https://panel.vimel.test/after", "<!doctype html><p>after</p>")
    program = launcher.start(init_script=harness.REPORT_JS +
                             "report('top', {href: location.href});")
    seen = web.wait_report("reach")
    assert seen["frame"] in ("no document", "about:blank")
    assert seen["fetch"] == "refused"
    assert web.wait_report("top", count=2)["href"] == "https://panel.vimel.test/after"
    assert [r["href"] for r in web.reports("top")] == [harness.PANEL_URL,
                                                       "https://panel.vimel.test/after"]
    program.close_window()
    assert program.wait() == 0


def test_page_script_cannot_use_the_clipboard(launcher, web):
    web.serve(harness.PANEL_URL, """<!doctype html><textarea id=t>secret</textarea><script>""" +
              harness.REPORT_JS + """
      document.getElementById('t').select();
      report('clipboard', {copy: document.execCommand('copy'),
                           cut: document.execCommand('cut'),
                           paste: document.execCommand('paste')});
    </script>""")
    program = launcher.start()
    assert web.wait_report("clipboard") == {"copy": False, "cut": False, "paste": False}
    program.close_window()
    assert program.wait() == 0
