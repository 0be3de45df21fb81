"""Shared pieces of the desktop-behaviour tests: a recording desktop opener first on PATH, and
clicks and keys sent through the X server as a user's would be."""

import json
import os
import pathlib
import subprocess
import time

import harness

RECORDER = """#!/usr/bin/python3
import json, sys
with open({log!r}, "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\\n")
"""


class Opener:
    """A recording `xdg-open`: every start appends its argument list to a log."""

    def __init__(self, folder):
        self.bin = pathlib.Path(folder) / "bin"
        self.bin.mkdir(parents=True, exist_ok=True)
        self.log = pathlib.Path(folder) / "xdg-open.log"
        script = self.bin / "xdg-open"
        script.write_text(RECORDER.format(log=str(self.log)))
        script.chmod(0o755)

    def env(self):
        return {"PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}"}

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def wait_calls(self, count=1, timeout=30):
        return harness.wait_for(lambda: len(self.calls()) >= count and self.calls(), timeout,
                                message=f"{count} start(s) of xdg-open")


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True,
                   env={"DISPLAY": display.name, "PATH": "/usr/bin:/bin"})


def click(display, window, x, y, button=1):
    """A real pointer click at (x, y) of the window's content."""
    xdotool(display, "mousemove", "--window", str(window), str(x), str(y))
    time.sleep(0.2)  # let the pointer's enter and motion reach the page first
    xdotool(display, "click", str(button))


def key(display, window, *keys, activate=True):
    if activate:
        xdotool(display, "windowactivate", "--sync", str(window))
    xdotool(display, "key", "--clearmodifiers", *keys)


def page(body, script=""):
    """An HTML page with report() that shows `body` and runs `script`. Every document reports
    "loaded" with its location and a token of its own, so a test can tell that the same document
    is still there (`loadedReport` is the promise of that report)."""
    return ("<!doctype html><meta charset='utf-8'><style>body{margin:0}"
            ".big{position:fixed;display:block;width:300px;height:150px;"
            "background:#ccc}</style><body>" + body + "<script>" + harness.REPORT_JS +
            "var token = Math.random().toString(36).slice(2);"
            "var loadedReport = report('loaded', {href: location.href, token: token});"
            "window.addEventListener('pageshow', function (e) {"
            "  if (e.persisted) report('loaded', {href: location.href, token: token}); });"
            + script + "</script></body>")


def wait_loaded(web, count, href_prefix=None):
    found = web.wait_report("loaded", count=count)
    if href_prefix is not None:
        assert found["href"].startswith(href_prefix), found
    return found
