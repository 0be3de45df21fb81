"""The built-in interfaces image.* and resources.close in the real program: images decoded from
bytes and from files, their pixels held to ImageMagick's decoding of the same files (WebP too,
through the system's WebP loader that the package recommends), pixels that
reach the page as an ArrayBuffer by either carrier, a decompression bomb refused without a
memory spike, resources gone with their document, and foreign frames refused."""

import base64
import json
import pathlib
import re
import struct
import subprocess
import zlib

import pytest

import harness

PANEL = harness.PANEL_URL
IMAGES = "https://panel.vimel.test/images/"


def page(script):
    return ("<!doctype html><meta charset='utf-8'><body><script>" + harness.REPORT_JS +
            "</script><script>" + script + "</script></body>")


# An ArrayBuffer's bytes as base64, in pieces small enough for one call of fromCharCode.
B64_JS = """function b64(buffer) {
  var bytes = new Uint8Array(buffer), s = '';
  for (var i = 0; i < bytes.length; i += 0x8000)
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}
"""

# In the page: fetch an image, decode it from its bytes, read its pixels back (base64 for the
# report), with every outcome as {ok} or {err}.
HELPERS_JS = """
var api = window.__VIMEL__;
""" + B64_JS + """async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: e}; }
}
async function fetched(name) {
  return await (await fetch('/images/' + name)).arrayBuffer();
}
async function pixels(made, extra) {
  var args = Object.assign({rid: made.rid}, extra || {});
  var buffer = await api.invoke('image.rgba', args);
  return {isBuffer: buffer instanceof ArrayBuffer, data: b64(buffer),
          size: await api.invoke('image.size', {rid: made.rid})};
}
"""


def convert(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True).stdout


def reference_rgba(path):
    """ImageMagick's RGBA bytes of the first frame, rows top to bottom."""
    return convert(str(path) + "[0]", "-depth", "8", "rgba:-")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("images")
    made = {}
    # Alpha that is neither 0 nor 255 shows whether the pixels come back un-premultiplied.
    # Eight bits a sample: from sixteen, two decoders may round apart.
    convert("-size", "37x23", "gradient:#ff000080-#0000ffff", "-alpha", "set", "-depth", "8",
            str(folder / "alpha.png"))
    made["alpha.png"] = folder / "alpha.png"
    convert("-size", "40x30", "plasma:fractal", "-seed", "7", str(folder / "plasma.bmp"))
    made["plasma.bmp"] = folder / "plasma.bmp"
    # Two frames: the first is red, the second blue.
    convert("-size", "9x7", "xc:red", "-size", "9x7", "xc:blue", "-loop", "0",
            str(folder / "two.gif"))
    made["two.gif"] = folder / "two.gif"
    convert("-size", "16x16", "xc:#10a0f0", str(folder / "icon.ico"))
    made["icon.ico"] = folder / "icon.ico"
    convert("-size", "48x32", "gradient:yellow-green", "-quality", "95", str(folder / "photo.jpg"))
    made["photo.jpg"] = folder / "photo.jpg"
    # Large enough (noise compresses badly) that its bytes go through the call scheme.
    convert("-seed", "3", "-size", "256x256", "xc:", "+noise", "Random", "-alpha", "set",
            "-depth", "8", str(folder / "noise.png"))
    made["noise.png"] = folder / "noise.png"
    return made


def webp_loader_installed():
    """Whether gdk-pixbuf has a WebP loader (Debian's webp-pixbuf-loader) in its loader cache."""
    cache = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_cache_file", "gdk-pixbuf-2.0"],
                           capture_output=True, text=True, check=True).stdout.strip()
    return re.search(r'^"webp" ', pathlib.Path(cache).read_text(), re.M) is not None


@pytest.fixture(scope="module")
def webp_images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("webp")
    made = {}
    # Lossless with alpha (and the colour of every pixel kept as it is), lossy, and animated.
    convert("-size", "37x23", "gradient:#ff000080-#0000ffff", "-alpha", "set", "-depth", "8",
            "-define", "webp:lossless=true", "-define", "webp:exact=true",
            str(folder / "alpha.webp"))
    made["alpha.webp"] = folder / "alpha.webp"
    convert("-size", "48x32", "gradient:yellow-green", "-quality", "80",
            str(folder / "photo.webp"))
    made["photo.webp"] = folder / "photo.webp"
    convert("-size", "9x7", "xc:red", "-size", "9x7", "xc:blue", "-loop", "0",
            "-define", "webp:lossless=true", str(folder / "two.webp"))
    made["two.webp"] = folder / "two.webp"
    return made


def serve_images(web, images):
    for name, path in images.items():
        web.serve(IMAGES + name, path.read_bytes(), content_type="application/octet-stream")


def decode_each(launcher, web, images):
    """Every image decoded in the page from its bytes (ArrayBuffer and typed array) and from its
    file, with the pixels read back."""
    serve_images(web, images)
    names = list(images)
    paths = {name: str(path) for name, path in images.items()}
    web.serve(PANEL, page(HELPERS_JS + """
      (async function () {
        var out = {};
        for (var name of %s) {
          var bytes = await fetched(name);
          var made = await outcome(api.invoke('image.from_bytes', bytes));
          out[name] = {made: made};
          if (made.ok) out[name].pixels = await pixels(made.ok);
          var typed = await outcome(api.invoke('image.from_bytes', new Uint8Array(bytes)));
          out[name].typed = typed.ok ? [typed.ok.width, typed.ok.height] : typed;
          var file = await outcome(api.invoke('image.from_path', {path: %s[name]}));
          out[name].file = file;
          if (file.ok) out[name].filePixels = (await pixels(file.ok)).data;
        }
        report('result', out);
      })();""" % (json.dumps(names), json.dumps(paths))))
    launcher.start()
    return web.wait_report("result", timeout=60)


def assert_decoded_as_the_reference(result, images, lossy):
    """Each image's size and pixels as ImageMagick decodes its first frame; the lossy ones
    within a little of it, since two decoders may round differently."""
    rids = set()
    for name, path in images.items():
        entry = result[name]
        assert "ok" in entry["made"], (name, entry)
        made = entry["made"]["ok"]
        width, height = (int(v) for v in convert(str(path) + "[0]", "-format", "%w %h",
                                                  "info:").split())
        assert (made["width"], made["height"]) == (width, height), name
        assert entry["typed"] == [width, height], name
        assert entry["pixels"]["isBuffer"] is True
        assert entry["pixels"]["size"] == {"width": width, "height": height}
        ours = base64.b64decode(entry["pixels"]["data"])
        theirs = reference_rgba(path)
        assert len(ours) == width * height * 4 == len(theirs), name
        if name in lossy:
            assert max(abs(a - b) for a, b in zip(ours, theirs)) <= 3, name
        else:
            assert ours == theirs, name
        assert "ok" in entry["file"], (name, entry["file"])
        assert base64.b64decode(entry["filePixels"]) == ours, name
        rids.update({made["rid"], entry["file"]["ok"]["rid"]})
    assert len(rids) == 2 * len(images)  # every resource has an id of its own


def test_decodes_from_bytes_and_files_as_an_independent_decoder_does(launcher, web, images):
    result = decode_each(launcher, web, images)
    assert_decoded_as_the_reference(result, images, lossy={"photo.jpg"})
    # The GIF's first frame.
    first = base64.b64decode(result["two.gif"]["pixels"]["data"])
    assert first[:4] == bytes([255, 0, 0, 255])


def test_webp_decodes_through_the_installed_loader(launcher, web, webp_images):
    # scripts/deps.sh test installs the loader, as the package recommends it.
    assert webp_loader_installed(), "no WebP loader for gdk-pixbuf (webp-pixbuf-loader)"
    result = decode_each(launcher, web, webp_images)
    assert_decoded_as_the_reference(result, webp_images, lossy={"photo.webp"})
    # The animation's first frame.
    first = base64.b64decode(result["two.webp"]["pixels"]["data"])
    assert first[:4] == bytes([255, 0, 0, 255])


def test_pixels_arrive_as_an_arraybuffer_of_the_page_by_either_carrier(launcher, web, images):
    serve_images(web, images)
    web.serve(PANEL, page(HELPERS_JS + """
      (async function () {
        var made = await api.invoke('image.from_bytes', await fetched('alpha.png'));
        // Through the message handler, and through the call scheme (a large call).
        var small = await api.invoke('image.rgba', {rid: made.rid});
        var large = await api.invoke('image.rgba', {rid: made.rid, pad: 'x'.repeat(70000)});
        // The page's own copy: changing it changes nothing for the next answer.
        var first = new Uint8Array(small);
        var kept = first[0];
        first[0] = kept ^ 0xff;
        var again = new Uint8Array(await api.invoke('image.rgba', {rid: made.rid}));
        var missing = await outcome(api.invoke('image.rgba', {rid: made.rid + 1000}));
        var missingLarge = await outcome(api.invoke('image.rgba',
                                                     {rid: made.rid + 1000, pad: 'x'.repeat(70000)}));
        report('result', {
          smallIsBuffer: small instanceof ArrayBuffer,
          largeIsBuffer: large instanceof ArrayBuffer,
          same: b64(small.slice(1)) === b64(large.slice(1)) && again[0] === kept,
          length: large.byteLength,
          missing: missing, missingLarge: missingLarge,
          expected: 'resource ' + (made.rid + 1000) + ' not found',
        });
      })();"""))
    launcher.start()
    result = web.wait_report("result", timeout=60)
    assert result["smallIsBuffer"] is True and result["largeIsBuffer"] is True
    assert result["same"] is True
    assert result["length"] == 37 * 23 * 4
    assert result["missing"] == {"err": result["expected"]}
    assert result["missingLarge"] == {"err": result["expected"]}


def png_bomb(side):
    """A PNG of side×side grey pixels, all zero: a few hundred KiB that claim side² bytes."""
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    packer = zlib.compressobj(9)
    row = bytes(side + 1)
    data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
            chunk(b"IEND", b""))


def peak_kib(pid):
    status = pathlib.Path("/proc/%d/status" % pid).read_text()
    return int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1))


def test_a_decompression_bomb_is_refused_without_a_memory_spike(launcher, web, tmp_path):
    bomb = png_bomb(20000)  # 400 MB of grey, 1.6 GB as RGBA
    assert len(bomb) < 1 << 20
    web.serve(IMAGES + "bomb.png", bomb, content_type="application/octet-stream")
    (tmp_path / "bomb.png").write_bytes(bomb)
    web.serve(PANEL, page(HELPERS_JS + """
      (async function () {
        var bytes = await fetched('bomb.png');
        await report('ready', true);
        await new Promise(function (r) { window.go = r; setTimeout(r, 1500); });
        var fromBytes = await outcome(api.invoke('image.from_bytes', bytes));
        var fromPath = await outcome(api.invoke('image.from_path', {path: %s}));
        var truncated = await outcome(api.invoke('image.from_bytes', bytes.slice(0, 20)));
        var unknown = await outcome(api.invoke('image.from_bytes', new TextEncoder().encode('GIF')));
        report('result', {fromBytes: fromBytes, fromPath: fromPath, truncated: truncated,
                          unknown: unknown});
      })();""" % json.dumps(str(tmp_path / "bomb.png"))))
    program = launcher.start()
    web.wait_report("ready", timeout=60)
    before = peak_kib(program.pid)
    result = web.wait_report("result", timeout=60)
    after = peak_kib(program.pid)
    too_large = {"err": "image too large: 20000\u00d720000"}
    assert result["fromBytes"] == too_large
    assert result["fromPath"] == too_large
    assert result["truncated"] == {"err": "Premature end-of-file encountered"}
    assert result["unknown"] == {"err": "Unrecognized image file format"}
    assert after - before < 64 * 1024, (before, after)


def test_files_are_regular_files_and_a_final_link_is_not_followed(launcher, web, tmp_path,
                                                                    images):
    real = tmp_path / "real.png"
    real.write_bytes(images["alpha.png"].read_bytes())
    (tmp_path / "link.png").symlink_to(real)
    (tmp_path / "big.png").write_bytes(b"")
    with open(tmp_path / "big.png", "r+b") as big:
        big.truncate((64 << 20) + 1)
    cases = {
        "real": {"path": str(real)},
        "link": {"path": str(tmp_path / "link.png")},
        "folder": {"path": str(tmp_path)},
        "big": {"path": str(tmp_path / "big.png")},
        "missing": {"path": str(tmp_path / "none.png")},
        "no path": {},
    }
    web.serve(PANEL, page(HELPERS_JS + """
      (async function () {
        var cases = %s, out = {};
        for (var label in cases) out[label] = await outcome(api.invoke('image.from_path', cases[label]));
        report('result', out);
      })();""" % json.dumps(cases)))
    launcher.start()
    result = web.wait_report("result", timeout=60)
    assert result["real"]["ok"]["width"] == 37
    assert result["link"] == {"err": str(tmp_path / "link.png") + " is a symbolic link"}
    assert result["folder"] == {"err": str(tmp_path) + " is not a regular file"}
    assert result["big"] == {"err": str(tmp_path / "big.png") + " is larger than 64 MiB"}
    assert result["missing"]["err"].startswith("cannot open " + str(tmp_path / "none.png"))
    assert "missing required key `path`" in result["no path"]["err"]


def test_resources_close_and_go_with_their_document(launcher, web, images):
    serve_images(web, images)
    second = "https://panel.vimel.test/app/second"
    web.serve(PANEL, page(HELPERS_JS + """
      (async function () {
        var image = await api.invoke('image.from_bytes', await fetched('alpha.png'));
        var menu = await api.invoke('menu.new', {items: []});
        var closed = await outcome(api.invoke('resources.close', {rid: menu}));
        var again = await outcome(api.invoke('resources.close', {rid: menu}));
        var after = await outcome(api.invoke('menu.items', {rid: menu}));
        sessionStorage.setItem('rids', JSON.stringify([image.rid, menu]));
        await report('first', {closed: closed, again: again, after: after, menu: menu});
        location.href = %s;
      })();""" % json.dumps(second)))
    web.serve(second, page(HELPERS_JS + """
      (async function () {
        var rids = JSON.parse(sessionStorage.getItem('rids'));
        var out = {size: await outcome(api.invoke('image.size', {rid: rids[0]})),
                   close: await outcome(api.invoke('resources.close', {rid: rids[0]})),
                   rid: rids[0]};
        var fresh = await api.invoke('menu.new', {items: []});
        out.freshIsNew = rids.indexOf(fresh) < 0 && fresh > rids[0] && fresh > rids[1];
        report('second', out);
      })();"""))
    launcher.start()
    first = web.wait_report("first", timeout=60)
    assert first["closed"] == {"ok": None}
    gone = {"err": "resource %d not found" % first["menu"]}
    assert first["again"] == gone and first["after"] == gone
    second_report = web.wait_report("second", timeout=60)
    gone = {"err": "resource %d not found" % second_report["rid"]}
    assert second_report["size"] == gone and second_report["close"] == gone
    assert second_report["freshIsNew"] is True


IMAGE_COMMANDS = ["image.from_bytes", "image.from_path", "image.rgba", "image.size",
                  "resources.close"]


def test_a_foreign_frame_is_refused_every_image_and_resource_command(launcher, web):
    foreign_url = "https://evil.test/frame"
    web.serve(foreign_url, page(HELPERS_JS + """
      (async function () {
        var out = {};
        for (var command of %s)
          out[command] = await outcome(api.invoke(command, command === 'image.from_bytes'
                                                  ? new Uint8Array([137, 80, 78, 71])
                                                  : {rid: 1, path: '/etc/hostname'}));
        report('foreign', out);
      })();""" % json.dumps(IMAGE_COMMANDS)))
    web.serve(PANEL, page("""
      var f = document.createElement('iframe');
      f.src = %s;
      document.body.appendChild(f);""" % json.dumps(foreign_url)))
    launcher.start()
    result = web.wait_report("foreign", timeout=60)
    for command in IMAGE_COMMANDS:
        assert result[command] == {"err": "Command %s not allowed by ACL" % command}, command

