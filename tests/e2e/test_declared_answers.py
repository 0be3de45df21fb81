"""The panel developers' type declarations (sdk/vimel-desktop.d.ts) against the real program:
the panel page calls every declared command with arguments the declarations accept, and every
answer must have the type the declarations give its promise, member for member (no member
missing, none more); the events it hears from native code (the update's progress, the window's
changes) must carry the payloads the declarations give them. What the declarations promise is
read from them with Debian's TypeScript compiler (tests/sdk/shapes.js), so a change of the
program's answers or of the declarations that parts them fails here. And the calls that the
type-check fixture (tests/sdk/uses.ts) holds as refused by the declarations are refused by the
program, each with the text the fixture names."""

import base64
import json
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

import pytest

import harness
from test_speech_bridge import SpeechClient
from test_update import Publisher, marker_script, wait_for_path

REPO = pathlib.Path(__file__).resolve().parents[2]
DECLARATIONS = REPO / "sdk" / "vimel-desktop.d.ts"
SHAPES = REPO / "tests" / "sdk" / "shapes.js"
USES = REPO / "tests" / "sdk" / "uses.ts"
SIGNATURES = "https://panel.vimel.test/app/desktop/updates/"
INSTALLER_NAME = "Vimel-volunteer-1.0.1.AppImage"


def png_2x1() -> bytes:
    """A 2×1 PNG: one red pixel, one half-transparent blue one."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", 2, 1, 8, 6, 0, 0, 0)
    pixels = zlib.compress(bytes([0, 255, 0, 0, 255, 0, 0, 255, 128]))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) +
            chunk(b"IEND", b""))


PNG = png_2x1()


def declared_shapes():
    node = shutil.which("node")
    if node is None:
        pytest.fail("node is missing: run scripts/deps.sh test")
    run = subprocess.run([node, str(SHAPES), str(DECLARATIONS)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def mismatch(value, shape, definitions, where="answer"):
    """Why `value` (parsed JSON, or {"bytes": n} for an ArrayBuffer) is not of the declared
    `shape`, or None."""
    kind = shape["t"]
    if kind == "ref":
        return mismatch(value, definitions[shape["id"]], definitions, where)
    if kind == "union":
        reasons = [mismatch(value, one, definitions, where) for one in shape["of"]]
        return None if None in reasons else f"{where}: {value!r} is none of: " + "; ".join(reasons)
    if kind == "ArrayBuffer":
        ok = isinstance(value, dict) and set(value) == {"bytes"}
        return None if ok else f"{where}: {value!r} is not an ArrayBuffer"
    if isinstance(value, dict) and set(value) == {"bytes"} and kind != "object":
        return f"{where}: an ArrayBuffer, not {kind}"
    simple = {
        "string": lambda v: isinstance(v, str),
        "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "boolean": lambda v: isinstance(v, bool),
        "null": lambda v: v is None,
        "literal": lambda v: v == shape.get("v") and type(v) is type(shape.get("v")),
    }
    if kind in simple:
        return None if simple[kind](value) else f"{where}: {value!r} is not {kind} {shape.get('v', '')}"
    if kind == "array":
        if not isinstance(value, list):
            return f"{where}: {value!r} is not an array"
        for i, element in enumerate(value):
            reason = mismatch(element, shape["of"], definitions, f"{where}[{i}]")
            if reason:
                return reason
        return None
    if kind == "object":
        if not isinstance(value, dict):
            return f"{where}: {value!r} is not an object"
        members = shape["members"]
        extra = set(value) - set(members)
        if extra:
            return f"{where}: members {sorted(extra)} are not declared"
        for name, member in members.items():
            if name not in value:
                if not member["optional"]:
                    return f"{where}: member {name} is missing"
                continue
            reason = mismatch(value[name], member["type"], definitions, f"{where}.{name}")
            if reason:
                return reason
        return None
    raise AssertionError(f"unknown description {shape}")


def test_shapes_are_checked_strictly():
    """The checker itself, on a table of values against descriptions."""
    definitions = [
        {"t": "object", "members": {"x": {"optional": False, "type": {"t": "number"}},
                                    "y": {"optional": True, "type": {"t": "string"}}}},
        {"t": "union", "of": [{"t": "null"}, {"t": "array", "of": {"t": "ref", "id": 1}}]},
    ]
    point = {"t": "ref", "id": 0}
    tree = {"t": "ref", "id": 1}
    cases = [
        (1, {"t": "number"}, True), (True, {"t": "number"}, False), ("1", {"t": "number"}, False),
        (True, {"t": "boolean"}, True), (None, {"t": "null"}, True), (0, {"t": "null"}, False),
        ("dark", {"t": "literal", "v": "dark"}, True), ("Dark", {"t": "literal", "v": "dark"}, False),
        ({"bytes": 8}, {"t": "ArrayBuffer"}, True), ({"bytes": 8}, {"t": "string"}, False),
        ([], {"t": "ArrayBuffer"}, False),
        ({"x": 1}, point, True), ({"x": 1, "y": "a"}, point, True), ({"y": "a"}, point, False),
        ({"x": 1, "z": 2}, point, False), ({"x": "1"}, point, False), ([1], point, False),
        (None, tree, True), ([None, [None, []]], tree, True), ([None, [1]], tree, False),
    ]
    for value, shape, good in cases:
        assert (mismatch(value, shape, definitions) is None) == good, (value, shape)


# Every declared command with arguments the declarations accept, in an order that gives the
# later ones what they need (ids of images and menus). `$name` in a value is taken from the
# context the earlier answers filled.
CALLS_JS = r"""
var calls = [
  ['tts_available', {}],
  ['tts_speak', {text: 'سلام', lang: 'fa-IR', rate: 1}],
  ['tts_stop', null],
  ['vimel_update_begin', {filename: INSTALLER_NAME, total: INSTALLER.length}],
  ['vimel_update_chunk', {data: INSTALLER_BASE64}],
  ['app.name'], ['app.version'], ['app.identifier'], ['app.shell_version'],
  ['event.listen', {event: 'sdk-probe', handler: 4242}],
  ['event.unlisten', {event: 'sdk-probe', eventId: 4242}],
  ['event.emit', {event: 'sdk-probe', payload: {a: [1]}}],
  ['event.emit_to', {target: 'main', event: 'sdk-probe'}],
  ['window.scale_factor'], ['window.inner_position'], ['window.outer_position', {label: 'main'}],
  ['window.inner_size'], ['window.outer_size'], ['window.is_fullscreen'], ['window.is_minimized'],
  ['window.is_maximized'], ['window.is_focused'], ['window.is_decorated'],
  ['window.is_resizable'], ['window.is_visible'], ['window.title'], ['window.theme'],
  ['window.current_monitor'], ['window.primary_monitor'], ['window.available_monitors'],
  ['window.toggle_maximize'],
  ['webview.position'], ['webview.size', {label: 'main'}], ['webview.label'],
  ['path.join', {paths: ['/a', 'b', '../c']}], ['path.resolve', {paths: ['/a', 'b']}],
  ['path.normalize', {path: '/a//b/../c/'}], ['path.dirname', {path: '/a/b'}],
  ['path.basename', {path: '/a/b.html', ext: '.html'}], ['path.extname', {path: 'b.txt'}],
  ['path.is_absolute', {path: 'qux/'}], ['path.resolve_directory', {directory: 'home'}],
  ['image.from_bytes', PNG_BYTES, 'image'],
  ['image.from_path', {path: PNG_PATH}, 'photo'],
  ['image.rgba', {rid: '$image'}], ['image.size', {rid: '$photo'}],
  ['resources.close', {rid: '$photo'}],
  ['menu.new', {items: [
    {id: 'open', text: 'Open', accelerator: '<Control>o'},
    {kind: 'separator'},
    {kind: 'check', id: 'mute', text: 'Mute', checked: true},
    {kind: 'submenu', id: 'more', text: 'More', items: [{id: 'about', text: 'About'}]},
  ]}, 'menu'],
  ['menu.append', {rid: '$menu', items: [{id: 'save', text: 'Save', enabled: false}]}],
  ['menu.prepend', {rid: '$menu', items: [{kind: 'separator'}]}],
  ['menu.insert', {rid: '$menu', position: 1, items: [{id: 'new', text: 'New'}]}],
  ['menu.remove', {rid: '$menu', id: 'new'}],
  ['menu.set_text', {rid: '$menu', id: 'open', text: 'Open…'}],
  ['menu.set_enabled', {rid: '$menu', id: 'open', enabled: false}],
  ['menu.set_checked', {rid: '$menu', id: 'mute', checked: false}],
  ['menu.items', {rid: '$menu'}],
  ['menu.get', {rid: '$menu', id: 'about'}],
  ['resources.close', {rid: '$menu'}],
];
"""

PAGE_JS = r"""
var api = window.__VIMEL__;
var heard = [];
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
function filled(value, context) {
  // An image's answer holds its id; a menu's answer is its id.
  if (typeof value === 'string' && value.charAt(0) === '$') {
    var made = context[value.slice(1)];
    return typeof made === 'number' ? made : made.rid;
  }
  if (value === null || typeof value !== 'object' || ArrayBuffer.isView(value)) return value;
  var out = Array.isArray(value) ? [] : {};
  for (var key in value) out[key] = filled(value[key], context);
  return out;
}
function answerOf(value) {
  return value instanceof ArrayBuffer ? {bytes: value.byteLength} : value;
}
(async function () {
  for (var i = 0; i < NATIVE_EVENTS.length; i++) {
    await api.event.listen(NATIVE_EVENTS[i], function (e) { heard.push([e.event, e.payload]); });
  }
  // The window opens maximised; the toggle below restores it, which gives window://resized.
  for (var w = 0; w < 600 && !(await api.invoke('window.is_maximized')); w++) await sleep(50);
  var context = {};
  var answers = [];
  for (var j = 0; j < calls.length; j++) {
    var call = calls[j];
    try {
      var value = await api.invoke(call[0], filled(call[1], context));
      if (call[2]) context[call[2]] = value;
      answers.push([call[0], {ok: answerOf(value)}]);
    } catch (e) {
      answers.push([call[0], {err: typeof e === 'string' ? e : 'not a string: ' + String(e)}]);
    }
  }
  await report('answers', answers);
  // The toggle's change of size, and the update's progress, have come by now or soon.
  for (var k = 0; k < 600; k++) {
    if (heard.some(function (h) { return h[0] === 'window://resized'; }) &&
        heard.some(function (h) { return h[0] === 'vimel://update-progress'; })) break;
    await sleep(50);
  }
  await report('events', heard);
  try {
    var path = await api.invoke('vimel_update_install');
    await report('install', {ok: path});
  } catch (e) {
    await report('install', {err: String(e)});
  }
})();
"""


def test_every_answer_and_event_has_its_declared_type(launcher, web, build_dir, work_dir,
                                                      tmp_path):
    shapes = declared_shapes()
    answers_declared, events_declared = shapes["answers"], shapes["events"]
    definitions = shapes["definitions"]

    speech = SpeechClient(tmp_path / "speech", build_dir)
    publisher = Publisher(pathlib.Path(tempfile.mkdtemp(dir=work_dir)), "sdk")
    marker = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "started"
    installer = marker_script(marker)
    web.serve(SIGNATURES + INSTALLER_NAME + ".minisig",
              publisher.sign(installer, f"file:{INSTALLER_NAME} version:1.0.1"),
              content_type="text/plain")
    picture = tmp_path / "picture.png"
    picture.write_bytes(PNG)
    constants = (
        f"var INSTALLER_NAME = {json.dumps(INSTALLER_NAME)};\n"
        f"var INSTALLER = {{length: {len(installer)}}};\n"
        f"var INSTALLER_BASE64 = {json.dumps(base64.b64encode(installer).decode())};\n"
        f"var PNG_BYTES = Uint8Array.from(atob({json.dumps(base64.b64encode(PNG).decode())}),"
        " function (c) { return c.charCodeAt(0); });\n"
        f"var PNG_PATH = {json.dumps(str(picture))};\n"
        f"var NATIVE_EVENTS = {json.dumps(sorted(events_declared))};\n")
    web.serve(harness.PANEL_URL,
              "<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
              constants + CALLS_JS + PAGE_JS + "</script></body>")

    program = launcher.start(env=dict(speech.env(),
                                      VIMEL_TEST_UPDATE_PUBLIC_KEY=publisher.public_line))
    answers = web.wait_report("answers", timeout=60)

    # Every declared command was called, and each answered with its declared type.
    called = {name for name, _ in answers}
    assert called | {"vimel_update_install"} == set(answers_declared), \
        "the calls here and the declared commands differ: " + \
        str(sorted(set(answers_declared) ^ (called | {"vimel_update_install"})))
    faults = []
    for name, outcome in answers:
        if "err" in outcome:
            faults.append(f"{name} rejected: {outcome['err']}")
            continue
        reason = mismatch(outcome["ok"], answers_declared[name], definitions, name)
        if reason:
            faults.append(reason)
    assert faults == [], "\n".join(faults)

    # The events heard from native code carry their declared payloads; the update's progress and
    # the toggle's new size among them.
    heard = web.wait_report("events", timeout=30)
    names = {name for name, _ in heard}
    assert {"vimel://update-progress", "window://resized"} <= names, heard
    faults = [mismatch(payload, events_declared[name], definitions, name)
              for name, payload in heard]
    assert [f for f in faults if f] == []

    # The install answers the installer's path, a string, and the program ends.
    install = web.wait_report("install", timeout=60)
    assert "ok" in install, install
    assert mismatch(install["ok"], answers_declared["vimel_update_install"], definitions) is None
    assert install["ok"] == str(program.tmp_dir / "vimel-update" / INSTALLER_NAME)
    assert wait_for_path(marker), "the installer did not start"
    assert program.wait(timeout=30) == 0


def refusals_of_the_fixture():
    """[(expected text, JavaScript expression)] of uses.ts: each `@ts-expect-error refused with
    "<JSON string>"` comment and the `await api....;` line after it."""
    lines = USES.read_text().splitlines()
    found = []
    for i, line in enumerate(lines):
        marker = re.fullmatch(r"\s*// @ts-expect-error refused with (\".*\")\s*", line)
        if not marker:
            continue
        call = re.fullmatch(r"\s*await (api\..*);\s*", lines[i + 1])
        assert call, f"uses.ts:{i + 2}: not an `await api....;` line after a refusal"
        found.append((json.loads(marker.group(1)), call.group(1)))
    return found


REFUSALS_JS = r"""
var api = window.__VIMEL__;
(async function () {
  var menuRid = await api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]});
  var outcomes = [];
  for (var i = 0; i < refusals.length; i++) {
    try {
      outcomes.push({answered: await refusals[i](menuRid)});
    } catch (e) {
      outcomes.push({rejected: typeof e === 'string' ? e : 'not a string: ' + String(e)});
    }
  }
  await report('refusals', outcomes);
})();
"""


def test_what_the_declarations_refuse_the_program_refuses(launcher, web):
    refusals = refusals_of_the_fixture()
    assert refusals, "uses.ts names no refusals"
    calls = ",\n".join(f"async function (menuRid) {{ return {expression}; }}"
                       for _, expression in refusals)
    web.serve(harness.PANEL_URL,
              "<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
              "var refusals = [\n" + calls + "\n];\n" + REFUSALS_JS + "</script></body>")
    launcher.start()
    outcomes = web.wait_report("refusals", timeout=60)
    faults = [f"{expression}: {outcome}, not rejected with {expected!r}"
              for (expected, expression), outcome in zip(refusals, outcomes)
              if outcome != {"rejected": expected}]
    assert faults == [], "\n".join(faults)
