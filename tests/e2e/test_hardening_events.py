"""Event channels under pages that come and go or push hard, in the real program: what is kept
for documents that are gone, the back/forward cache, floods of listeners and emits, and the
event names that only native code may emit."""

import json

import pytest

import harness

PANEL = harness.PANEL_URL
FRAME_URL = "https://a.vimel.test/frame"
# Pages the engine may keep in its back/forward cache (the harness's default is no-store).
CACHEABLE = {"Cache-Control": "private, max-age=0"}


def page(script, body=""):
    return ("<!doctype html><meta charset='utf-8'><body>" + body + "<script>" +
            harness.REPORT_JS + "</script><script>" + script + "</script></body>")


def resident_bytes(pid):
    """The resident memory of process `pid` (the program itself, not the engine's helpers)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


# A frame that listens to "big" and says so; the top page removes or navigates it afterwards.
LISTENING_FRAME = page("""
  window.__VIMEL__.event.listen('big', function () {}).then(function () {
    parent.postMessage('listening', '*');
  });""")


def test_channels_of_gone_frames_are_dropped(launcher, web):
    # Twenty frames listen and go (ten removed from the page, ten navigated elsewhere); then the
    # top page emits sixty events of almost 1 MiB. Nothing may be kept for the gone frames: on
    # the old code every one kept a copy of each payload (20 x 60 MiB).
    script = """
      (async function () {
        var api = window.__VIMEL__;
        var frames = [];
        for (var i = 0; i < 20; i++) {
          var f = document.createElement('iframe');
          f.src = %s + '?n=' + i;
          document.body.appendChild(f);
          frames.push(f);
        }
        var listening = 0;
        await new Promise(function (resolve) {
          window.addEventListener('message', function (m) {
            if (m.data === 'listening' && ++listening === frames.length) resolve();
          });
        });
        for (var i = 0; i < frames.length; i++) {
          if (i %% 2) frames[i].remove();
          else frames[i].src = 'https://a.vimel.test/elsewhere';
        }
        await new Promise(function (r) { setTimeout(r, 1000); });
        report('ready', listening);
        // The harness reads the program's size now.
        await new Promise(function (r) { setTimeout(r, 2000); });
        var big = 'x'.repeat(1000000);
        var heard = 0;
        await api.event.listen('big', function () { heard++; });
        for (var i = 0; i < 60; i++) await api.event.emit('big', big + i);
        await new Promise(function (r) { setTimeout(r, 1000); });
        report('done', heard);
      })();""" % json.dumps(FRAME_URL)
    web.serve(PANEL, page(script))
    web.serve(FRAME_URL, LISTENING_FRAME)
    web.serve("https://a.vimel.test/elsewhere", page(""))
    program = launcher.start()
    assert web.wait_report("ready") == 20
    before = resident_bytes(program.pid)
    assert web.wait_report("done", timeout=120) == 60
    grown = resident_bytes(program.pid) - before
    assert grown < 300 * 2**20, "the program grew by %d MiB" % (grown // 2**20)


def test_restored_page_keeps_its_listeners_and_a_new_page_starts_empty(launcher, web):
    # The panel listens, goes to another page and comes back through the back/forward cache:
    # it hears its own events again. The other page, a new document, hears none of the panel's
    # listeners' events.
    first = page("""
      (async function () {
        var api = window.__VIMEL__;
        var heard = [];
        await api.event.listen('ping', function (e) { heard.push(e.payload); });
        window.addEventListener('pageshow', async function (e) {
          if (!e.persisted) return;
          await api.event.emit('ping', 'after');
          await new Promise(function (r) { setTimeout(r, 500); });
          report('restored', heard);
        });
        await api.event.emit('ping', 'before');
        await new Promise(function (r) { setTimeout(r, 300); });
        location.href = 'https://panel.vimel.test/app/other';
      })();""")
    other = page("""
      (async function () {
        var api = window.__VIMEL__;
        var heard = [];
        await api.event.listen('other', function (e) { heard.push(e.payload); });
        await api.event.emit('ping', 'from the other page');
        await api.event.emit('other', 'mine');
        await new Promise(function (r) { setTimeout(r, 300); });
        report('other', heard);
        await new Promise(function (r) { setTimeout(r, 300); });
        history.back();
      })();""")
    web.serve(PANEL, first, headers=CACHEABLE)
    web.serve("https://panel.vimel.test/app/other", other, headers=CACHEABLE)
    launcher.start()
    assert web.wait_report("other") == ["mine"]
    assert web.wait_report("restored") == ["before", "after"]


# A frame that floods the shell with calls, posted in bursts between which the web page's own
# thread is free, so that the top page's timers keep running: 200,000 listeners (after one
# that takes the document to its bound) or 200,000 emits to a name that the top page listens to.
FLOOD_FRAME = page("""
  (async function () {
    var api = window.__VIMEL__;
    var kind = new URLSearchParams(location.search).get('kind');
    var bound = null;
    if (kind === 'listen') {
      var first = [];
      for (var i = 0; i < 1001; i++) first.push(api.event.listen('l' + i, function () {}));
      var settled = await Promise.allSettled(first);
      bound = {fulfilled: settled.filter(function (s) { return s.status === 'fulfilled'; }).length,
               last: settled[1000].reason};
    }
    parent.postMessage({flooding: bound}, '*');
    var sent = 0;
    function burst() {
      for (var i = 0; i < 2000 && sent < 200000; i++, sent++) {
        if (kind === 'listen') api.event.listen('f' + sent, function () {});
        else api.event.emit('flood', sent);
      }
      if (sent < 200000) setTimeout(burst, 0);
    }
    burst();
  })();""")


def flood_script(kind):
    return """
      (async function () {
        var api = window.__VIMEL__;
        var heard = 0;
        await api.event.listen('flood', function () { heard++; });
        window.addEventListener('message', async function (m) {
          if (!m.data || !('flooding' in m.data)) return;
          // Trivial calls while the frame floods: how long each waits for its answer.
          var waits = [];
          for (var i = 0; i < 20; i++) {
            await new Promise(function (r) { setTimeout(r, 50); });
            var start = performance.now();
            await api.invoke('app.version');
            waits.push(performance.now() - start);
          }
          report('result', {bound: m.data.flooding, longest: Math.max.apply(null, waits),
                            heard: heard});
        });
        var f = document.createElement('iframe');
        f.src = 'https://a.vimel.test/flood?kind=%s';
        document.body.appendChild(f);
      })();""" % kind


@pytest.mark.parametrize("kind", ["listen", "emit"])
def test_a_flooding_frame_leaves_the_window_responsive(launcher, web, kind):
    web.serve(PANEL, page(flood_script(kind)))
    web.serve("https://a.vimel.test/flood", FLOOD_FRAME)
    launcher.start()
    result = web.wait_report("result", timeout=90)
    if kind == "listen":
        assert result["bound"] == {
            "fulfilled": 1000,
            "last": "too many event listeners in this document (at most 1000)"}
    else:
        assert result["heard"] > 0
    # A generous bound on a trivial call's wait: calls of a flooding frame go a few at a time,
    # so the window's other calls are answered between them (the old code answered the flood
    # first, for seconds).
    assert result["longest"] < 1500, result


def test_pages_may_listen_to_reserved_names_but_not_emit_them(launcher, web):
    script = """
      (async function () {
        var api = window.__VIMEL__;
        var heard = [];
        for (const name of ['vimel://update-progress', 'window://x', 'drag://y'])
          await api.event.listen(name, function (e) { heard.push(e.event); });
        var out = {};
        for (const name of ['vimel://update-progress', 'window://x', 'drag://y']) {
          out[name] = await api.event.emit(name, {received: 1, total: 1, percent: 100}).then(
              function () { return 'sent'; }, function (e) { return e; });
          out['to ' + name] = await api.event.emitTo('main', name, 1).then(
              function () { return 'sent'; }, function (e) { return e; });
        }
        out.large = await api.event.emit('ours', 'x'.repeat(1 << 20)).then(
            function () { return 'sent'; }, function (e) { return e; });
        out.justUnder = await api.event.emit('ours', 'x'.repeat((1 << 20) - 2)).then(
            function () { return 'sent'; }, function (e) { return e; });
        // Native code still delivers the program's own event.
        await api.invoke('vimel_update_begin', {filename: 'reserved.deb', total: 3});
        await api.invoke('vimel_update_chunk', {data: 'AAAA'});
        await new Promise(function (r) { setTimeout(r, 300); });
        out.heard = heard;
        report('result', out);
      })();"""
    web.serve(PANEL, page(script))
    launcher.start()
    result = web.wait_report("result")
    program_text = ("events beginning with `vimel://` are the application's own and cannot be "
                    "emitted by pages")
    assert result["vimel://update-progress"] == program_text
    assert result["to vimel://update-progress"] == program_text
    for prefix in ("window://", "drag://"):
        text = ("events beginning with `%s` are the shell's own and cannot be emitted by pages"
                % prefix)
        name = prefix + ("x" if prefix == "window://" else "y")
        assert result[name] == text
        assert result["to " + name] == text
    assert result["large"] == "event payload too large (at most 1048576 bytes of JSON)"
    assert result["justUnder"] == "sent"
    assert result["heard"] == ["vimel://update-progress"]
