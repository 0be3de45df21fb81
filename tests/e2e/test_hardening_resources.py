"""What a page can make the program hold or open, in the real program: answers of bytes in flight,
menus, files that are not regular files, and resources of a page in the back/forward cache."""

import base64
import json
import os
import pathlib
import re
import struct
import threading
import zlib

import harness

PANEL = harness.PANEL_URL
# Pages the engine may keep in its back/forward cache (the harness's default is no-store).
CACHEABLE = {"Cache-Control": "private, max-age=0"}


def page(script, body=""):
    return ("<!doctype html><meta charset='utf-8'><body>" + body + "<script>" +
            harness.REPORT_JS + "</script><script>" + HELPERS_JS + script + "</script></body>")


HELPERS_JS = """
var api = window.__VIMEL__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: String(e)}; }
}
"""


def peak_kib(pid):
    status = pathlib.Path("/proc/%d/status" % pid).read_text()
    return int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1))


def grey_png(width, height):
    """A PNG of width×height grey pixels, all zero: small to send, large once decoded."""
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    packer = zlib.compressobj(9)
    row = bytes(width + 1)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
            chunk(b"IEND", b""))


# ---- Answers of bytes in flight ---------------------------------------------------------------

BUDGET_ERROR = ("too many answers of bytes in flight: a page's answers hold at most 512 MiB "
                "until they are read")


def test_answers_of_bytes_in_flight_are_bounded(launcher, web):
    # One picture of 128 MiB of pixels, then twelve image.rgba calls at once by each carrier:
    # large calls (the call scheme) and small ones (the message handler, whose bytes are
    # fetched afterwards). Each answer either arrives whole or is refused for the page's
    # budget; the program never holds much more than that budget of answers, and once they are
    # read the budget is free again.
    web.serve("https://panel.vimel.test/images/big.png", grey_png(8192, 4096),
              content_type="application/octet-stream")
    web.serve(PANEL, page("""
      (async function () {
        var bytes = await (await fetch('/images/big.png')).arrayBuffer();
        var made = await api.invoke('image.from_bytes', bytes);
        await report('ready', made);
        await new Promise(function (r) { setTimeout(r, 1500); });
        async function burst(pad) {
          var calls = [];
          for (var i = 0; i < 12; i++) {
            var args = {rid: made.rid};
            if (pad) args.pad = 'x'.repeat(70000);
            calls.push(outcome(api.invoke('image.rgba', args).then(function (buffer) {
              return buffer.byteLength;  // the buffer itself is dropped at once
            })));
          }
          return await Promise.all(calls);
        }
        var scheme = await burst(true);
        var handler = await burst(false);
        // The engine lets go of an answer it has read a moment after the page has it: a later
        // call is answered once it has.
        var later = null;
        for (var i = 0; i < 50 && !(later && later.ok); i++) {
          later = await outcome(api.invoke('image.rgba', {rid: made.rid}).then(function (b) {
            return b.byteLength; }));
          if (!later.ok) await new Promise(function (r) { setTimeout(r, 200); });
        }
        report('result', {scheme: scheme, handler: handler, later: later});
      })();"""))
    program = launcher.start()
    made = web.wait_report("ready", timeout=60)
    assert (made["width"], made["height"]) == (8192, 4096)
    before = peak_kib(program.pid)
    result = web.wait_report("result", timeout=240)
    grown_mib = (peak_kib(program.pid) - before) // 1024
    # The budget, what the engine may still hold of answers it has read (its messages to the
    # page), and room for its buffers: well under one copy of each answer (1.5 GiB here).
    assert grown_mib < 1280, "the program grew by %d MiB" % grown_mib
    whole = {"ok": 8192 * 4096 * 4}
    for carrier in ("scheme", "handler"):
        answers = result[carrier]
        assert all(a == whole or a == {"err": BUDGET_ERROR} for a in answers), (carrier, answers)
    # The first burst meets an empty budget; after both, it is free again.
    assert whole in result["scheme"], result["scheme"]
    assert result["later"] == whole
    assert program.running()


# ---- Menus --------------------------------------------------------------------------------------

TEXT_TOO_LONG = "menu item \"a\" at position 0: `text` is too long (at most 4096 bytes of UTF-8)"
ID_TOO_LONG = "menu item at position 0: `id` is too long (at most 1024 bytes of UTF-8)"
MENUS_FULL = "menu memory limit reached: a page's menus hold at most 16 MiB"


def test_menus_are_bounded(launcher, web):
    web.serve(PANEL, page("""
      (async function () {
        var out = {};
        // One item with a text of 32 Mi characters.
        out.hugeText = await outcome(api.invoke('menu.new',
            {items: [{id: 'a', text: 'x'.repeat(32 << 20)}]}));
        out.hugeId = await outcome(api.invoke('menu.new',
            {items: [{id: 'i'.repeat(2000), text: 't'}]}));
        out.longestText = await outcome(api.invoke('menu.new',
            {items: [{id: 'a', text: '\\u0627'.repeat(2048)}]}));
        var small = await api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]});
        out.setHuge = await outcome(api.invoke('menu.set_text',
            {rid: small, id: 'a', text: 'y'.repeat(5000)}));
        out.afterSet = await outcome(api.invoke('menu.get', {rid: small, id: 'a'}));
        // Menus of 1024 items of 4000 characters each: over 4 MiB a menu. A page's menus
        // together are bounded; the fourth does not fit.
        var full = [];
        for (var m = 0; m < 6; m++) {
          var items = [];
          for (var i = 0; i < 1024; i++)
            items.push({id: 'm' + m + 'i' + i, text: String.fromCharCode(97 + m).repeat(4000)});
          full.push(await outcome(api.invoke('menu.new', {items: items})));
        }
        out.full = full;
        // Growing a menu past the bound is refused as well; closing one makes room again.
        out.append = await outcome(api.invoke('menu.append',
            {rid: full[0].ok, items: Array.from({length: 1024}, function (_, i) {
              return {id: 'more' + i, text: 'z'.repeat(4000)}; })}));
        out.close = await outcome(api.invoke('resources.close', {rid: full[1].ok}));
        out.again = await outcome(api.invoke('menu.new', {items: Array.from({length: 1024},
            function (_, i) { return {id: 'b' + i, text: 'B'.repeat(4000)}; })}));
        report('menus', out);
      })();"""))
    launcher.start()
    out = web.wait_report("menus", timeout=120)
    assert out["hugeText"] == {"err": TEXT_TOO_LONG}
    assert out["hugeId"] == {"err": ID_TOO_LONG}
    assert "ok" in out["longestText"]  # 2048 Arabic letters: 4096 bytes
    assert out["setHuge"] == {"err": "invalid args `text` for command `menu.set_text`: too long "
                                     "(at most 4096 bytes of UTF-8)"}
    assert out["afterSet"]["ok"]["text"] == "A"
    assert ["ok" in made for made in out["full"]] == [True, True, True, False, False, False], \
        out["full"]
    assert out["full"][3] == {"err": MENUS_FULL}
    assert out["append"] == {"err": MENUS_FULL}
    assert out["close"] == {"ok": None}
    assert "ok" in out["again"]


ACCELERATORS = {
    "<Control>q": True,
    "<Primary><Shift>F5": True,
    "F1": True,
    "<Ctrl>comma": True,
    "<Bogus>q": False,
    "<Control>": False,
    "not a key": False,
    "": False,
}


def test_menu_accelerators_are_checked(launcher, web):
    web.serve(PANEL, page("""
      (async function () {
        var out = {};
        for (var accelerator of %s) {
          out[accelerator] = await outcome(api.invoke('menu.new',
              {items: [{id: 'k', text: 'K', accelerator: accelerator}]}));
          if (out[accelerator].ok) out[accelerator] = 'ok';
        }
        var made = await api.invoke('menu.new', {items: [{id: 'k', text: 'K'}]});
        out.append = await outcome(api.invoke('menu.append',
            {rid: made, items: [{id: 'l', text: 'L', accelerator: '<Shift'}]}));
        report('accelerators', out);
      })();""" % json.dumps(list(ACCELERATORS))))
    launcher.start()
    out = web.wait_report("accelerators", timeout=60)
    for accelerator, valid in ACCELERATORS.items():
        if valid:
            assert out[accelerator] == "ok", (accelerator, out[accelerator])
        else:
            assert out[accelerator] == {
                "err": "menu item \"k\" at position 0: `accelerator` %s is not an accelerator "
                       "(such as \"<Control>q\" or \"F5\")" % json.dumps(accelerator)}, accelerator
    assert out["append"] == {
        "err": "menu item \"l\" at position 0: `accelerator` \"<Shift\" is not an accelerator "
               "(such as \"<Control>q\" or \"F5\")"}


# ---- Files that are not regular files are never opened ----------------------------------------

def test_a_file_that_is_not_regular_is_never_opened(launcher, web, tmp_path):
    # A FIFO stands in for a device: whoever opens it for reading lets the writer below go on,
    # so a writer still waiting afterwards shows that nothing opened it.
    fifo = tmp_path / "port"
    os.mkfifo(fifo)
    opened = threading.Event()

    def writer():
        try:
            fd = os.open(fifo, os.O_WRONLY)  # waits for a reader
        except OSError:
            return
        opened.set()
        os.close(fd)

    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    web.serve(PANEL, page("""
      (async function () {
        report('result', {
          fifo: await outcome(api.invoke('image.from_path', {path: %s})),
          folder: await outcome(api.invoke('image.from_path', {path: %s})),
          device: await outcome(api.invoke('image.from_path', {path: '/dev/null'})),
        });
      })();""" % (json.dumps(str(fifo)), json.dumps(str(tmp_path)))))
    launcher.start()
    result = web.wait_report("result", timeout=60)
    assert result == {"fifo": {"err": str(fifo) + " is not a regular file"},
                      "folder": {"err": str(tmp_path) + " is not a regular file"},
                      "device": {"err": "/dev/null is not a regular file"}}
    # A reader opened it if the writer got through; give it time to get there.
    got_through = opened.wait(5)
    if not got_through:
        # Let the writer go with a reader of our own.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        thread.join(10)
        os.close(reader)
    assert not got_through, "the program opened the FIFO"


# ---- Resources of a page in the back/forward cache ------------------------------------------

def test_a_page_restored_from_the_cache_keeps_its_resources(launcher, web):
    other = "https://panel.vimel.test/app/other"
    web.serve(PANEL, page("""
      (async function () {
        var png = Uint8Array.from(atob('%s'), function (c) { return c.charCodeAt(0); });
        var image = await api.invoke('image.from_bytes', png);
        var menu = await api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]});
        window.addEventListener('pageshow', async function (e) {
          if (!e.persisted) return;
          report('restored', {
            size: await outcome(api.invoke('image.size', {rid: image.rid})),
            menu: await outcome(api.invoke('menu.get', {rid: menu, id: 'a'})),
          });
        });
        sessionStorage.setItem('rids', JSON.stringify([image.rid, menu]));
        await report('made', true);
        location.href = %s;
      })();""" % (base64.b64encode(grey_png(3, 2)).decode(), json.dumps(other))),
              headers=CACHEABLE)
    web.serve(other, page("""
      (async function () {
        // Another document: the panel's resources are not its own.
        var rids = JSON.parse(sessionStorage.getItem('rids'));
        report('other', {
          size: await outcome(api.invoke('image.size', {rid: rids[0]})),
          menu: await outcome(api.invoke('menu.get', {rid: rids[1], id: 'a'})),
          rids: rids,
        });
        await new Promise(function (r) { setTimeout(r, 300); });
        history.back();
      })();"""), headers=CACHEABLE)
    launcher.start()
    web.wait_report("made", timeout=60)
    other_report = web.wait_report("other", timeout=60)
    image_rid, menu_rid = other_report["rids"]
    assert other_report["size"] == {"err": "resource %d not found" % image_rid}
    assert other_report["menu"] == {"err": "resource %d not found" % menu_rid}
    restored = web.wait_report("restored", timeout=60)
    assert restored["size"] == {"ok": {"width": 3, "height": 2}}
    assert restored["menu"] == {"ok": {"kind": "normal", "id": "a", "text": "A", "enabled": True,
                                       "accelerator": None}}
