"""The window recovers by itself: a web process that crashed or was killed is replaced and the
page loaded again (a second end within a minute shows the shell's page with a Reload button);
a failed top-level load shows the shell's page in Persian and English with Retry. Those pages
of the shell's have an opaque origin of their own: the page API refuses them everything."""

import os
import pathlib
import select
import signal
import socket
import subprocess
import threading
import urllib.parse

import pytest

import harness

HERE = pathlib.Path(__file__).resolve().parent

# In every top-level document, the shell's own pages included: what it is, and whether the page
# API answers it.
INIT = harness.REPORT_JS + """
addEventListener('DOMContentLoaded', () => {
  const doc = {href: location.href, origin: self.origin, title: document.title,
               text: document.body ? document.body.innerText : ''};
  const api = window.__VIMEL__;
  if (!api) return report('doc', Object.assign(doc, {api: 'absent'}));
  api.invoke('app.version').then(v => report('doc', Object.assign(doc, {api: 'answered ' + v})),
                                 e => report('doc', Object.assign(doc, {api: String(e)})));
});
"""

PANEL = "<!doctype html><title>panel</title><p>the panel</p>"


def web_processes(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        if int(fields[1]) == pid and name.startswith("WebKitWebProces") and fields[0] != "Z":
            found.append(int(entry))
    return found


def kill_web_processes(program):
    pids = harness.wait_for(lambda: web_processes(program.pid), 30, message="a web process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)


def key(display, *keys):
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True,
                   env={"DISPLAY": display.name})


def shell_page_refuses_the_page_api(doc):
    assert doc["href"] == "about:blank" and doc["origin"] == "null"
    assert doc["api"] in ("absent", "Command app.version not allowed by ACL")


def test_killed_web_process_brings_the_page_back(launcher, web, display):
    web.serve(harness.PANEL_URL, PANEL)
    program = launcher.start(init_script=INIT)
    assert web.wait_report("doc")["title"] == "panel"

    # Killed once: a new process loads the panel again by itself.
    kill_web_processes(program)
    second = web.wait_report("doc", count=2)
    assert second["title"] == "panel" and second["api"] == "answered 1.0.0"

    # Killed again within the minute: the shell's page says so and offers Reload.
    kill_web_processes(program)
    page = web.wait_report("doc", count=3)
    assert "The page stopped working" in page["text"] and "صفحه از کار افتاد" in page["text"]
    assert "Reload" in page["text"]
    shell_page_refuses_the_page_api(page)

    # Its Reload button (reached from the keyboard, as a user would) brings the panel back.
    key(display, "Tab", "Return")
    assert web.wait_report("doc", count=4)["title"] == "panel"
    assert program.running()
    program.close_window()
    assert program.wait() == 0


class GateProxy:
    """A proxy in front of the harness's that drops connections to the hosts in `refused` at
    once, as a network that cannot reach them does."""

    def __init__(self, upstream_url):
        parts = urllib.parse.urlsplit(upstream_url)
        self._upstream = (parts.hostname, parts.port)
        self.refused = set()
        self._server = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self._server.getsockname()[1]}"
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._server.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            self._relay(client)
        except OSError:
            pass  # a peer that hangs up (a page navigating away) is nothing to report

    def _relay(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(65536)
                if not data:
                    return
                head += data
            method, target = head.split(b" ", 2)[:2]
            if method == b"CONNECT":
                host = target.decode().rsplit(":", 1)[0]
            else:
                host = urllib.parse.urlsplit(target.decode()).hostname or ""
            if host in self.refused:
                return
            with socket.create_connection(self._upstream) as upstream:
                upstream.sendall(head)
                sockets = [client, upstream]
                while True:
                    readable, _, _ = select.select(sockets, [], [], 60)
                    if not readable:
                        return
                    for s in readable:
                        data = s.recv(65536)
                        if not data:
                            return
                        (upstream if s is client else client).sendall(data)


def test_failed_load_shows_the_shell_page_with_retry(launcher, web, display):
    web.serve(harness.PANEL_URL, PANEL)
    gate = GateProxy(web.proxy_url)
    gate.refused.add("panel.vimel.test")
    try:
        program = launcher.start(init_script=INIT, env={"VIMEL_TEST_PROXY": gate.url})
        page = web.wait_report("doc")
        # The proxy drops the connection: the page says it was cut, in both languages.
        assert "The connection was cut" in page["text"]
        assert "اتصال قطع شد" in page["text"] and "panel.vimel.test" in page["text"]
        assert "Retry" in page["text"] and "تلاش دوباره" in page["text"]
        shell_page_refuses_the_page_api(page)
        # Reloading the shell's page tries the panel again (and fails again while it is away).
        key(display, "F5")
        again = web.wait_report("doc", count=2)
        assert "The connection was cut" in again["text"]

        # Once the host is reachable, Retry opens the panel.
        gate.refused.clear()
        key(display, "Tab", "Return")
        panel = web.wait_report("doc", count=3)
        assert panel["title"] == "panel" and panel["api"] == "answered 1.0.0"
        program.close_window()
        assert program.wait() == 0
    finally:
        gate.close()





@pytest.fixture
def network(tmp_path):
    """A private system bus with a stand-in network manager, starting offline; yields a function
    that tells it "online" or "offline", and the environment that points the program at it."""
    # A bus like the session bus of each start (harness/program.py), used as the system bus.
    (tmp_path / "bus.conf").write_text(harness.program._BUS_CONFIG)
    bus = subprocess.Popen(["dbus-daemon", "--config-file", str(tmp_path / "bus.conf"),
                            "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    env = {"DBUS_SYSTEM_BUS_ADDRESS": address}
    manager = subprocess.Popen(
        ["/usr/bin/python3", str(HERE / "recovery_tools" / "fake_network_manager.py"),
         "offline"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **env})
    assert manager.stdout.readline().strip() == "ready"

    def set_state(state):
        manager.stdin.write(state + "\n")
        manager.stdin.flush()
        assert manager.stdout.readline().strip() == "announced"

    yield set_state, dict(env, GIO_USE_NETWORK_MONITOR="networkmanager")
    manager.stdin.close()
    manager.wait()
    bus.terminate()
    bus.wait()


def test_offline_page_retries_when_the_network_is_back(launcher, web, network):
    set_state, network_env = network
    web.serve(harness.PANEL_URL, PANEL)
    gate = GateProxy(web.proxy_url)
    gate.refused.add("panel.vimel.test")
    try:
        program = launcher.start(init_script=INIT,
                                 env=dict(network_env, VIMEL_TEST_PROXY=gate.url))
        page = web.wait_report("doc")
        assert "No internet connection" in page["text"]
        assert "اتصال به اینترنت برقرار نیست" in page["text"]
        shell_page_refuses_the_page_api(page)

        # The network comes back: the panel is loaded again with nobody pressing anything.
        gate.refused.clear()
        set_state("online")
        panel = web.wait_report("doc", count=2)
        assert panel["title"] == "panel" and panel["api"] == "answered 1.0.0"
        program.close_window()
        assert program.wait() == 0
    finally:
        gate.close()


def test_certificate_error_is_explained_and_never_passed(launcher, web, display):
    # A host that the test certificate does not name, and that the program does not trust it
    # for: the TLS handshake fails before any request is sent.
    address = "https://untrusted.vimel.test/app/volunteer"
    web.serve(address, PANEL)
    program = launcher.start(init_script=INIT, panel_url=address)
    page = web.wait_report("doc")
    assert "Secure connection failed" in page["text"]
    assert "اتصال امن برقرار نشد" in page["text"] and "untrusted.vimel.test" in page["text"]
    shell_page_refuses_the_page_api(page)
    # Retry tries again and fails the same way: there is no way on to the page.
    key(display, "Tab", "Return")
    assert "Secure connection failed" in web.wait_report("doc", count=2)["text"]
    assert [r for r in web.page_requests() if r.host == "untrusted.vimel.test"] == []
    program.close_window()
    assert program.wait() == 0


def test_unresolvable_panel_host(launcher, web):
    # Without the harness's proxy the engine asks the system's resolver, which knows no name
    # under .test (reserved for tests). The shell's page then reports straight to the harness's
    # proxy, which takes reports sent to it as a plain server too.
    port = urllib.parse.urlsplit(web.proxy_url).port
    init = INIT.replace("https://harness.test/__report/", f"http://127.0.0.1:{port}/__report/")
    program = launcher.start(init_script=init, env={"VIMEL_TEST_PROXY": None})
    page = web.wait_report("doc")
    assert "Server not found" in page["text"] and "panel.vimel.test" in page["text"]
    assert "نشانی پیدا نشد" in page["text"] and "Retry" in page["text"]
    shell_page_refuses_the_page_api(page)
    program.close_window()
    assert program.wait() == 0
