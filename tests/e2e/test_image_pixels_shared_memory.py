"""Answers of bytes through the shell's web-process extension (shell/src/webext/): the pixels of
image.rgba handed to the page's world through shared memory instead of the call scheme, held
to the call scheme's answer of the same call and to ImageMagick's pixels, for a small image and
one of more than 1 MiB of pixels; the same program without the extension beside it answers the
same through the call scheme; and a frame that may not call image.* finds neither the
extension's function nor a way to the pixels."""

import base64
import json
import pathlib
import shutil
import subprocess

import pytest

import harness
from test_image_interface import B64_JS

PANEL = harness.PANEL_URL
IMAGES = "https://panel.vimel.test/images/"
EXTENSION = "libshell-page-bytes.so"


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + script + "</script></body>")


def convert(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True).stdout


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("shared-memory-images")
    # Alpha that is neither 0 nor 255 shows un-premultiplied pixels; noise makes the large one's
    # file large too (its bytes go raw through the call scheme).
    convert("-size", "37x23", "gradient:#ff000080-#0000ffff", "-alpha", "set", "-depth", "8",
            str(folder / "small.png"))
    convert("-seed", "5", "-size", "700x420", "xc:", "+noise", "Random", "-alpha", "set",
            "-channel", "A", "-evaluate", "set", "60%", "+channel", "-depth", "8",
            str(folder / "large.png"))
    return {"small.png": folder / "small.png", "large.png": folder / "large.png"}


# Each image decoded from its bytes; its pixels read by a small call (the message handler: an
# answer of bytes picked up by the extension when it is there, else fetched from the call
# scheme) and by a large one (the call scheme, answered in its response), both reported as
# base64, with what a page script can see of the extension's function.
PIXELS_JS = """
var api = window.__VIMEL__;
""" + B64_JS + """(async function () {
  var out = {visible: typeof window.__shell_bytes_take__,
             names: Object.getOwnPropertyNames(window).filter(function (n) {
               return n.indexOf('__shell') === 0; })};
  try {
    for (var name of %s) {
      var bytes = await (await fetch('/images/' + name)).arrayBuffer();
      var made = await api.invoke('image.from_bytes', bytes);
      var small = await api.invoke('image.rgba', {rid: made.rid});
      var large = await api.invoke('image.rgba', {rid: made.rid, pad: 'x'.repeat(70000)});
      // Two answers at once (a batch), each its own copy.
      var both = await Promise.all([api.invoke('image.rgba', {rid: made.rid}),
                                    api.invoke('image.rgba', {rid: made.rid})]);
      new Uint8Array(both[0])[0] ^= 0xff;
      out[name] = {width: made.width, height: made.height,
                   isBuffer: small instanceof ArrayBuffer, small: b64(small), large: b64(large),
                   batchSame: b64(both[1]) === b64(small) && b64(both[0]) !== b64(small)};
    }
  } catch (e) {
    out.error = String(e);
  }
  report('result', out);
})();"""


def pixels_in_the_page(launcher, web, images, executable=None):
    for name, path in images.items():
        web.serve(IMAGES + name, path.read_bytes(), content_type="application/octet-stream")
    web.serve(PANEL, page(PIXELS_JS % json.dumps(list(images))))
    program = launcher.start(executable=executable)
    return program, web.wait_report("result", timeout=90)


def assert_pixels(result, images):
    assert "error" not in result, result
    for name, path in images.items():
        entry = result[name]
        reference = convert(str(path), "-depth", "8", "rgba:-")
        width, height = (int(v) for v in convert(str(path), "-format", "%w %h", "info:").split())
        assert (entry["width"], entry["height"]) == (width, height), name
        assert entry["isBuffer"] is True, name
        small = base64.b64decode(entry["small"])
        assert small == base64.b64decode(entry["large"]), name
        assert small == reference, name
        assert entry["batchSame"] is True, name
    assert len(base64.b64decode(result["large.png"]["small"])) > 1 << 20
    # Gone from the page's world before its scripts ran.
    assert result["visible"] == "undefined"
    assert result["names"] == []


def web_process_maps(program):
    """The memory maps of the program's web processes: its children WebKitWebProcess, a name
    that the system cuts to 15 characters."""
    maps = []
    for child in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            status = (child / "status").read_text()
            parent = int(next(line.split()[1] for line in status.splitlines()
                              if line.startswith("PPid:")))
            if parent == program.pid and "WebKitWebProc" in (child / "comm").read_text():
                maps.append((child / "maps").read_text())
        except (OSError, StopIteration, ValueError):
            continue
    return maps


def test_pixels_through_the_extension_equal_the_call_schemes(launcher, web, images, build_dir):
    assert (build_dir / "web-extensions" / EXTENSION).is_file()
    program, result = pixels_in_the_page(launcher, web, images)
    assert_pixels(result, images)
    # The engine loaded the extension into the page's web process.
    assert any(EXTENSION in maps for maps in web_process_maps(program))


def test_without_the_extension_the_call_scheme_answers_the_same(launcher, web, images,
                                                                test_program, tmp_path):
    # A copy of the program with no extension folder beside it (and none installed where it
    # would look): every answer of bytes is fetched from the call scheme.
    alone = tmp_path / "alone" / test_program.name
    alone.parent.mkdir()
    shutil.copy2(test_program, alone)
    program, result = pixels_in_the_page(launcher, web, images, executable=alone)
    assert_pixels(result, images)
    assert not any(EXTENSION in maps for maps in web_process_maps(program))


def test_a_foreign_frame_gets_no_pixels_by_the_new_route(launcher, web, images):
    web.serve(IMAGES + "small.png", images["small.png"].read_bytes(),
              content_type="application/octet-stream")
    foreign_url = "https://evil.test/frame"
    # The foreign frame gets the panel's resource id, and tries the page API and the extension's
    # function; the panel then reads its own pixels, which the foreign frame listens for.
    web.serve(foreign_url, page("""
      var api = window.__VIMEL__;
      var seen = [];
      window.addEventListener('message', async function (e) {
        var out = {visible: typeof window.__shell_bytes_take__, seen: seen};
        try { await api.invoke('image.rgba', {rid: e.data}); out.rgba = 'answered'; }
        catch (err) { out.rgba = String(err); }
        // Events the page API's private element might leak to the document: none.
        report('foreign', out);
      });
      ['k', 'b', 'a'].forEach(function (name) {
        document.addEventListener(name, function () { seen.push(name); }, true);
        window.addEventListener(name, function () { seen.push(name); }, true);
      });
      report('foreign-ready', true);"""))
    web.serve(PANEL, page("""
      var api = window.__VIMEL__;
      (async function () {
        var f = document.createElement('iframe');
        f.src = %s;
        document.body.appendChild(f);
        await new Promise(function (r) { f.onload = r; });
        var made = await api.invoke('image.from_bytes',
                                    await (await fetch('/images/small.png')).arrayBuffer());
        var pixels = await api.invoke('image.rgba', {rid: made.rid});
        f.contentWindow.postMessage(made.rid, '*');
        report('panel', {length: pixels.byteLength});
      })();""" % json.dumps(foreign_url)))
    launcher.start()
    web.wait_report("foreign-ready", timeout=60)
    assert web.wait_report("panel", timeout=60) == {"length": 37 * 23 * 4}
    foreign = web.wait_report("foreign", timeout=60)
    assert foreign["rgba"] == "Command image.rgba not allowed by ACL"
    assert foreign["visible"] == "undefined"
    assert foreign["seen"] == []
