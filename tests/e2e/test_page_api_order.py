"""The order and the carriers of what the page API hands a page, in the real program: the events
a call emits reach the page before the call's answer (events are gathered per main-loop turn and
sent before the answer), on both carriers of a call; the calls that a page makes in one task,
which travel as one message, are each answered as if they had gone alone, a refused one among
them included; and large byte arguments, which go raw, arrive as their base64 twin does."""

import json

import harness


def page(script):
    return ("<!doctype html><meta charset='utf-8'><script>" + harness.REPORT_JS + "</script>"
            "<script>(async function () { var api = window.__VIMEL__; try {" + script +
            "} catch (e) { report('result', {failed: String(e)}); } })();</script>")


def run(launcher, web, script):
    web.serve(harness.PANEL_URL, page(script))
    launcher.start()
    result = web.wait_report("result", timeout=60)
    assert "failed" not in result, result
    return result


def test_events_emitted_before_an_answer_arrive_before_it(launcher, web):
    # Each call's answer is checked against the events its listener has seen at that moment:
    # a progress event of each installer piece (the message handler carries the small piece, the
    # call scheme the one of 96 Ki characters), the page's own emits, alone and three in one
    # task, and native events while a frame of another turn's events is still on its way.
    small = json.dumps("QUJD")
    large = json.dumps("QUJD" * (96 * 1024 // 4))
    result = run(launcher, web, """
      var progress = [], own = [];
      await api.event.listen('vimel://update-progress', function (e) { progress.push(e.payload); });
      await api.event.listen('order-test', function (e) { own.push(e.payload); });
      await api.invoke('vimel_update_begin', {filename: 'order.deb'});
      var seen = {};
      var received = await api.invoke('vimel_update_chunk', {data: %s});
      seen.small = {received: received, progress: progress.slice()};
      received = await api.invoke('vimel_update_chunk', {data: %s});
      seen.large = {received: received, progress: progress.slice()};
      await api.event.emit('order-test', 1);
      seen.emit = own.slice();
      await Promise.all([api.event.emit('order-test', 2), api.event.emit('order-test', 3),
                         api.event.emit('order-test', 4)]);
      seen.batch = own.slice();
      report('result', seen);""" % (small, large))
    first = result["small"]
    assert first["received"] == 3
    assert [p["received"] for p in first["progress"]] == [3]
    second = result["large"]
    assert second["received"] == 3 + 96 * 1024 // 4 * 3
    assert [p["received"] for p in second["progress"]] == [3, second["received"]]
    assert result["emit"] == [1]
    assert result["batch"] == [1, 2, 3, 4]


def test_calls_of_one_task_are_answered_each_as_alone(launcher, web):
    # Calls made together go as one message; each is answered in its own place: results,
    # the access policy's refusal, a decoder's error, an unknown command, an answer of bytes,
    # and 2,500 calls at once (more than one message carries) all answered, in order.
    result = run(launcher, web, """
      function outcome(promise) {
        return promise.then(function (value) { return {value: value}; },
                            function (error) { return {error: error}; });
      }
      var mixed = await Promise.all([
        outcome(api.invoke('app.version')),
        outcome(api.invoke('window.close')),
        outcome(api.invoke('app.name', {a: [1, 'é', '\\n']})),
        outcome(api.invoke('tts_speak', {text: 5})),
        outcome(api.invoke('tray.new')),
        outcome(api.invoke('path.join', {paths: ['a', 'b']})),
      ]);
      var many = [];
      for (var i = 0; i < 2500; i++) many.push(api.invoke('path.join', {paths: ['p', String(i)]}));
      many = await Promise.all(many);
      var wrong = [];
      for (var j = 0; j < many.length; j++) if (many[j] !== 'p/' + j) wrong.push([j, many[j]]);
      report('result', {mixed: mixed, wrong: wrong, count: many.length});""")
    mixed = result["mixed"]
    assert mixed[0] == {"value": "1.0.0"}
    assert mixed[1] == {"error": "Command window.close not allowed by ACL"}
    assert mixed[2] == {"value": "Vimel-volunteer"}
    assert mixed[3]["error"].startswith("invalid args `text` for command `tts_speak`")
    assert mixed[4] == {"error": "command tray.new not found"}
    assert mixed[5] == {"value": "a/b"}
    assert result["count"] == 2500
    assert result["wrong"] == []


def test_calls_of_many_tasks_beyond_the_messages_in_flight_keep_their_order(launcher, web):
    # Each call is the first of its task (a microtask apart), so each goes at once as its own
    # message, until eight are on their way; the others wait for their turn. All are answered,
    # and the native side gets them in the order they were made, as the page's own events show.
    result = run(launcher, web, """
      var seen = [];
      await api.event.listen('order-test', function (e) { seen.push(e.payload); });
      var emits = [], joins = [];
      for (var i = 0; i < 40; i++) {
        emits.push(api.event.emit('order-test', i));
        joins.push(api.invoke('path.join', {paths: ['p', String(i)]}));
        await Promise.resolve();
      }
      await Promise.all(emits);
      var joined = await Promise.all(joins);
      await new Promise(function (r) { setTimeout(r, 100); });
      report('result', {seen: seen, joined: joined});""")
    assert result["seen"] == list(range(40))
    assert result["joined"] == ["p/" + str(i) for i in range(40)]


def test_raw_bytes_arrive_as_their_base64_twin(launcher, web):
    # A PNG small enough to go as base64 through the message handler, and the same PNG with zero
    # bytes after its end, large enough to go raw as the body of a call-scheme POST: as an
    # ArrayBuffer, a typed array over all of one, and a view into the middle of a larger one
    # (the decoder reads what comes before the end of the image only). Every one decodes to the
    # twin's pixels.
    result = run(launcher, web, """
      var canvas = new OffscreenCanvas(96, 64);
      var context = canvas.getContext('2d');
      var noise = context.createImageData(96, 64);
      for (var i = 0; i < noise.data.length; i++) noise.data[i] = (i * 7919 + (i >> 3) * 104729) & 255;
      context.putImageData(noise, 0, 0);
      var png = new Uint8Array(await (await canvas.convertToBlob({type: 'image/png'})).arrayBuffer());
      var padded = new Uint8Array(200 * 1024);
      padded.set(png);
      var larger = new Uint8Array(300 * 1024);
      larger.set(png, 1000);
      var forms = {
        base64: png,
        buffer: padded.buffer,
        array: padded,
        view: larger.subarray(1000, 1000 + 200 * 1024),
      };
      var out = {png: png.length};
      var twin = null;
      for (var name of Object.keys(forms)) {
        var made = await api.invoke('image.from_bytes', forms[name]);
        var pixels = new Uint8Array(await api.invoke('image.rgba', {rid: made.rid}));
        await api.invoke('resources.close', {rid: made.rid});
        if (twin === null) twin = pixels;
        var same = pixels.length === twin.length;
        for (var j = 0; same && j < pixels.length; j++) same = pixels[j] === twin[j];
        out[name] = {width: made.width, height: made.height, length: pixels.length, same: same};
      }
      report('result', out);""")
    # The twin goes as base64, the others raw (the page API's bound is 48 Ki bytes).
    assert result["png"] < 48 * 1024, result
    for name in ("base64", "buffer", "array", "view"):
        assert result[name] == {"width": 96, "height": 64, "length": 96 * 64 * 4, "same": True}, \
            (name, result[name])


def test_bodies_posted_by_hand_are_refused_unread(launcher, web):
    # The engine's body reader cannot read a body of blobs (it would take the program down), so
    # the call scheme knows its caller from the request's head and reads no body of a request
    # that no relay sent: a page posting blobs, a form with a file, bytes or text by hand is
    # refused, and its own calls still work afterwards.
    result = run(launcher, web, """
      var url = 'vimel-ipc://localhost/app.version?len=3';
      var form = new FormData();
      form.append('f', new Blob(['abc']), 'f.bin');
      var bodies = {blob: new Blob(['abc']), form: form, bytes: new Uint8Array([1, 2, 3]),
                    text: 'abc', token: 'abc'};
      var out = {};
      for (var name of Object.keys(bodies)) {
        var headers = name === 'token' ? {'Content-Language': '0'.repeat(36)} : {};
        try {
          var response = await fetch(url, {method: 'POST', body: bodies[name], headers: headers});
          out[name] = await response.text();
        } catch (e) {
          out[name] = 'failed: ' + e;
        }
      }
      out.after = await api.invoke('app.version');
      report('result', out);""")
    for name in ("blob", "form", "bytes", "text", "token"):
        assert result[name] in ("0call refused: the calling frame cannot be told",
                                "failed: TypeError: Load failed"), (name, result[name])
    assert result["after"] == "1.0.0"
