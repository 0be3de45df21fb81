"""What a page can make the program hold or open, in the real program: menus, and files that are
not regular files."""

import json
import os
import threading

import harness

PANEL = harness.PANEL_URL


def page(script, body=""):
    return ("<!doctype html><meta charset='utf-8'><body>" + body + "<script>" +
            harness.REPORT_JS + "</script><script>" + HELPERS_JS + script + "</script></body>")


HELPERS_JS = """
var api = window.__VIMEL__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: String(e)}; }
}
"""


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
