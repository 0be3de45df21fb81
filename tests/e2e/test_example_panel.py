"""The example panel (examples/panel/) in the real program, served on the panel's address: it
finds the desktop, shows the version, speaks through the speech messages (a recording speech
client first on PATH shows what reached it), shows window events, decodes a picture, builds a
menu, saves a file after the user's click and lists it, and streams a signed installer chosen
in its file field to the end of its progress bar, then installs it. Without the page API it
says it is a plain web page and reaches nothing native.

The example itself knows nothing of the tests. A driver added as one more initialisation script
reads what the page shows (the texts of its elements, as a user would read them) and reports
it whenever it changes, and does what a test asks of it: presses a button, puts a file in the
file field, tells where an element is so that the test can click it through the X server."""

import json
import pathlib
import queue
import re
import tempfile

import pytest

import harness
from desktop_helpers import click
from test_speech_bridge import SpeechClient
from test_update import Publisher, marker_script, wait_for_path

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "examples" / "panel"
PANEL_ORIGIN = "https://panel.vimel.test"
SIGNATURES = PANEL_ORIGIN + "/app/desktop/updates/"

# Reads the example's elements by id and reports them as "state" when they change; runs the
# test's commands, fetched one after the other from /__driver/next, reporting "did" after each.
DRIVER_JS = harness.REPORT_JS + r"""
(function () {
  const ids = ['desktop', 'version', 'speech-status', 'window-size', 'events-status', 'events',
               'picture-status', 'menu-status', 'menu-items', 'paths', 'update-status',
               'downloads'];
  function read() {
    const state = {};
    for (const id of ids) {
      const node = document.getElementById(id);
      if (!node) continue;
      state[id] = node.tagName === 'OL' || node.tagName === 'UL'
          ? Array.from(node.children, (child) => child.textContent)
          : node.textContent;
      state[id + '.error'] = node.classList.contains('error');
    }
    const progress = document.getElementById('update-progress');
    if (progress) state.progress = progress.hasAttribute('value') ? progress.value : null;
    const install = document.getElementById('install');
    if (install) state.installEnabled = !install.disabled;
    return state;
  }
  let last = '';
  function watch() {
    const text = JSON.stringify(read());
    if (text !== last) {
      last = text;
      report('state', JSON.parse(text));
    }
    setTimeout(watch, 100);
  }
  async function run(command) {
    const node = command.id ? document.getElementById(command.id) : null;
    switch (command.op) {
      case 'press':
        node.click();
        return null;
      case 'file': {
        const bytes = await (await fetch(command.url)).arrayBuffer();
        const files = new DataTransfer();
        files.items.add(new File([bytes], command.name, {type: 'application/octet-stream'}));
        node.files = files.files;
        node.dispatchEvent(new Event('change'));
        return bytes.byteLength;
      }
      case 'place': {
        node.scrollIntoView({block: 'center'});
        const box = node.getBoundingClientRect();
        return {x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)};
      }
    }
    throw new Error('unknown command ' + command.op);
  }
  async function drive() {
    for (;;) {
      const response = await fetch('/__driver/next', {cache: 'no-store'});
      if (response.status !== 200) continue;
      const command = await response.json();
      try {
        report('did', {ok: true, value: await run(command)});
      } catch (error) {
        report('did', {ok: false, error: String(error)});
      }
    }
  }
  document.addEventListener('DOMContentLoaded', function () {
    watch();
    drive();
  });
})();
"""


class Example:
    """The example served on the panel's address, and the driver's commands."""

    def __init__(self, web):
        self.web = web
        self._commands = queue.Queue()
        self._sent = 0
        web.serve(harness.PANEL_URL, (EXAMPLE / "index.html").read_bytes())
        web.serve(PANEL_ORIGIN + "/app/panel.js", (EXAMPLE / "panel.js").read_bytes(),
                  content_type="text/javascript; charset=utf-8")

        def next_command(request):
            try:
                command = self._commands.get(timeout=20)
            except queue.Empty:
                return harness.Response(b"", 204, "text/plain")
            return harness.Response(json.dumps(command).encode(), 200, "application/json")
        web.serve(PANEL_ORIGIN + "/__driver/next", handler=next_command)

    def do(self, **command):
        self._commands.put(command)
        self._sent += 1
        outcome = self.web.wait_report("did", timeout=60, count=self._sent)
        assert outcome["ok"], (command, outcome)
        return outcome["value"]

    def state(self):
        states = self.web.reports("state")
        return states[-1] if states else {}

    def wait(self, condition, message, timeout=60):
        """The first state the page shows that meets `condition`."""
        def met():
            state = self.state()
            return state if state and condition(state) else None
        try:
            return harness.wait_for(met, timeout, message=message)
        except Exception as error:
            raise AssertionError(f"{error}; the page shows: {self.state()}") from None


def identity():
    """The product name and version the program is built with."""
    text = (REPO / "config" / "identity.hpp").read_text()
    name = re.search(r'\bproduct_name = "([^"]+)"', text)
    version = re.search(r'\bversion = "([^"]+)"', text)
    return name.group(1), version.group(1)


@pytest.fixture
def speech(build_dir, tmp_path):
    return SpeechClient(tmp_path / "speech", build_dir)


def test_the_example_panel_on_the_desktop(launcher, web, display, speech, work_dir, tmp_path):
    example = Example(web)
    publisher = Publisher(pathlib.Path(tempfile.mkdtemp(dir=work_dir)), "example")
    marker = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "started"
    installer_name = "Vimel-volunteer-1.0.1.AppImage"
    # Larger than one of the example's pieces, so that it sends several.
    installer = marker_script(marker, padding=2_500_000)
    web.serve(PANEL_ORIGIN + "/__example/installer", installer,
              content_type="application/octet-stream")
    web.serve(SIGNATURES + installer_name + ".minisig",
              publisher.sign(installer, f"file:{installer_name} version:1.0.1"),
              content_type="text/plain")
    downloads = tmp_path / "Downloads"
    config = tmp_path / "config"
    config.mkdir()
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')

    env = dict(speech.env(), VIMEL_TEST_UPDATE_PUBLIC_KEY=publisher.public_line,
               XDG_CONFIG_HOME=str(config))
    program = launcher.start(env=env, init_script=DRIVER_JS)
    window = program.wait_window()

    # The desktop found, the version shown, speech through the desktop, the events followed.
    name, version = identity()
    state = example.wait(lambda s: "listening to events" in s["events-status"] and
                         "desktop's speech" in s["speech-status"] and
                         s["version"].startswith(name), "the example started")
    assert "in the desktop program" in state["desktop"], state
    assert "__VIMEL_DESKTOP__" in state["desktop"], state
    assert re.fullmatch(re.escape(f"{name} {version}") + r" \(shell \d+\.\d+\.\d+\)",
                        state["version"]), state

    # Speech: the text of the field, spoken by the speech client in Persian at the usual rate.
    example.do(op="press", id="speak")
    spoken = harness.wait_for(lambda: speech.spoken(), 30, message="the example's speech")
    assert spoken == [["-r", "0", "-l", "fa", "--", "سلام، به همیاری خوش آمدید"]], spoken

    # A window event: the window restored from maximised shows its new size, in the list of
    # events (newest first) and as the window's size.
    harness.set_maximized(display.name, window, False)

    def restored(state):
        sizes = [json.loads(line.split(" window://resized ", 1)[1]) for line in state["events"]
                 if " window://resized " in line]
        return (sizes and sizes[0]["width"] < display.width and
                state["window-size"] == f"{sizes[0]['width']} × {sizes[0]['height']}")
    example.wait(restored, "the restored size as a window://resized event")

    # The picture decoded by the program, the menu read back from it and changed.
    state = example.wait(lambda s: "decoded by the desktop" in s["picture-status"] and
                         s["menu-items"], "the picture and the menu")
    assert "PNG 160×90" in state["picture-status"], state
    assert "the desktop's menu" in state["menu-status"], state
    assert state["menu-items"] == ["بارگذاری دوباره · Reload", "—", "☐ بی‌صدا · Mute"], state
    example.do(op="press", id="menu-toggle")
    example.wait(lambda s: s["menu-items"][-1] == "☑ بی‌صدا · Mute", "the check item checked")

    # The download folder, a file saved after the user's click, and the list of downloads.
    state = example.wait(lambda s: str(downloads) in s["paths"], "the download folder")
    place = example.do(op="place", id="save-log")
    click(display, window, place["x"], place["y"])
    saved = downloads / "vimel-example-events.txt"
    harness.wait_for(lambda: saved.exists(), 30, message=str(saved))
    assert " window://resized " in saved.read_text(), saved.read_text()
    state = example.wait(lambda s: s["downloads"], "the download in the list")
    assert [line.split(" ", 1)[1] for line in state["downloads"]] == ["vimel-example-events.txt"]

    # The update: the file chosen in the field goes in pieces; the bar ends full.
    assert example.do(op="file", id="update-file", url="/__example/installer",
                      name=installer_name) == len(installer)
    state = example.wait(lambda s: s["installEnabled"], "the installer received", timeout=120)
    assert state["progress"] == 100, state
    received = program.tmp_dir / "vimel-update" / installer_name
    assert f"{received} ({len(installer)} bytes)" in state["update-status"], state
    assert received.read_bytes() == installer
    example.do(op="press", id="install")
    assert wait_for_path(marker), "the installer did not start"
    assert program.wait(timeout=30) == 0


def test_without_the_page_api_the_example_is_a_plain_page(launcher, web, speech):
    example = Example(web)
    # The page API under another name: the example (and the speech bridge) find none.
    program = launcher.start(env=dict(speech.env(), VIMEL_TEST_PAGE_API_GLOBAL="__ELSEWHERE__"),
                             init_script=DRIVER_JS)
    program.wait_window()
    state = example.wait(lambda s: "plain web page" in s["desktop"], "the plain page")
    for shown in ("version", "events-status", "picture-status", "menu-status", "paths",
                  "update-status"):
        assert "on the desktop only" in state[shown], (shown, state)
    assert "browser's speech" in state["speech-status"], state
    # The page's own speech, if any: the speech client is never started.
    example.do(op="press", id="speak")
    assert speech.runs() == [], speech.runs()
    assert speech.probes() == 0
