"""The speech bridge in the real program and the real web engine (test build, panel domain
vimel.test). Panel test pages post the speech protocol's messages and observe pongs; a recording
speech client first on the program's PATH shows what reached native code, and a recording `which`
(handing over to the real one) counts the availability probes."""

import http.server
import json
import os
import pathlib
import shutil
import ssl
import threading
import time

import pytest

import harness

PAGES = pathlib.Path(__file__).resolve().parent / "speech_pages"
REPO = pathlib.Path(__file__).resolve().parents[2]
PANEL = "https://panel.vimel.test/app/volunteer"
PANEL_ORIGIN = "https://panel.vimel.test"


# ---- the recording speech client ---------------------------------------------------------------

def parse_runs(log: bytes):
    """Records of the recording client (tests/unit/program/speech_fake_client.cpp): one per run, with
    length-prefixed arguments."""
    runs = []
    at = 0

    def line():
        nonlocal at
        end = log.find(b"\n", at)
        end = len(log) if end < 0 else end
        text = log[at:end]
        at = end + 1
        return text

    while at < len(log):
        head = line()
        if not head.startswith(b"R"):
            break
        line()  # descriptors
        line()  # streams
        count = int(line()[1:])
        arguments = []
        for _ in range(count):
            colon = log.index(b":", at)
            length = int(log[at:colon])
            arguments.append(log[colon + 1:colon + 1 + length].decode("utf-8", "replace"))
            at = colon + 1 + length + 1
        tail = line()
        if tail.startswith(b"H"):
            tail = line()
        if tail != b"E":
            break
        runs.append(arguments)
    return runs


class SpeechClient:
    """A folder first on the program's PATH with the recording `spd-say` and a `which` that counts
    its runs before handing over to the system's `which` (or failing, while `fail_probe` is set).
    """

    def __init__(self, directory: pathlib.Path, build_dir: pathlib.Path):
        self.dir = directory
        self.dir.mkdir(parents=True)
        fake = build_dir / "tests" / "unit" / "program" / "speech_fake_client"
        if not fake.exists():
            pytest.fail(f"{fake} is missing: build the speech tests first")
        shutil.copy(fake, self.dir / "spd-say")
        self.log = self.dir / "client.log"
        self.which_log = self.dir / "which.log"
        self.fail_flag = self.dir / "which-fails"
        real_which = shutil.which("which", path="/usr/bin:/bin")
        (self.dir / "which").write_text(
            "#!/bin/sh\n"
            f"echo probe >> '{self.which_log}'\n"
            f"[ -e '{self.fail_flag}' ] && exit 1\n"
            f"exec '{real_which}' \"$@\"\n")
        os.chmod(self.dir / "which", 0o755)

    def env(self):
        return {"PATH": f"{self.dir}:/usr/bin:/bin", "VIMEL_FAKE_SPEECH_LOG": str(self.log)}

    def fail_probe(self, failing: bool):
        if failing:
            self.fail_flag.write_text("")
        elif self.fail_flag.exists():
            self.fail_flag.unlink()

    def runs(self):
        return parse_runs(self.log.read_bytes()) if self.log.exists() else []

    def spoken(self):
        """Argument lists of the speaking runs, in the order they were recorded."""
        return [r for r in self.runs() if r != ["-C"]]

    def cancels(self):
        return sum(1 for r in self.runs() if r == ["-C"])

    def probes(self):
        return len(self.which_log.read_text().split()) if self.which_log.exists() else 0

    def alive(self):
        """Process groups of the recording client's processes that are still running (zombies
        count as ended); a hanging cancel run and its helper share one group."""
        client = str(self.dir / "spd-say")
        groups = set()
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.readlink(entry / "exe") != client:
                    continue
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] != "Z":
                groups.add(int(fields[2]))
        return sorted(groups)

    def wait_spoken(self, text, timeout=20):
        """Waits until a speaking run of `text` is recorded, then a little longer so that calls
        made before it have landed too."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(r and r[-1] == text for r in self.spoken()):
                time.sleep(0.3)
                return self.spoken()
            time.sleep(0.02)
        raise TimeoutError(f"{text!r} was never spoken; runs: {self.runs()}")


class LoopbackServer:
    """https on 127.0.0.1 and a free port, with the harness's certificate (which names
    127.0.0.1). The web engine may reach loopback names itself, past the harness's proxy; an
    https page cannot hold plain http frames, so these frames are https too."""

    def __init__(self, certificates):
        self.pages = {}
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?")[0]
                body = owner.pages.get(path)
                self.send_response(200 if body is not None else 404)
                body = body if body is not None else b"not found"
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(certificates.cert_file), str(certificates.key_file))
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


@pytest.fixture
def loopback(web):
    server = LoopbackServer(web.certificates)
    yield server
    server.close()


@pytest.fixture
def client(tmp_path, build_dir):
    return SpeechClient(tmp_path / "speech-client", build_dir)


def page(scenario: str) -> str:
    return ("<!doctype html><html><head><meta charset='utf-8'><script>"
            + harness.REPORT_JS + (PAGES / "common.js").read_text()
            + "</script></head><body><script>" + scenario + "</script></body></html>")


def frame_page(name: str, script_file: str) -> str:
    return ("<!doctype html><html><body><script>" + harness.REPORT_JS
            + f"var FRAME_NAME = {json.dumps(name)};\n" + (PAGES / script_file).read_text()
            + "</script></body></html>")


def start(launcher, client, scenario, path="/app/volunteer", env_extra=None, **kwargs):
    launcher.web.serve(f"https://panel.vimel.test{path}", page(scenario))
    return launcher.start(panel_url=f"https://panel.vimel.test{path}?standalone=1",
                          env={**client.env(), **(env_extra or {})}, **kwargs)


def speak_args(text, lang="fa", rate="0"):
    args = ["-r", rate]
    if lang is not None:
        args += ["-l", lang]
    return args + ["--", text]


# ---- tests ------------------------------------------------------------------------------------

def test_speak_messages_reach_the_client_normalised(launcher, web, client):
    long_text = " " * 10 + "a" * 395 + "b" * 10
    program = start(launcher, client, r"""
      run(async function () {
        report('markers', markers());
        post({type: 'vimel.tts.ping'});
        report('pong', await waitFor(function () { return pongs.length > 0; }, 15000) ? pongs : null);
        post({type: 'vimel.tts.speak', text: 'default language'});
        post({type: 'vimel.tts.speak', text: 'empty language', lang: '', rate: 2});
        post({type: 'vimel.tts.speak', text: 'english', lang: 'en_US', rate: 0.5});
        post({type: 'vimel.tts.speak', text: 'string rate', rate: '1.5'});
        post({type: 'vimel.tts.speak', text: 'zero rate', rate: 0});
        post({type: 'vimel.tts.speak', text: 'negative rate', rate: -1});
        post({type: 'vimel.tts.speak', text: 'rate above two', rate: 2.5});
        post({type: 'vimel.tts.speak', text: 'nan rate', rate: NaN});
        post({type: 'vimel.tts.speak', text: '-starts with a dash', lang: 'de'});
        post({type: 'vimel.tts.speak', text: """ + json.dumps(long_text) + r"""});
        post({type: 'vimel.tts.speak', text: 'c'.repeat(450)});
        post({type: 'vimel.tts.speak', text: ' \t\n '});
        post({type: 'vimel.tts.speak', text: 42});
        post({type: 'vimel.tts.speak'});
        post({type: 'vimel.tts.other', text: 'other type'});
        post({type: 'vimel.tts.speakx', text: 'longer type'});
        post({type: 5, text: 'number type'});
        post('vimel.tts.speak');
        post(null);
        post({type: 'vimel.tts.speak', text: 'done'});
      });
    """)
    assert web.wait_report("markers") == {"desktop": True, "installed": True}
    assert web.wait_report("pong") == [{"origin": PANEL_ORIGIN, "fromSelf": True}]
    spoken = client.wait_spoken("done")
    assert web.reports("page-error") == []
    assert sorted(spoken) == sorted([
        speak_args("default language"),
        speak_args("empty language", lang="", rate="100"),
        speak_args("english", lang="en", rate="-50"),
        speak_args("string rate"),
        speak_args("zero rate"),
        speak_args("negative rate"),
        speak_args("rate above two"),
        speak_args("nan rate"),
        speak_args("-starts with a dash", lang="de"),
        # The cut to 400 code units comes before the trim.
        speak_args("a" * 390),
        speak_args("c" * 400),
        speak_args("done"),
    ])
    # Every utterance was preceded by a cancel run; one availability probe for the document, and
    # one probe per tts_speak call.
    assert client.cancels() == len(spoken)
    assert client.probes() == 1 + len(spoken)
    assert program.running()


def test_messages_during_the_first_probe_and_stop_before_it(launcher, web, client):
    start(launcher, client, r"""
      run(async function () {
        // Before any probe: a stop sends nothing.
        post({type: 'vimel.tts.stop'});
        await sleep(300);
        // The speak that starts the probe is answered by it; the next one, while the probe is
        // in flight, is dropped, and so is a ping then.
        post({type: 'vimel.tts.speak', text: 'starts the probe'});
        post({type: 'vimel.tts.speak', text: 'dropped in flight'});
        post({type: 'vimel.tts.ping'});
        await sleep(1500);
        report('pongs-after-in-flight-ping', pongs.length);
        post({type: 'vimel.tts.ping'});
        await waitFor(function () { return pongs.length > 0; }, 15000);
        report('pongs', pongs.length);
        post({type: 'vimel.tts.stop'});
        await sleep(300);
        post({type: 'vimel.tts.speak', text: 'done'});
      });
    """)
    assert web.wait_report("pongs-after-in-flight-ping") == 0
    assert web.wait_report("pongs") == 1
    spoken = client.wait_spoken("done")
    assert spoken == [speak_args("starts the probe"), speak_args("done")]
    # One cancel per utterance and one for the stop after the probe; none for the first stop.
    assert client.cancels() == 3
    assert client.probes() == 1 + 2 + 1
    assert web.reports("page-error") == []


def test_trusted_origins(launcher, web, client, loopback):
    trusted = {
        "deep": "https://deep.a.vimel.test/frame",
        "domain": "https://vimel.test/frame",
        "sub": "https://a.vimel.test/frame",
        "localhost": f"https://localhost:{loopback.port}/localhost-frame",
        "loopback": f"https://127.0.0.1:{loopback.port}/loopback-frame",
    }
    untrusted = {
        "glued": "https://xvimel.test/frame",
        "suffix-elsewhere": "https://vimel.test.other.test/frame",
        "other": "https://other.test/frame",
        "sandboxed": "https://a.vimel.test/sandboxed",
    }
    for name, url in {**trusted, **untrusted}.items():
        web.serve(url, frame_page(name, "frame_speak.js"))
    for name in ("localhost", "loopback"):
        loopback.pages[f"/{name}-frame"] = frame_page(name, "frame_speak.js").encode()
    # The test certificate is trusted for the loopback names too.
    hosts = ",".join([*web.certificates.hosts, "localhost", "127.0.0.1"])
    frames = "\n".join(
        f"frame({json.dumps(url)}{', ' + json.dumps('allow-scripts') if name == 'sandboxed' else ''});"
        for name, url in {**trusted, **untrusted}.items())
    start(launcher, client, r"""
      run(async function () {
        post({type: 'vimel.tts.ping'});
        await waitFor(function () { return pongs.length > 0; }, 15000);
        post({type: 'vimel.tts.speak', text: 'from the panel itself'});
        """ + frames + r"""
        var all = await waitFor(function () { return frameReports.length >= """
          + str(len(trusted) + len(untrusted)) + r"""; }, 15000);
        report('frames', frameReports.slice().sort());
        post({type: 'vimel.tts.speak', text: 'done'});
      });
    """, env_extra={"VIMEL_TEST_CERT_HOSTS": hosts})
    assert web.wait_report("frames") == sorted([*trusted, *untrusted])
    spoken = client.wait_spoken("done")
    texts = sorted(r[-1] for r in spoken)
    assert texts == sorted(["from the panel itself", "done"] + [f"from {n}" for n in trusted])
    assert web.reports("page-error") == []


def test_ping_from_a_frame_is_answered_to_that_frame(launcher, web, client):
    frames = {
        "sub": ("https://a.vimel.test/pinger", None),
        "glued": ("https://xvimel.test/pinger", None),
        "sandboxed": ("https://a.vimel.test/sandboxed-pinger", "allow-scripts"),
    }
    for name, (url, _) in frames.items():
        web.serve(url, frame_page(name, "frame_ping.js"))
    add = "\n".join(f"frame({json.dumps(url)}{', ' + json.dumps(sb) if sb else ''});"
                    for url, sb in frames.values())
    start(launcher, client, r"""
      run(async function () {
        post({type: 'vimel.tts.ping'});
        await waitFor(function () { return pongs.length > 0; }, 15000);
        """ + add + r"""
        await waitFor(function () { return frameReports.length >= 3; }, 15000);
        await sleep(1000);
        report('top-pongs', pongs);
      });
    """)
    answer = web.wait_report("frame-pong-sub")
    assert answer == {"origin": PANEL_ORIGIN, "fromParent": True, "frame": "https://a.vimel.test"}
    # The top document got only the pong to its own ping; the untrusted frames got none.
    assert web.wait_report("top-pongs") == [{"origin": PANEL_ORIGIN, "fromSelf": True}]
    assert web.reports("frame-pong-glued") == []
    assert web.reports("frame-pong-sandboxed") == []
    assert client.probes() == 1


def test_second_injection_installs_no_second_listener(launcher, web, client):
    bridge = (REPO / "src" / "bridge" / "speech_bridge.js").read_text().replace(
        "@PANEL_DOMAIN@", "vimel.test")
    start(launcher, client, r"""
      run(async function () {
        report('markers', markers());
        post({type: 'vimel.tts.ping'});
        await waitFor(function () { return pongs.length > 0; }, 15000);
        await sleep(1000);
        report('pongs', pongs.length);
        post({type: 'vimel.tts.speak', text: 'spoken once'});
        await sleep(500);
        post({type: 'vimel.tts.speak', text: 'done'});
      });
    """, init_script=bridge)
    assert web.wait_report("markers") == {"desktop": True, "installed": True}
    assert web.wait_report("pongs") == 1
    spoken = client.wait_spoken("done")
    assert spoken == [speak_args("spoken once"), speak_args("done")]
    assert client.cancels() == 2
    assert client.probes() == 1 + 2


def test_unavailable_speech_answers_nothing_for_the_document(launcher, web, client):
    client.fail_probe(True)
    start(launcher, client, r"""
      run(async function () {
        post({type: 'vimel.tts.ping'});
        await sleep(1500);
        post({type: 'vimel.tts.speak', text: 'not spoken'});
        post({type: 'vimel.tts.stop'});
        report('first', pongs.length);
        // Speech becomes available: this document keeps its first answer.
        await waitFor(function () { return false; }, 0);
        report('flip', true);
        await sleep(1000);
        post({type: 'vimel.tts.ping'});
        post({type: 'vimel.tts.speak', text: 'still not spoken'});
        await sleep(1500);
        report('second', pongs.length);
      });
    """)
    assert web.wait_report("first") == 0
    web.wait_report("flip")
    client.fail_probe(False)
    assert web.wait_report("second") == 0
    assert client.runs() == []
    assert client.probes() == 1
    assert web.reports("page-error") == []


def test_a_hanging_client_holds_the_window_once_not_per_message(launcher, web, client, tmp_path):
    """With a speech client whose cancel run hangs, ten speak messages used to hold the UI
    thread 10 x 2 s. After the first overrun the client counts as stuck: later calls neither
    wait nor speak, until a background cancel run shows that the client answers again."""
    hangs = tmp_path / "service-hangs"
    hangs.write_text("")
    back = threading.Event()

    def gate(request):
        back.wait(60)
        return harness.Response(b"open", 200, "text/plain")
    web.serve(PANEL_ORIGIN + "/speech-test/service-back", handler=gate)
    program = start(launcher, client, r"""
      run(async function () {
        post({type: 'vimel.tts.ping'});
        await waitFor(function () { return pongs.length > 0; }, 15000);
        for (var i = 0; i < 10; i++) post({type: 'vimel.tts.speak', text: 'burst ' + i});
        // After the bridge has passed the ten messages on: a trivial call queued behind them.
        await sleep(200);
        var before = Date.now();
        var version = await window.__VIMEL__.invoke('app.version');
        report('round-trip', {version: version, ms: Date.now() - before});
        await fetch('/speech-test/service-back');
        post({type: 'vimel.tts.speak', text: 'back again'});
      });
    """, env_extra={"VIMEL_FAKE_SPEECH_HANG_CANCEL": str(hangs)})
    answer = web.wait_report("round-trip", timeout=60)
    assert answer["version"] == "1.0.0"
    # Today's code: about 20 s. The bound is generous; it is not a benchmark.
    assert answer["ms"] < 10_000, answer
    time.sleep(0.3)
    assert client.spoken() == [speak_args("burst 0")]
    # The waited cancel run, then a background run of it, replaced by a fresh one only by a call
    # after the bound (2 s): never more than one alive.
    assert 2 <= client.cancels() <= 2 + answer["ms"] // 2000, client.runs()
    assert len(client.alive()) <= 1

    # The service answers again: once the background run has ended, speech goes the usual way.
    hangs.unlink()
    deadline = time.monotonic() + 10
    while client.alive() and time.monotonic() < deadline:
        time.sleep(0.02)
    assert client.alive() == []
    cancels_before = client.cancels()
    back.set()
    spoken = client.wait_spoken("back again")
    assert spoken == [speak_args("burst 0"), speak_args("back again")]
    assert client.cancels() == cancels_before + 1
    assert web.reports("page-error") == []
    assert program.running()
