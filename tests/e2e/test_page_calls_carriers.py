"""The carriers of the relay's messages, in the real program: with the shell's web-process
extension beside the program, the relay's messages of one string (calls, batches, its notices)
go to the shell as user messages of the web page; without it (a copy of the program with no
extension folder), through the relay's script message handler. Both answer the same page the
same: single calls, a refused one, a batch with a refused call in it, a command name that JSON
and UTF-8 have to carry with care, calls of the two larger sizes (the message handler's
[head, payload] and the call scheme, which waits for the document's introduction), events from
the top frame and to a frame below it, whose wait for them goes through the message handler.
Neither page world sees the extension's function."""

import shutil

import harness

PANEL = harness.PANEL_URL
FRAME = "https://panel.vimel.test/frame"
ROUTE_NOTE = "page calls go through the web-process extension"

CALLS_JS = """
var api = window.__VIMEL__;
function settled(promise) {
  return promise.then(function (value) { return {value: value}; },
                      function (error) { return {rejected: String(error)}; });
}
var frameSaw = new Promise(function (resolve) {
  window.addEventListener('message', function (e) { resolve(e.data); });
});
(async function () {
  // The extension's function is the relay's: no page script reaches it.
  var out = {visible: typeof window.__shell_call__,
             names: Object.getOwnPropertyNames(window).filter(function (n) {
               return n.indexOf('__shell') === 0; })};
  try {
    out.version = await settled(api.invoke('app.version', {t: 'xxxxxxxx'}));
    out.refused = await settled(api.invoke('window.close'));
    out.oddName = await settled(api.invoke('a\\u0000b\\ud800c'));
    // Made in one task: one message, answered call by call.
    out.batch = await Promise.all([settled(api.invoke('app.name')),
                                   settled(api.invoke('window.close')),
                                   settled(api.invoke('tts_speak', {text: 5})),
                                   settled(api.invoke('app.version', {a: [1, '\\u00e9\\u0436']}))]);
    out.medium = await settled(api.invoke('app.identifier', {pad: 'y'.repeat(30000)}));
    out.large = await settled(api.invoke('app.identifier', {pad: 'z'.repeat(70000)}));
    var seen = [];
    await api.event.listen('carrier-test', function (e) { seen.push(e.payload); });
    await Promise.all([api.event.emit('carrier-test', 1), api.event.emit('carrier-test', 'two')]);
    await api.event.emit('carrier-test', {three: 3});
    out.events = seen;
    var frame = document.createElement('iframe');
    frame.src = '/frame';
    document.body.appendChild(frame);
    out.frame = await frameSaw;
  } catch (e) {
    out.failed = String(e);
  }
  report('result', out);
})();
"""

# The frame listens (its events come as answers of its wait), then emits to itself.
FRAME_JS = """
var api = window.__VIMEL__;
(async function () {
  var visible = typeof window.__shell_call__;
  var got = new Promise(function (resolve) {
    api.event.listen('frame-test', function (e) { resolve(e.payload); });
  });
  await new Promise(function (resolve) { setTimeout(resolve, 50); });
  await api.event.emit('frame-test', {from: 'frame'});
  parent.postMessage({payload: await got, visible: visible}, '*');
})();
"""


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + script + "</script></body>")


def calls_in_the_page(launcher, web, executable=None):
    web.serve(PANEL, page(CALLS_JS))
    web.serve(FRAME, page(FRAME_JS))
    program = launcher.start(executable=executable, env={"G_MESSAGES_DEBUG": "shell-webext"})
    result = web.wait_report("result", timeout=90)
    return program, result


def assert_answers(result):
    assert "failed" not in result, result
    version = result["version"]["value"]
    assert isinstance(version, str) and version
    assert result["refused"] == {"rejected": "Command window.close not allowed by ACL"}
    assert result["oddName"]["rejected"].startswith("Command a")
    name, refused, wrong, version_again = result["batch"]
    assert isinstance(name["value"], str) and name["value"]
    assert refused == {"rejected": "Command window.close not allowed by ACL"}
    assert "text" in wrong["rejected"]
    assert version_again == {"value": version}
    identifier = result["medium"]["value"]
    assert isinstance(identifier, str) and identifier
    assert result["large"] == {"value": identifier}
    assert result["events"] == [1, "two", {"three": 3}]
    assert result["frame"] == {"payload": {"from": "frame"}, "visible": "undefined"}
    assert result["visible"] == "undefined"
    assert result["names"] == []


def test_the_extension_and_the_message_handler_answer_alike(launcher, web, build_dir,
                                                            test_program, tmp_path):
    assert (build_dir / "web-extensions").is_dir()
    program, through_extension = calls_in_the_page(launcher, web)
    assert_answers(through_extension)
    assert ROUTE_NOTE in program.stdout()
    launcher.stop_all()
    web.reset()

    # A copy of the program with no extension folder beside it (and none installed where it
    # would look): every message goes through the message handler.
    alone = tmp_path / "alone" / test_program.name
    alone.parent.mkdir()
    shutil.copy2(test_program, alone)
    program, through_handler = calls_in_the_page(launcher, web, executable=alone)
    assert_answers(through_handler)
    assert ROUTE_NOTE not in program.stdout()
    assert through_handler == through_extension
