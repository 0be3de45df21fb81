"""Frames and the window, in the real program: a call by the call scheme is its own frame's."""

import base64
import json
import os
import struct
import zlib

from desktop_helpers import page

PANEL_PATH = "https://panel.vimel.test/app/volunteer"
ADMITTED_FRAME_URL = "https://a.vimel.test/frame"


# ---- A call by the call scheme belongs to its own frame -----------------------------------------

def png(width, height):
    """An RGBA PNG of noise, stored without compression (so that its size is what it holds)."""
    raw = b"".join(b"\0" + os.urandom(4 * width) for _ in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


HELPERS_JS = """
var api = window.__VIMEL__;
async function outcome(promise) {
  try { return {ok: await promise}; } catch (e) { return {err: String(e)}; }
}
function decoded(base64) {
  return Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
}
// A 1×1 image, and one large enough that its call goes by the call scheme.
var PNG = decoded('%s');
var LARGE_PNG = decoded('%s');
""" % (base64.b64encode(png(1, 1)).decode(), base64.b64encode(png(160, 160)).decode()) + """
async function byHand(command, body) {
  try {
    var response = await fetch('vimel-ipc://localhost/' + command, {method: 'POST', body: body});
    var type = String(response.headers.get('Content-Type'));
    if (type.indexOf('application/octet-stream') === 0)
      return {bytes: (await response.arrayBuffer()).byteLength};
    return {text: await response.text()};
  } catch (e) {
    return {failed: String(e)};
  }
}
"""

TOP_JS = HELPERS_JS + """
(async function () {
  var image = await api.invoke('image.from_bytes', PNG);
  var menu = await api.invoke('menu.new', {items: [{id: 'a', text: 'A'}]});
  window.addEventListener('message', async function (m) {
    if (m.data === 'ready') {
      m.source.postMessage({image: image.rid, menu: menu}, '*');
      return;
    }
    if (!m.data || !m.data.done) return;
    report('top', {
      menu: await outcome(api.invoke('menu.items', {rid: menu})),
      frameImage: await outcome(api.invoke('image.size', {rid: m.data.own})),
      frameImageLarge: await outcome(api.invoke('image.size',
                                                {rid: m.data.own, pad: 'x'.repeat(70000)})),
    });
  });
  var f = document.createElement('iframe');
  f.src = %s;
  document.body.appendChild(f);
})();""" % json.dumps(ADMITTED_FRAME_URL)

FRAME_JS = HELPERS_JS + """
window.addEventListener('message', async function (m) {
  var rids = m.data, out = {};
  // Through its own relay: the top document's resources are not this frame's.
  out.relayPixels = await outcome(api.invoke('image.rgba', {rid: rids.image}));
  // By hand, to the call scheme: neither.
  out.handPixels = await byHand('image.rgba', JSON.stringify({rid: rids.image}));
  out.handClose = await byHand('resources.close', JSON.stringify({rid: rids.menu}));
  out.handKeyed = await byHand('menu.items?key=rid', String(rids.menu));
  // Its own image, made by the call scheme (a large call), is its own.
  var own = await outcome(api.invoke('image.from_bytes', LARGE_PNG));
  out.own = own;
  if (own.ok) {
    out.ownSize = await outcome(api.invoke('image.size', {rid: own.ok.rid}));
    out.ownSizeLarge = await outcome(api.invoke('image.size',
                                                {rid: own.ok.rid, pad: 'x'.repeat(70000)}));
  }
  report('frame', out);
  parent.postMessage({done: true, own: own.ok ? own.ok.rid : 0}, '*');
});
parent.postMessage('ready', '*');
"""


def test_a_call_by_the_call_scheme_is_its_own_frames(launcher, web):
    web.serve(PANEL_PATH, page("", TOP_JS))
    web.serve(ADMITTED_FRAME_URL, page("", FRAME_JS))
    launcher.start()
    frame = web.wait_report("frame", timeout=60)
    top = web.wait_report("top", timeout=60)
    assert frame["relayPixels"]["err"].startswith("resource ")
    for name in ("handPixels", "handClose", "handKeyed"):
        answer = frame[name]
        assert "bytes" not in answer, (name, answer)
        # Refused outright: a call whose frame cannot be told is answered by nobody's command.
        assert answer.get("text", "0").startswith("0"), (name, answer)
        assert "not found" not in answer.get("text", ""), (name, answer)
    # The top document's menu is still there, with its item.
    assert top["menu"] == {"ok": [{"kind": "normal", "id": "a", "text": "A", "enabled": True,
                                   "accelerator": None}]}
    # The frame's own image is the frame's, by either carrier, and not the top document's.
    assert frame["own"]["ok"]["width"] == 160
    assert frame["ownSize"] == {"ok": {"width": 160, "height": 160}}
    assert frame["ownSizeLarge"] == {"ok": {"width": 160, "height": 160}}
    assert top["frameImage"]["err"].startswith("resource ")
    assert top["frameImageLarge"]["err"].startswith("resource ")
