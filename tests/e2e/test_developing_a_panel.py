"""Developing a panel on one's own machine, as docs/developing-a-panel.md tells it: the shipped
program built with a panel on https://localhost:<port>, VIMEL_DEVELOPMENT_CERTIFICATE and the
developer tools (vimel-volunteer-development) shows the page that the documented server serves
with a certificate made by the documented command, and treats it as the panel: page API, speech
bridge, console on standard error; the certificate is trusted for the panel host alone. The same
build without the setting (vimel-volunteer-local-panel) refuses the server's certificate, and
only a development build holds code that trusts a certificate of its own.

The builds, the certificate and the port (one of the build folder's own) come from
src/CMakeLists.txt; the port is in <build>/tests/e2e/development/panel.txt."""

import json
import pathlib
import re
import subprocess
import sys
import urllib.parse

import pytest

import harness

REPO = pathlib.Path(__file__).resolve().parents[2]
DOC = REPO / "docs" / "developing-a-panel.md"
CONSOLE = re.compile(r"^console\.(\w+) (\S+): (.*)$")
REQUEST = re.compile(r'"(GET|POST|HEAD) (\S+) HTTP/[0-9.]+" (\d+)')

PAGE = """<!doctype html><meta charset="utf-8"><title>local panel</title><p>local panel</p>
<script>
const seen = {desktop: window.__VIMEL_DESKTOP__ === true, origin: location.origin};
const api = window.__VIMEL__;
(async () => {
  for (const command of ['app.version', 'tts_available']) {
    try { seen[command] = await api.invoke(command); } catch (e) { seen[command] = 'rejected: ' + e; }
  }
  // The same server and certificate under the panel host and under another name for it.
  for (const [name, url] of [['panel_host', '/app/probe.txt'],
                             ['other_host', 'https://127.0.0.1:PORT/app/other-host.txt']]) {
    try { await fetch(url, {mode: 'no-cors', cache: 'no-store'}); seen[name] = 'answered'; }
    catch (e) { seen[name] = 'failed'; }
  }
  postMessage({type: 'vimel.tts.speak', text: 'spoken by the local panel', lang: 'en', rate: 1}, '*');
  console.log('local panel ' + JSON.stringify(seen));
})();
</script>"""

RECORDING_SPD_SAY = """#!/bin/sh
printf '%s\\n' "$*" >> "$VIMEL_FAKE_SPEECH_LOG"
"""


def documented_server_script():
    blocks = [b for b in re.findall(r"```python\n(.*?)```", DOC.read_text(), re.S)
              if "dev-panel-server.py" in b]
    assert len(blocks) == 1, "docs/developing-a-panel.md: one server block expected"
    return blocks[0]


class PanelServer:
    """The documented server, serving PAGE at /app/volunteer with the build's certificate."""

    def __init__(self, build_dir, directory):
        development = build_dir / "tests" / "e2e" / "development"
        self.url = (development / "panel.txt").read_text().strip()
        self.port = urllib.parse.urlsplit(self.url).port
        www = directory / "www"
        (www / "app" / "volunteer").mkdir(parents=True)
        (www / "app" / "volunteer" / "index.html").write_text(PAGE.replace("PORT", str(self.port)))
        (www / "app" / "probe.txt").write_text("probe")
        (www / "app" / "other-host.txt").write_text("other host")
        script = directory / "dev-panel-server.py"
        script.write_text(documented_server_script())
        self.log = directory / "server.log"
        with open(self.log, "wb") as err:
            self.proc = subprocess.Popen(
                [sys.executable, str(script), str(self.port), str(development / "localhost.pem"),
                 str(development / "localhost.key"), str(www)],
                stdout=subprocess.PIPE, stderr=err, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("serving "):
            self.proc.wait()
            pytest.fail(f"the documented server did not start on port {self.port} (this build "
                        f"folder's port; another program may hold it):\n{self.log.read_text()}")

    def requests(self):
        return [(m.group(1), m.group(2), int(m.group(3)))
                for m in REQUEST.finditer(self.log.read_text(errors="replace"))]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def panel_server(build_dir, tmp_path):
    server = PanelServer(build_dir, tmp_path)
    yield server
    server.close()


@pytest.fixture
def speech_client(tmp_path):
    folder = tmp_path / "bin"
    folder.mkdir()
    (folder / "spd-say").write_text(RECORDING_SPD_SAY)
    (folder / "spd-say").chmod(0o755)
    log = tmp_path / "speech.log"
    return {"PATH": f"{folder}:/usr/bin:/bin", "VIMEL_FAKE_SPEECH_LOG": str(log)}, log


def console_lines(program):
    return [m.groups() for line in program.stderr().splitlines() if (m := CONSOLE.match(line))]


def test_the_development_build_shows_the_local_panel_as_the_panel(launcher, display, build_dir,
                                                                   panel_server, speech_client):
    env, speech_log = speech_client
    program = launcher.start(executable=build_dir / "vimel-volunteer-development",
                             test_settings=False, env=env)
    program.wait_window()

    def reported():
        for level, origin, text in console_lines(program):
            if text.startswith("local panel "):
                return level, origin, json.loads(text[len("local panel "):])
        return None
    level, origin, seen = harness.wait_for(reported, 30, message="the local panel's console line")
    panel_origin = f"https://localhost:{panel_server.port}"
    # The console of the page reaches standard error: the developer tools are on.
    assert (level, origin) == ("log", panel_origin)
    assert seen == {
        "desktop": True,  # the speech bridge ran in the panel
        "origin": panel_origin,
        "app.version": "1.0.0",  # the page API admits the panel's origin
        "tts_available": True,  # a program command too (the recording client is installed)
        "panel_host": "answered",
        "other_host": "failed",  # the certificate is not trusted for another name of the server
    }, seen
    # The speech message went through the bridge to the speech client.
    harness.wait_for(lambda: speech_log.exists() and
                     "spoken by the local panel" in speech_log.read_text(),
                     30, message="the spoken text in the client's log")
    requests = panel_server.requests()
    assert ("GET", "/app/probe.txt", 200) in requests
    assert not [r for r in requests if r[1].startswith("/app/other-host")], requests
    assert not [line for line in program.stderr().splitlines() if "load-failed" in line]
    program.close_window()
    assert program.wait() == 0


def test_without_the_setting_the_certificate_is_refused(launcher, display, build_dir,
                                                        panel_server):
    program = launcher.start(executable=build_dir / "vimel-volunteer-local-panel",
                             test_settings=False)
    program.wait_window()
    refusal = ('warning load-failed kind="certificate" host="localhost" '
               'error="the certificate\'s issuer is not trusted"')
    harness.wait_for(lambda: refusal in program.stderr(), 30,
                     message="the certificate refusal on standard error")
    # Nothing of the page was asked for, so nothing of it ran.
    assert panel_server.requests() == []
    assert not [t for _, _, t in console_lines(program) if t.startswith("local panel ")]
    program.close_window()
    assert program.wait() == 0


@pytest.mark.parametrize("program, development", [
    ("vimel-volunteer-development", True),
    ("vimel-volunteer-local-panel", False),
    ("vimel-volunteer", False),  # this folder's shipped program, default settings
])
def test_only_a_development_build_holds_a_certificate_to_trust(build_dir, program, development):
    binary = (build_dir / program).read_bytes()
    for marker in (b"webkit_web_context_allow_tls_certificate_for_host",
                   b"VIMEL_DEVELOPMENT_CERTIFICATE: ", b"-----BEGIN CERTIFICATE-----"):
        assert (marker in binary) == development, (program, marker)
