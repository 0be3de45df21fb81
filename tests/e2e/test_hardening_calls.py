"""What a call costs before it is refused, in the real program: a call is decided on its head
before its payload is read, and calls above the size limit are refused without being read, on
either route (the message handler and the call scheme)."""

import json

import harness

PANEL = harness.PANEL_URL
FOREIGN_URL = "https://evil.test/frame"
TOO_LARGE = "call too large (at most 83886080 characters of arguments)"
FRAME_UNKNOWN = "call refused: the calling frame cannot be told"


def page(script, body=""):
    return ("<!doctype html><meta charset='utf-8'><body>" + body + "<script>" +
            harness.REPORT_JS + "</script><script>" + script + "</script></body>")


SETTLE_JS = """
  async function outcome(promise) {
    try { return {value: await promise}; } catch (e) { return {rejected: e}; }
  }
"""

# Calls of a frame of a foreign origin, all refused: large ones on each route, and one larger
# than any call may be.
FOREIGN_JS = SETTLE_JS + """
  (async function () {
    var api = window.__VIMEL__;
    var mib = 'x'.repeat(1 << 20);
    var out = {};
    parent.postMessage('calling', '*');
    out.dotHuge = await outcome(api.invoke('.', {pad: mib.repeat(128)}));
    out.dot = await outcome(api.invoke('.', {pad: mib}));
    out.listen = await outcome(api.invoke('event.listen', {pad: mib.repeat(2)}));
    out.scheme = await outcome(api.invoke('vimel_update_begin', {pad: mib.repeat(60)}));
    report('foreign', out);
    parent.postMessage('called', '*');
  })();"""

TOP_JS = SETTLE_JS + """
  (async function () {
    var api = window.__VIMEL__;
    var waits = [];
    var calling = true;
    window.addEventListener('message', async function (m) {
      if (m.data === 'called') calling = false;
      if (m.data !== 'calling') return;
      // Trivial calls while the frame's refused calls are on their way.
      while (calling && waits.length < 200) {
        var start = performance.now();
        await api.invoke('app.version');
        waits.push(performance.now() - start);
        await new Promise(function (r) { setTimeout(r, 20); });
      }
      var own = {
        dot: await outcome(api.invoke('.', {pad: 'y'.repeat(1 << 20)})),
        huge: await outcome(api.invoke('vimel_update_chunk', {data: 'A'.repeat(81 << 20)})),
        hugeName: await outcome(api.invoke('a'.repeat(2000))),
      };
      report('top', {longest: Math.max.apply(null, waits), count: waits.length, own: own});
    });
    var f = document.createElement('iframe');
    f.src = %s;
    document.body.appendChild(f);
  })();""" % json.dumps(FOREIGN_URL)


def test_refused_calls_are_refused_on_their_head(launcher, web):
    web.serve(PANEL, page(TOP_JS))
    web.serve(FOREIGN_URL, page(FOREIGN_JS))
    launcher.start()
    foreign = web.wait_report("foreign", timeout=90)
    assert foreign == {
        "dotHuge": {"rejected": TOO_LARGE},
        "dot": {"rejected": "Command . not allowed by ACL"},
        "listen": {"rejected": "Command event.listen not allowed by ACL"},
        "scheme": {"rejected": "Command vimel_update_begin not allowed by ACL"},
    }
    top = web.wait_report("top", timeout=90)
    assert top["own"] == {
        "dot": {"rejected": "Command . not allowed by ACL"},
        "huge": {"rejected": TOO_LARGE},
        "hugeName": {"rejected": "command name too long (at most 1024 characters)"},
    }
    assert top["count"] > 0
    # A generous bound: the old code converted and copied each refused payload in full on the
    # UI thread first (seconds for the 128 MiB one), and every other call waited behind it.
    assert top["longest"] < 1500, top


def test_call_scheme_body_over_the_limit_is_refused(launcher, web):
    # A POST by hand to the call scheme from the admitted panel, larger than any call may be:
    # refused without the body being read into the program, for its first bytes are no token of
    # a document the program knows (the relay puts its document's token first in every body).
    # Within the limit, a request by hand is refused the same way; the same call made through
    # the page API (the relay) is read and answered by the command.
    script = """
      (async function () {
        async function post(body) {
          var response = await fetch('vimel-ipc://localhost/vimel_update_chunk?bytes',
                                     {method: 'POST', body: body});
          return await response.text();
        }
        // The body of a raw byte call is base64 text.
        report('result', {
          over: await post(new Uint8Array((240 << 20) + 1)),
          byHand: await post('A'.repeat(1 << 20)),
          within: await window.__VIMEL__.invoke('vimel_update_chunk', new Uint8Array(3 << 18))
                      .then(function (v) { return '1' + JSON.stringify(v); },
                            function (e) { return '0' + e; }),
        });
      })();"""
    web.serve(PANEL, page(script))
    launcher.start()
    result = web.wait_report("result", timeout=90)
    assert result["over"] == "0" + FRAME_UNKNOWN
    assert result["byHand"] == "0" + FRAME_UNKNOWN
    assert result["within"].startswith("0") and "`data`" in result["within"]
