"""What a page can make the program hold or open, in the real program: files that are not regular
files."""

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
