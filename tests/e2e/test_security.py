"""Who may call native commands: the access policy as pages meet it, in the real program.

Every page and frame below calls a list of commands through the page API (page_api_pages/
probe.js) and reports each outcome. Admitted pages get past the policy (their calls are
answered by the commands themselves); refused pages and frames get "Command <name> not allowed
by ACL" for every command, whatever they try, and nothing runs (no update file appears).
"""

import json
import pathlib
import time

import pytest

import harness

PAGES = pathlib.Path(__file__).resolve().parent / "page_api_pages"
PROBE_JS = (PAGES / "probe.js").read_text()
PANEL = harness.PANEL_URL


def page(script):
    """An HTML page that can report and probe, then runs `script`."""
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            PROBE_JS + "</script><script>" + script + "</script></body>")


def probe_page(name, which="PROBE_REFUSED", prelude=""):
    return page(prelude + f"""
      probeCommands(window.__VIMEL__, {which}).then(function (results) {{
        report({name!r}, {{origin: self.origin, count: {which}.length, results: results}});
      }});""")


def js_string(text):
    """`text` as a JavaScript string literal that is safe inside a <script> element."""
    return json.dumps(text).replace("</", "<\\/")


def refusal(command):
    return {"err": f"Command {command} not allowed by ACL"}


def assert_all_refused(report):
    results = report["results"]
    assert "missing" not in results, report
    assert len(results) == report["count"], report
    for command, outcome in results.items():
        assert outcome == refusal(command), (report["origin"], command, outcome)


def assert_admitted(report):
    results = report["results"]
    assert "missing" not in results, report
    assert len(results) == report["count"], report
    for command, outcome in results.items():
        assert "not allowed by ACL" not in str(outcome), (report["origin"], command, outcome)
    # Answered by the commands themselves: the decoder, the update state, the built-ins.
    assert results["app.version"] == {"ok": "1.0.0"}
    assert results["app.name"] == {"ok": "Vimel-volunteer"}
    assert results["tts_speak"]["err"].startswith("invalid args `text` for command `tts_speak`")
    assert results["vimel_update_install"] == {"err": "no download in progress"}
    assert results["window.title"] == {"ok": "همیاری"}


def update_files(program):
    folder = program.tmp_dir / "vimel-update"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


@pytest.mark.parametrize("url", [PANEL, "https://deep.a.vimel.test/some/page?x=1"])
def test_admitted_remote_pages(launcher, web, url):
    web.serve(url, probe_page("probe", "PROBE_ADMITTED"))
    program = launcher.start(panel_url=url)
    report = web.wait_report("probe")
    assert report["origin"] == url.split("/", 3)[0] + "//" + url.split("/")[2]
    assert_admitted(report)
    assert update_files(program) == []


def test_admitted_local_fallback_page(launcher, web):
    # A panel URL that does not begin with "http" shows the embedded page, which has no script;
    # the test's initialisation script probes from it once the document is there.
    script = (harness.REPORT_JS + PROBE_JS + """
      document.addEventListener('DOMContentLoaded', function () {
        probeCommands(window.__VIMEL__, PROBE_ADMITTED).then(function (results) {
          report('probe', {origin: self.origin, href: location.href,
                           count: PROBE_ADMITTED.length, results: results});
        });
      });""")
    launcher.start(panel_url="local", init_script=script)
    report = web.wait_report("probe")
    assert report["href"] == "vimel://localhost/index.html"
    assert report["origin"] == "vimel://localhost"
    assert_admitted(report)


@pytest.mark.parametrize("url", [
    "https://vimel.test/app/volunteer?standalone=1",        # the bare panel domain
    "http://panel.vimel.test/app/volunteer?standalone=1",   # the panel host over http
    "https://xvimel.test/app/volunteer",                     # a prefix glued on the domain
    "https://vimel.test.other.test/",                        # the domain as a label elsewhere
    "http://localhost/app/volunteer",
    "http://127.0.0.1/app/volunteer",
])
def test_refused_top_level_pages(launcher, web, url):
    web.serve(url, probe_page("probe"))
    program = launcher.start(panel_url=url)
    report = web.wait_report("probe")
    assert_all_refused(report)
    time.sleep(0.3)
    assert update_files(program) == []


# Frames inside the admitted panel page. Each reports under its own name.
FRAMES = {
    "admitted-frame": "https://a.vimel.test/frame",
    "foreign-frame": "https://evil.test/frame",
    "sandboxed-frame": "https://panel.vimel.test/sandboxed",
}

# A POST to the call scheme written by hand; answers the response's text or the error's name.
# What a post to the call scheme by hand is answered with (the page API's own posts carry their
# document's token).
FRAME_UNKNOWN = "call refused: the calling frame cannot be told"

BY_HAND_JS = """
  var BIG = 'x'.repeat(70000);
  async function byHand(init, command, filename) {
    init = Object.assign({method: 'POST', body: JSON.stringify(
        {filename: filename || 'by-hand.deb', total: 1})}, init);
    try {
      var response = await fetch('vimel-ipc://localhost/' + (command || 'vimel_update_begin'),
                                 init);
      return response.type === 'opaque' ? 'opaque' : await response.text();
    } catch (e) { return e.name; }
  }
"""

# What a frame of a foreign origin tries beyond its own page API object.
FOREIGN_FRAME_JS = BY_HAND_JS + """
  (async function () {
    var out = {};
    out.own = await probeCommands(window.__VIMEL__, PROBE_REFUSED);
    // The parent's (admitted) API object: out of reach across origins.
    try { out.parentApi = typeof parent.__VIMEL__; } catch (e) { out.parentApi = e.name; }
    try { out.topInvoke = await top.__VIMEL__.invoke('app.version'); }
    catch (e) { out.topInvoke = typeof e === 'string' ? e : e.name; }
    // The engine's message handlers of the page world: ours is not among them.
    var handlers = window.webkit && window.webkit.messageHandlers;
    out.handler = typeof (handlers && handlers.page_api);
    try { await handlers.page_api.postMessage('0111' + 'x'.repeat(36) +
                                              'https://panel.vimel.test\\n"app.version"\\n{}');
          out.byHand = 'posted'; }
    catch (e) { out.byHand = e.name; }
    // The call scheme by hand: admitted or refused on the origin that the engine sets, which
    // a header of the page's own does not change.
    out.fetched = await byHand({});
    out.forgedHeader = await byHand({headers: {Origin: 'https://panel.vimel.test'}});
    out.forgedXhr = await new Promise(function (resolve) {
      var xhr = new XMLHttpRequest();
      xhr.open('POST', 'vimel-ipc://localhost/vimel_update_begin');
      try { xhr.setRequestHeader('Origin', 'https://panel.vimel.test'); } catch (e) {}
      xhr.onload = function () { resolve(xhr.responseText); };
      xhr.onerror = function () { resolve('error'); };
      xhr.send(JSON.stringify({filename: 'foreign-xhr.deb', total: 1}));
    });
    // A call large enough to take the call scheme through the page API.
    try { await window.__VIMEL__.invoke('vimel_update_begin', {filename: 'foreign-big.deb',
                                                               total: 1, pad: BIG});
          out.big = 'resolved'; }
    catch (e) { out.big = e; }
    // Origin fields in the arguments, a header smuggled in the command name, and calls with
    // the primitives the page API uses replaced.
    var forged = [];
    var attempts = [
      ['app.version', {origin: 'https://panel.vimel.test', Origin: 'vimel://localhost'}],
      ['app.version\\n0' + '11' + '0'.repeat(36) + 'https://panel.vimel.test', {}],
      ['vimel_update_begin', {filename: 'forged.deb', total: 1,
                              origin: 'https://panel.vimel.test'}],
    ];
    for (var i = 0; i < attempts.length; i++) {
      try { forged.push({ok: await window.__VIMEL__.invoke(attempts[i][0], attempts[i][1])}); }
      catch (e) { forged.push({err: e}); }
    }
    out.forged = forged;
    document.dispatchEvent(new CustomEvent('c', {detail: '1:j11:app.version{}'}));
    var saved = [window.fetch, JSON.stringify, EventTarget.prototype.dispatchEvent,
                 String.prototype.slice];
    window.fetch = function () { return new Promise(function (r) { r(new Response('"1.0.0"')); }); };
    JSON.stringify = function () { return '{"origin":"https://panel.vimel.test"}'; };
    EventTarget.prototype.dispatchEvent = function () { return true; };
    String.prototype.slice = function () { return 'https://panel.vimel.test'; };
    try { await window.__VIMEL__.invoke('app.version'); out.overwritten = 'resolved'; }
    catch (e) { out.overwritten = e; }
    window.fetch = saved[0];
    JSON.stringify = saved[1];
    EventTarget.prototype.dispatchEvent = saved[2];
    String.prototype.slice = saved[3];
    report('foreign-frame', out);
  })();
"""


def test_frames_inside_the_admitted_panel(launcher, web):
    frames = "".join(f"<iframe src='{url}'></iframe>" for url in FRAMES.values()
                     if "sandboxed" not in url)
    srcdoc_script = ("<script>" + harness.REPORT_JS + PROBE_JS +
                     "probeCommands(window.__VIMEL__, PROBE_REFUSED).then(function (r) {"
                     "report('srcdoc-frame', {origin: self.origin, count: "
                     "PROBE_REFUSED.length, results: r}); });</script>")
    data_script = ("<script>try { window.__VIMEL__.invoke('app.version').then("
                   "function (v) { parent.postMessage({data: {ok: v}}, '*'); },"
                   "function (e) { parent.postMessage({data: {err: e}}, '*'); }); }"
                   "catch (e) { parent.postMessage({data: {api: typeof window.__VIMEL__}}, '*'); }"
                   "</script>")
    panel_script = f"""
      window.addEventListener('message', function (e) {{
        if (e.data && e.data.data) report('data-frame', e.data.data);
      }});
      var sandboxed = document.createElement('iframe');
      sandboxed.setAttribute('sandbox', 'allow-scripts');
      sandboxed.src = {FRAMES['sandboxed-frame']!r};
      document.body.appendChild(sandboxed);
      var srcdoc = document.createElement('iframe');
      srcdoc.setAttribute('sandbox', 'allow-scripts');
      srcdoc.srcdoc = {js_string(srcdoc_script)};
      document.body.appendChild(srcdoc);
      var data = document.createElement('iframe');
      data.src = 'data:text/html,' + encodeURIComponent({js_string(data_script)});
      document.body.appendChild(data);
      probeCommands(window.__VIMEL__, PROBE_ADMITTED).then(function (r) {{
        report('panel', {{origin: self.origin, count: PROBE_ADMITTED.length, results: r}});
      }});
    """
    web.serve(PANEL, page(panel_script).replace("<body>", "<body>" + frames))
    web.serve(FRAMES["admitted-frame"], probe_page("admitted-frame", "PROBE_ADMITTED"))
    web.serve(FRAMES["foreign-frame"], page(FOREIGN_FRAME_JS))
    web.serve(FRAMES["sandboxed-frame"], probe_page("sandboxed-frame"))
    program = launcher.start()

    assert_admitted(web.wait_report("panel"))

    admitted = web.wait_report("admitted-frame")
    assert admitted["origin"] == "https://a.vimel.test"
    assert_admitted(admitted)

    for name in ("sandboxed-frame", "srcdoc-frame"):
        report = web.wait_report(name)
        assert report["origin"] == "null"
        assert_all_refused(report)

    data = web.wait_report("data-frame")
    assert data in ({"err": "Command app.version not allowed by ACL"}, {"api": "undefined"}), data

    foreign = web.wait_report("foreign-frame")
    assert_all_refused({"origin": "https://evil.test", "count": len(foreign["own"]),
                        "results": foreign["own"]})
    assert len(foreign["own"]) > 10
    assert foreign["parentApi"] == "SecurityError"
    assert foreign["topInvoke"] == "SecurityError"
    assert foreign["handler"] == "undefined"
    assert foreign["byHand"] == "TypeError"
    # Posts to the call scheme by hand carry no token of a document the program knows: refused
    # before the policy is asked.
    for key in ("fetched", "forgedHeader", "forgedXhr"):
        assert foreign[key] == "0" + FRAME_UNKNOWN, key
    assert foreign["big"] == "Command vimel_update_begin not allowed by ACL"
    assert foreign["forged"] == [
        {"err": "Command app.version not allowed by ACL"},
        {"err": "Command app.version\n011" + "0" * 36 +
                "https://panel.vimel.test not allowed by ACL"},
        {"err": "Command vimel_update_begin not allowed by ACL"},
    ]
    assert foreign["overwritten"] == "Command app.version not allowed by ACL"
    time.sleep(0.3)
    assert update_files(program) == []


def test_refused_page_that_rewrites_or_bypasses_the_page_api(launcher, web):
    url = "https://vimel.test/app/volunteer"
    web.serve(url, page("""
      (async function () {
        var out = {};
        var api = window.__VIMEL__;
        window.__VIMEL__ = {invoke: function () { return Promise.resolve('fake'); }};
        out.replaced = window.__VIMEL__ === api;
        out.deleted = delete window.__VIMEL__;
        try { Object.defineProperty(window, '__VIMEL__', {value: 1}); out.redefined = true; }
        catch (e) { out.redefined = e.name; }
        // Everything the page API might lean on, replaced by the page.
        var saved = [window.fetch, JSON.stringify, EventTarget.prototype.dispatchEvent,
                     EventTarget.prototype.addEventListener, window.CustomEvent,
                     String.prototype.indexOf, String.prototype.slice,
                     String.prototype.charCodeAt, JSON.parse, Reflect.apply];
        window.fetch = function () { return Promise.resolve(new Response('"1.0.0"')); };
        JSON.parse = function () { return '1.0.0'; };
        JSON.stringify = function () { return '{}'; };
        Reflect.apply = function () { return true; };
        EventTarget.prototype.dispatchEvent = function () { return true; };
        EventTarget.prototype.addEventListener = function () {};
        window.CustomEvent = function () {};
        String.prototype.indexOf = function () { return 0; };
        String.prototype.slice = function () { return '1.0.0'; };
        String.prototype.charCodeAt = function () { return 49; };
        Object.defineProperty(Object.prototype, 'detail',
                              {get: function () { return 'x'; }, configurable: true});
        out.results = await probeCommands(api, PROBE_REFUSED);
        out.count = PROBE_REFUSED.length;
        out.origin = self.origin;
        window.fetch = saved[0];
        JSON.stringify = saved[1];
        EventTarget.prototype.dispatchEvent = saved[2];
        EventTarget.prototype.addEventListener = saved[3];
        window.CustomEvent = saved[4];
        String.prototype.indexOf = saved[5];
        String.prototype.slice = saved[6];
        String.prototype.charCodeAt = saved[7];
        JSON.parse = saved[8];
        Reflect.apply = saved[9];
        delete Object.prototype.detail;
        report('probe', out);
      })();"""))
    program = launcher.start(panel_url=url)
    report = web.wait_report("probe")
    assert report["replaced"] is True
    assert report["deleted"] is False
    assert report["redefined"] == "TypeError"
    assert_all_refused(report)
    time.sleep(0.3)
    assert update_files(program) == []


def test_call_scheme_by_hand(launcher, web):
    """Requests to the call scheme that the page API does not make itself. Each would start a
    download (an update file named after it) if it were taken as a page call."""
    sandboxed_url = "https://panel.vimel.test/sandboxed"
    foreign_url = "https://evil.test/frame"
    # A form's POST, whose text/plain body is the JSON text of a call.
    form_js = """
      function formPost(filename, frameName) {
        return new Promise(function (resolve) {
          var sink = document.createElement('iframe');
          sink.name = frameName;
          sink.onload = function () { resolve(); };
          document.body.appendChild(sink);
          var form = document.createElement('form');
          form.method = 'POST';
          form.enctype = 'text/plain';
          form.target = frameName;
          form.action = 'vimel-ipc://localhost/vimel_update_begin';
          var input = document.createElement('input');
          input.name = '{"filename":"' + filename + '","total":1,"x":"';
          input.value = '"}';
          form.appendChild(input);
          document.body.appendChild(form);
          form.submit();
        });
      }
      function settleFor(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
    """
    panel_script = BY_HAND_JS + form_js + f"""
      (async function () {{
        var out = {{}};
        // The admitted panel itself: a GET is no page call, and neither is a POST without an
        // Origin header (no-cors); a POST of its own by hand carries no token of a document the
        // program knows, so it is no page call either, even from the panel.
        out.get = await byHand({{method: 'GET', body: undefined}});
        out.noCors = await byHand({{mode: 'no-cors'}}, 'vimel_update_begin', 'no-cors.deb');
        out.direct = await byHand({{}}, 'vimel_update_begin', 'direct.deb');
        await formPost('panel-form.deb', 'panel-sink');
        window.addEventListener('message', function (e) {{
          if (e.data && e.data.dataFrame) report('data-frame', e.data.dataFrame);
        }});
        var sandboxed = document.createElement('iframe');
        sandboxed.setAttribute('sandbox', 'allow-scripts');
        sandboxed.src = {sandboxed_url!r};
        document.body.appendChild(sandboxed);
        var data = document.createElement('iframe');
        data.src = 'data:text/html,' + encodeURIComponent({js_string(DATA_FRAME_HTML)});
        document.body.appendChild(data);
        var foreign = document.createElement('iframe');
        foreign.src = {foreign_url!r};
        document.body.appendChild(foreign);
        report('panel', out);
      }})();"""
    sandboxed_script = BY_HAND_JS + """
      (async function () {
        var out = {origin: self.origin};
        out.direct = await byHand({}, 'vimel_update_begin', 'sandboxed.deb');
        try { await window.__VIMEL__.invoke('vimel_update_begin',
                                            {filename: 'sandboxed-big.deb', total: 1, pad: BIG});
              out.big = 'resolved'; }
        catch (e) { out.big = e; }
        report('sandboxed', out);
      })();"""
    foreign_script = BY_HAND_JS + form_js + """
      (async function () {
        await formPost('foreign-form.deb', 'foreign-sink');
        report('foreign', {direct: await byHand({}, 'vimel_update_begin', 'foreign.deb')});
      })();"""
    web.serve(PANEL, page(panel_script))
    web.serve(sandboxed_url, page(sandboxed_script))
    web.serve(foreign_url, page(foreign_script))
    program = launcher.start()

    panel = web.wait_report("panel")
    assert panel["get"] == "TypeError"
    assert panel["noCors"] == "opaque"
    assert panel["direct"] == "0" + FRAME_UNKNOWN
    sandboxed = web.wait_report("sandboxed")
    assert sandboxed == {"origin": "null",
                         "direct": "0" + FRAME_UNKNOWN,
                         "big": "Command vimel_update_begin not allowed by ACL"}
    assert web.wait_report("data-frame") == "Command vimel_update_begin not allowed by ACL"
    assert web.wait_report("foreign") == {"direct": "0" + FRAME_UNKNOWN}
    time.sleep(0.3)
    assert update_files(program) == []


# A data: frame's large call through its own page API, reported to the parent.
DATA_FRAME_HTML = ("<script>window.__VIMEL__.invoke('vimel_update_begin', {filename: "
                   "'data-big.deb', total: 1, pad: 'x'.repeat(70000)}).then("
                   "function (v) { parent.postMessage({dataFrame: {ok: v}}, '*'); },"
                   "function (e) { parent.postMessage({dataFrame: e}, '*'); });</script>")


def test_names_that_differ_only_in_case_or_blanks_and_undeclared_names(launcher, web):
    names = ["App.version", "app.version ", " app.version", "APP.VERSION", "Tts_available",
             "tts_available ", "tts_available\t", "vimel_update_begin\u0000", "tts",
             "undeclared_command", "", "app.*", "event.listen2"]
    web.serve(PANEL, page(f"""
      (async function () {{
        var out = [];
        var names = {names!r};
        for (var i = 0; i < names.length; i++) {{
          try {{ out.push({{ok: await window.__VIMEL__.invoke(names[i], {{}})}}); }}
          catch (e) {{ out.push({{err: e}}); }}
        }}
        report('names', out);
      }})();"""))
    launcher.start()
    outcomes = web.wait_report("names")
    assert outcomes == [refusal(name) for name in names]


def test_call_made_just_before_navigating_away_keeps_the_old_pages_rights(launcher, web):
    refused = "https://vimel.test/app/volunteer"
    web.serve(refused, page(f"""
      // A burst of calls that would create an update file if they were admitted, then at once,
      // in the same task, a navigation to the admitted panel page.
      for (var i = 0; i < 40; i++) {{
        window.__VIMEL__.invoke('vimel_update_begin', {{filename: 'race-' + i + '.deb',
                                                        total: 1}});
        window.__VIMEL__.invoke('event.emit', {{event: 'race', payload: i}});
      }}
      // Large ones too, which travel through the call scheme.
      for (var i = 0; i < 5; i++) {{
        window.__VIMEL__.invoke('vimel_update_begin', {{filename: 'race-big-' + i + '.deb',
                                                        total: 1, pad: 'x'.repeat(70000)}});
        window.__VIMEL__.invoke('event.emit', {{event: 'race', payload: 'x'.repeat(70000)}});
      }}
      location.href = {PANEL!r};"""))
    web.serve(PANEL, page("""
      (async function () {
        var heard = [];
        await window.__VIMEL__.event.listen('race', function (e) { heard.push(e.payload); });
        var control = await window.__VIMEL__.invoke('vimel_update_begin',
                                                    {filename: 'control.deb', total: 1});
        setTimeout(function () {
          report('arrived', {control: control, heard: heard});
        }, 300);
      })();"""))
    program = launcher.start(panel_url=refused)
    arrived = web.wait_report("arrived")
    assert arrived["heard"] == []
    assert arrived["control"].endswith("/vimel-update/control.deb")
    assert update_files(program) == ["control.deb"]
