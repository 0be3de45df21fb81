"""The page API as panel code sees it, in the real program: the global object, invoke's results
and rejections, events between pages and from native code, and that nothing throws."""

import json
import pathlib

import harness

PAGES = pathlib.Path(__file__).resolve().parent / "page_api_pages"
PANEL = harness.PANEL_URL


def page(script, body=""):
    return ("<!doctype html><meta charset='utf-8'><body>" + body + "<script>" +
            harness.REPORT_JS + "</script><script>" + script + "</script></body>")


def run(launcher, web, script, name="result", url=PANEL, extra=()):
    web.serve(url, page(script))
    for extra_url, extra_body in extra:
        web.serve(extra_url, extra_body)
    program = launcher.start(panel_url=None if url == PANEL else url)
    return program, web.wait_report(name)


# Runs `cases` (pairs of a label and a function returning what invoke returned) and records for
# each whether it threw, whether it returned a promise, and how that promise settled.
SETTLE_JS = """
async function settle(cases) {
  var out = {};
  for (var i = 0; i < cases.length; i++) {
    var label = cases[i][0];
    var returned;
    try { returned = cases[i][1](); }
    catch (e) { out[label] = {threw: String(e)}; continue; }
    if (!(returned instanceof Promise)) { out[label] = {notPromise: typeof returned}; continue; }
    try { out[label] = {value: await returned}; }
    catch (e) {
      out[label] = {rejected: e, type: typeof e, isError: e instanceof Error};
    }
  }
  return out;
}
"""


def test_invoke_fulfils_with_json_and_rejects_with_the_text(launcher, web):
    _, result = run(launcher, web, SETTLE_JS + """
      var api = window.__VIMEL__;
      settle([
        ['name', function () { return api.invoke('app.name'); }],
        ['version', function () { return api.invoke('app.version'); }],
        ['identifier', function () { return api.invoke('app.identifier'); }],
        ['shell', function () { return api.invoke('app.shell_version'); }],
        ['no args', function () { return api.invoke('app.version', undefined); }],
        ['null args', function () { return api.invoke('app.version', null); }],
        ['extra keys', function () { return api.invoke('app.version', {a: [1, 'é']}); }],
        ['boolean', function () { return api.invoke('tts_available'); }],
        ['command error', function () { return api.invoke('vimel_update_install'); }],
        ['decoder error', function () { return api.invoke('tts_speak', {text: 5}); }],
        ['bytes', function () { return api.invoke('vimel_update_chunk',
                                                  new Uint8Array([1, 2, 3])); }],
        ['buffer', function () { return api.invoke('tts_speak', new ArrayBuffer(4)); }],
        ['refused', function () { return api.invoke('window.close'); }],
        ['not found', function () { return api.invoke('tray.new'); }],
      ]).then(function (out) { report('result', out); });""")
    assert result["name"] == {"value": "Vimel-volunteer"}
    assert result["version"] == {"value": "1.0.0"}
    assert result["identifier"] == {"value": "io.vimel.desktop.volunteer"}
    assert result["shell"] == {"value": "0.1.0"}
    for label in ("no args", "null args", "extra keys"):
        assert result[label] == {"value": "1.0.0"}, label
    assert isinstance(result["boolean"]["value"], bool)

    def rejected(label):
        outcome = result[label]
        assert outcome["type"] == "string" and outcome["isError"] is False, (label, outcome)
        return outcome["rejected"]

    assert rejected("command error") == "no download in progress"
    assert rejected("decoder error").startswith("invalid args `text` for command `tts_speak`")
    assert "bytes" in rejected("bytes") and "`data`" in rejected("bytes")
    assert "bytes" in rejected("buffer") and "`text`" in rejected("buffer")
    assert rejected("refused") == "Command window.close not allowed by ACL"
    assert rejected("not found") == "command tray.new not found"


def test_arguments_travel_as_bytes_exactly_when_they_are_bytes(launcher, web):
    # tts_speak's decoder says which way its arguments came: as a raw bytes payload, or as JSON
    # (where the key `text` is then missing). Only what the engine holds as bytes goes as bytes,
    # whatever its prototype or realm; an object merely dressed as a buffer goes as JSON.
    _, result = run(launcher, web, SETTLE_JS + """
      var api = window.__VIMEL__;
      var frame = document.createElement('iframe');
      document.body.appendChild(frame);
      var other = frame.contentWindow;
      class Buffer extends ArrayBuffer {}
      var kinds = {
        'plain object': {a: 1},
        'array': [1, 2],
        'object without prototype': Object.assign(Object.create(null), {a: 1}),
        'object inheriting from ArrayBuffer.prototype': Object.create(ArrayBuffer.prototype),
        'object of another frame': new other.Object(),
        'proxy whose prototype trap throws': new Proxy({}, {getPrototypeOf: function () {
                                                       throw new Error('trap'); }}),
        'number': 5,
        'ArrayBuffer': new ArrayBuffer(4),
        'ArrayBuffer of a subclass': new Buffer(4),
        'ArrayBuffer of another frame': new other.ArrayBuffer(4),
        'typed array': new Uint16Array(2),
        'DataView': new DataView(new ArrayBuffer(4)),
      };
      settle(Object.keys(kinds).map(function (label) {
        return [label, function () { return api.invoke('tts_speak', kinds[label]); }];
      })).then(function (out) { report('result', out); });""")
    as_bytes = "expected a JSON value for key `text` but the call used a raw bytes payload"
    as_json = "missing required key `text`"
    expected = {
        "plain object": as_json,
        "array": as_json,
        "object without prototype": as_json,
        "object inheriting from ArrayBuffer.prototype": as_json,
        "object of another frame": as_json,
        "proxy whose prototype trap throws": as_json,
        "ArrayBuffer": as_bytes,
        "ArrayBuffer of a subclass": as_bytes,
        "ArrayBuffer of another frame": as_bytes,
        "typed array": as_bytes,
        "DataView": as_bytes,
    }
    for label, ending in expected.items():
        rejected = result[label].get("rejected")
        assert isinstance(rejected, str) and rejected.endswith(ending), (label, result[label])
    # A number is JSON too, but not an object: the decoder says so in its own words.
    assert "bytes" not in result["number"]["rejected"], result["number"]


def test_nothing_throws_into_the_page(launcher, web):
    _, result = run(launcher, web, SETTLE_JS + """
      var api = window.__VIMEL__;
      var cyclic = {}; cyclic.self = cyclic;
      var hostile = {toJSON: function () { throw new Error('boom'); }};
      settle([
        ['no command', function () { return api.invoke(); }],
        ['number command', function () { return api.invoke(5); }],
        ['object command', function () { return api.invoke({toString: function () {
                                                  throw new Error('x'); }}); }],
        ['cyclic args', function () { return api.invoke('app.version', cyclic); }],
        ['bigint args', function () { return api.invoke('app.version', {n: 1n}); }],
        ['throwing toJSON', function () { return api.invoke('app.version', hostile); }],
        ['listen without handler', function () { return api.event.listen('x'); }],
        ['listen with number name', function () { return api.event.listen(5, function () {}); }],
        ['listen bad name', function () { return api.event.listen('a b', function () {}); }],
        ['emit bigint', function () { return api.event.emit('x', 1n); }],
        ['emit cyclic', function () { return api.event.emit('x', cyclic); }],
        ['emit bad name', function () { return api.event.emit('', 1); }],
      ]).then(function (out) {
        var d = Object.getOwnPropertyDescriptor(window, '__VIMEL__');
        out.descriptor = {writable: d.writable, configurable: d.configurable,
                          frozen: Object.isFrozen(d.value) && Object.isFrozen(d.value.event)};
        window.__VIMEL__ = null;
        out.stillThere = window.__VIMEL__ === api;
        report('result', out);
      });""")
    descriptor = result.pop("descriptor")
    assert descriptor == {"writable": False, "configurable": False, "frozen": True}
    assert result.pop("stillThere") is True
    for label, outcome in result.items():
        assert "rejected" in outcome, (label, outcome)
        assert outcome["type"] == "string" and outcome["isError"] is False, (label, outcome)
        assert outcome["rejected"], label


def test_listen_emit_and_unlisten(launcher, web):
    _, result = run(launcher, web, """
      (async function () {
        var api = window.__VIMEL__;
        var first = [], second = [];
        var stop = await api.event.listen('panel/ping', function (e) { first.push(e); });
        await api.event.listen('panel/ping', function (e) { second.push(e.payload);
                                                            throw new Error('ignored'); });
        await api.event.listen('other', function (e) { first.push(e); });
        var payloads = [{n: 1, text: 'سلام', list: [true, null, 2.5]}, 'text', 0, null];
        for (var i = 0; i < payloads.length; i++) await api.event.emit('panel/ping', payloads[i]);
        await api.event.emit('panel/ping');
        // To the listeners of one window only: this one is "main".
        await api.event.emitTo('main', 'other', 'to main');
        await api.event.emitTo('another', 'other', 'to another');
        await new Promise(function (r) { setTimeout(r, 200); });
        var stopped = await stop();
        var again = await stop();
        await api.event.emit('panel/ping', 'after');
        await new Promise(function (r) { setTimeout(r, 200); });
        report('result', {first: first, second: second, stoppedType: typeof stop,
                          stopped: stopped === undefined, again: again === undefined});
      })();""")
    payloads = [{"n": 1, "text": "سلام", "list": [True, None, 2.5]}, "text", 0, None, None]
    assert result["first"] == ([{"event": "panel/ping", "payload": p} for p in payloads] +
                               [{"event": "other", "payload": "to main"}])
    assert result["second"] == payloads + ["after"]
    assert result["stoppedType"] == "function"
    assert result["stopped"] is True and result["again"] is True


def test_native_event_reaches_listeners(launcher, web):
    # The update commands emit "vimel://update-progress" from native code after each piece.
    _, result = run(launcher, web, """
      (async function () {
        var api = window.__VIMEL__;
        var events = [];
        await api.event.listen('vimel://update-progress', function (e) { events.push(e); });
        await api.invoke('vimel_update_begin', {filename: 'progress.deb', total: 6});
        await api.invoke('vimel_update_chunk', {data: 'AAAA'});
        await api.invoke('vimel_update_chunk', {data: 'AAAA'});
        await new Promise(function (r) { setTimeout(r, 300); });
        report('result', events);
      })();""")
    assert result == [
        {"event": "vimel://update-progress",
         "payload": {"received": 3, "total": 6, "percent": 50}},
        {"event": "vimel://update-progress",
         "payload": {"received": 6, "total": 6, "percent": 100}},
    ]


def test_events_reach_frames_and_come_from_frames(launcher, web):
    frame_url = "https://a.vimel.test/frame"
    foreign_url = "https://evil.test/frame"
    frame = page("""
      (async function () {
        var api = window.__VIMEL__;
        var heard = [];
        await api.event.listen('to-frames', function (e) { heard.push(e.payload); });
        await api.event.emit('from-frame', {origin: self.origin});
        window.addEventListener('message', function () { report('frame', heard); });
        parent.postMessage('frame-ready', '*');
      })();""")
    foreign = page("""
      window.__VIMEL__.event.listen('to-frames', function () {}).then(
        function () { report('foreign', 'listening'); },
        function (e) { report('foreign', e); });""")
    script = """
      (async function () {
        var api = window.__VIMEL__;
        var fromFrame = [];
        await api.event.listen('from-frame', function (e) { fromFrame.push(e.payload); });
        window.addEventListener('message', async function (m) {
          if (m.data !== 'frame-ready') return;
          await api.event.emit('to-frames', 1);
          await api.event.emit('to-frames', {two: 2});
          await new Promise(function (r) { setTimeout(r, 300); });
          report('top', fromFrame);
          document.querySelector('iframe').contentWindow.postMessage('done', '*');
        });
        var f = document.createElement('iframe');
        f.src = %s;
        document.body.appendChild(f);
        var g = document.createElement('iframe');
        g.src = %s;
        document.body.appendChild(g);
      })();""" % (json.dumps(frame_url), json.dumps(foreign_url))
    web.serve(PANEL, page(script))
    web.serve(frame_url, frame)
    web.serve(foreign_url, foreign)
    launcher.start()
    assert web.wait_report("top") == [{"origin": "https://a.vimel.test"}]
    assert web.wait_report("frame") == [1, {"two": 2}]
    assert web.wait_report("foreign") == "Command event.listen not allowed by ACL"


def test_admitted_page_keeps_working_when_it_replaces_built_ins(launcher, web):
    _, result = run(launcher, web, """
      (async function () {
        var api = window.__VIMEL__;
        var saved = [window.fetch, JSON.stringify, JSON.parse];
        window.fetch = function () { throw new Error('no fetch'); };
        JSON.parse = function () { return 'forged'; };
        Promise.prototype.then = (function (then) {
          return function (a, b) { return then.call(this, a, b); };
        })(Promise.prototype.then);
        EventTarget.prototype.dispatchEvent = function () { return false; };
        EventTarget.prototype.addEventListener = function () {};
        String.prototype.slice = function () { return 'forged'; };
        String.prototype.indexOf = function () { return -1; };
        Reflect.apply = function () { return 'forged'; };
        window.CustomEvent = function () {};
        Object.defineProperty(Object.prototype, 'toJSON',
                              {value: function () { return 'forged'; }, configurable: true,
                               writable: true});
        var out = {};
        out.version = await api.invoke('app.version');
        var heard = [];
        await api.event.listen('still', function (e) { heard.push(e.payload); });
        delete Object.prototype.toJSON;
        await api.event.emit('still', [1]);
        await new Promise(function (r) { setTimeout(r, 200); });
        out.heard = heard;
        window.fetch = saved[0];
        JSON.stringify = saved[1];
        JSON.parse = saved[2];
        report('result', out);
      })();""")
    assert result == {"version": "1.0.0", "heard": [[1]]}


# Calls whose payload is large enough (64 Ki characters and more) to travel through the call
# scheme, next to the same calls with small arguments, which go through the message handler.
LARGE_CALLS_JS = SETTLE_JS + """
  var api;
  var PAD = 'x'.repeat(70000);
  function padded(args) { return Object.assign({pad: PAD}, args); }
  var NAMES = ['a/b?c#d%2e', '.', '..', 'x\\ud800', '\\u00e9\\ud83d\\ude00', '', 'app.version\\u0000',
               'app.version '];
  var CASES = [
    ['version', 'app.version', {}],
    ['unicode args', 'app.version', {text: '\\u00e9\\ud83d\\ude00\\ud800'}],
    ['decoder error', 'tts_speak', {text: 5}],
    ['command error', 'vimel_update_install', {}],
    ['refused', 'window.close', {}],
    ['not found', 'tray.new', {}],
    ['listen', 'event.listen', {event: 'large', handler: 99}],
  ];
  for (var i = 0; i < NAMES.length; i++) CASES.push(['name ' + i, NAMES[i], {}]);
  async function largeCalls() {
    api = window.__VIMEL__;
    var small = [], large = [];
    for (let i = 0; i < CASES.length; i++) {
      const c = CASES[i];
      small.push([c[0], function () { return api.invoke(c[1], c[2]); }]);
      large.push([c[0], function () { return api.invoke(c[1], padded(c[2])); }]);
    }
    small.push(['bytes', function () { return api.invoke('tts_speak', new Uint8Array(4)); }]);
    large.push(['bytes', function () { return api.invoke('tts_speak', new Uint8Array(100000)); }]);
    var out = {small: await settle(small), large: await settle(large)};
    // A large event payload, and installer pieces of the panel's size.
    var heard = [];
    await api.event.listen('large', function (e) { heard.push(e.payload.length); });
    await api.event.emit('large', PAD + PAD);
    var piece = btoa(String.fromCharCode.apply(null, new Uint8Array(49152).map(
        function (_, i) { return i * 7; }))).repeat(16);
    out.path = await api.invoke('vimel_update_begin', {filename: 'large.deb',
                                                       total: 2 * piece.length / 4 * 3});
    out.received = [await api.invoke('vimel_update_chunk', {data: piece}),
                    await api.invoke('vimel_update_chunk', {data: piece})];
    await new Promise(function (r) { setTimeout(r, 200); });
    out.heard = heard;
    return out;
  }
"""


def check_large_calls(result):
    assert result["small"] == result["large"]
    large = result["large"]
    assert large["version"] == {"value": "1.0.0"}
    assert large["unicode args"] == {"value": "1.0.0"}
    assert large["decoder error"]["rejected"].startswith("invalid args `text` for command `tts_speak`")
    assert large["command error"]["rejected"] == "no download in progress"
    assert large["refused"]["rejected"] == "Command window.close not allowed by ACL"
    assert large["not found"]["rejected"] == "command tray.new not found"
    assert large["listen"] == {"value": 99}
    names = ["a/b?c#d%2e", ".", "..", "x\ufffd", "\u00e9\U0001F600", "", "app.version\u0000",
             "app.version "]
    for i, name in enumerate(names):
        assert large[f"name {i}"]["rejected"] == f"Command {name} not allowed by ACL"
    assert "bytes" in large["bytes"]["rejected"] and "`text`" in large["bytes"]["rejected"]
    assert result["heard"] == [140000]
    assert result["path"].endswith("/vimel-update/large.deb")
    assert result["received"] == [786432, 2 * 786432]


def test_large_calls_answer_as_small_ones(launcher, web):
    program, result = run(launcher, web, LARGE_CALLS_JS + """
      largeCalls().then(function (out) { report('result', out); });""")
    check_large_calls(result)
    written = (program.tmp_dir / "vimel-update" / "large.deb").read_bytes()
    assert written == bytes((i * 7) % 256 for i in range(49152)) * 32


def test_large_calls_from_the_local_page_and_under_a_content_security_policy(launcher, web):
    # The panel's own policy on connections does not stop the page API's transport.
    policy = "default-src 'self' 'unsafe-inline'; connect-src 'self' https://harness.test"
    web.serve(PANEL, page(LARGE_CALLS_JS + """
      (async function () {
        var out = await largeCalls();
        try { await fetch('vimel-ipc://localhost/app.version', {method: 'POST', body: '{}'});
              out.pageFetch = 'answered'; }
        catch (e) { out.pageFetch = e.name; }
        report('result', out);
      })();"""), headers={"Content-Security-Policy": policy})
    launcher.start()
    result = web.wait_report("result")
    assert result.pop("pageFetch") == "TypeError"
    check_large_calls(result)

    launcher.stop_all()
    web.reset()
    script = (harness.REPORT_JS + LARGE_CALLS_JS + """
      document.addEventListener('DOMContentLoaded', function () {
        largeCalls().then(function (out) { out.origin = self.origin; report('local', out); },
                          function (e) { report('local', {failed: String(e)}); });
      });""")
    launcher.start(panel_url="local", init_script=script)
    result = web.wait_report("local")
    assert "failed" not in result, result
    assert result.pop("origin") == "vimel://localhost"
    check_large_calls(result)


# Calls whose arguments are one large string under one key go as that string itself; the
# arguments that are not quite that take the JSON text. Each case is sent as it is ("k") and
# as the JSON text's own reading of it with a second key, which always takes the JSON text
# ("j"); the text reaches the recording speech client, so what native code decoded is seen.
ONE_STRING_JS = SETTLE_JS + """
  var api = window.__VIMEL__;
  var PAD = ' '.repeat(70000);
  function big(tag, content) { return tag + ':' + content + PAD; }
  function cases(tag) {
    var getter = {};
    Object.defineProperty(getter, 'text', {get: function () { return big(tag, 'getter'); },
                                           enumerable: true});
    var hidden = {text: big(tag, 'hidden')};
    Object.defineProperty(hidden, 'other', {value: 1, enumerable: false});
    var inherited = Object.create({lang: 'xx'});
    inherited.text = big(tag, 'other prototype');
    var bare = Object.create(null);
    bare.text = big(tag, 'no prototype');
    return [
      ['plain', {text: big(tag, 'plain')}],
      ['no prototype', bare],
      ['lone surrogates', {text: big(tag, 'x\\ud800y\\udfffz\\udc00\\ud800')}],
      ['pair', {text: big(tag, '\\ud83d\\ude00')}],
      ['non-ascii', {text: big(tag, '\\u00e9\\u06cc\\u2028\\u200f')}],
      ['escapes', {text: big(tag, 'q"b\\\\\\\\n\\n\\t\\r\\u0001\\u001f\\u007f')}],
      ['nul', {text: big(tag, 'a\\u0000b')}],
      ['getter', getter],
      ['hidden property', hidden],
      ['other prototype', inherited],
      ['own toJSON', {text: big(tag, 'own'), toJSON: function () { return {text: big(tag, 'toJSON')}; }}],
      ['two keys', {text: big(tag, 'two keys'), rate: 5}],
      ['not a string', {text: 70000}],
      ['toJSON key', {toJSON: big(tag, 'toJSON key')}],
    ];
  }
  async function run(tag, viaJson) {
    var list = cases(tag).map(function (c) {
      var args = viaJson ? Object.assign(JSON.parse(JSON.stringify(c[1])), {unused: null}) : c[1];
      return [c[0], function () { return api.invoke('tts_speak', args); }];
    });
    list.push(['string toJSON', function () {
      String.prototype.toJSON = function () { return big(tag, 'string toJSON'); };
      try {
        var args = {text: big(tag, 'before string toJSON')};
        if (viaJson) args = Object.assign(JSON.parse(JSON.stringify(args)), {unused: null});
        return api.invoke('tts_speak', args);
      } finally {
        delete String.prototype.toJSON;
      }
    }]);
    return settle(list);
  }
  (async function () {
    var out = {k: await run('k', false), j: await run('j', true)};
    report('result', out);
  })();
"""


def test_one_string_calls_decode_as_their_json_text(launcher, web, build_dir, tmp_path):
    from test_speech_bridge import SpeechClient
    client = SpeechClient(tmp_path / "speech-client", build_dir)
    web.serve(PANEL, page(ONE_STRING_JS))
    launcher.start(env=client.env())
    result = web.wait_report("result")
    assert result["k"] == result["j"]
    assert result["k"]["plain"] == {"value": None}
    assert "`text`" in result["k"]["not a string"]["rejected"]
    assert result["k"]["nul"]["rejected"].endswith("(errno 22)")
    # A speaking run is started, not waited for: the last one is in when its text is.
    client.wait_spoken(("j:before string toJSON" + " " * 400)[:400])
    spoken = [run[-1] for run in client.spoken()]

    def heard(tag, content):
        text = f"{tag}:{content}"
        return [s for s in spoken if s.startswith(text)]

    expected = {
        "plain": "plain", "no prototype": "no prototype",
        "lone surrogates": "x\ufffdy\ufffdz\ufffd\ufffd", "pair": "\U0001F600",
        "non-ascii": "\u00e9\u06cc\u2028\u200f", "escapes": 'q"b\\\\n\n\t\r\x01\x1f\x7f',
        "getter": "getter", "hidden property": "hidden", "other prototype": "other prototype",
        "own toJSON": "toJSON", "two keys": "two keys",
        # The writer asks a string primitive for no toJSON; the check still takes the JSON text.
        "string toJSON": "before string toJSON",
    }
    for label, content in expected.items():
        k, j = heard("k", content), heard("j", content)
        assert len(k) == 1 and len(j) == 1, (label, spoken)
        assert k[0][1:] == j[0][1:], label
        # The first 400 code points are spoken: the text and the padding after it.
        assert k[0] == (f"k:{content}" + " " * 400)[:400], label
    assert not heard("k", "own") and not heard("k", "string toJSON")
