"""The window's own widgets as a screen reader sees them: a private accessibility bus (AT-SPI)
for one test, and the texts, roles and states of a program's widgets read through it, so that a
test reads what the real widgets show (the find bar's count, a menu's items, an overlay's label)
instead of asking the program.

    bus = AccessibilityBus(tmp_path)            # or the `accessibility` fixture
    program = launcher.start(env=bus.env())
    nodes = bus.widgets(program.pid)            # [Node(role, name, text, states, depth)]

The web content's own tree (the document and everything in it) is left out unless asked for:
it is the page's, and large."""

import json
import os
import pathlib
import subprocess
import time
from dataclasses import dataclass, field

import pytest

from harness.program import bus_config

# Runs in a child interpreter (Debian's, with the AT-SPI bindings): the bindings keep caches and
# a connection per process, which a fresh process per look does not have to reset.
_READER = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

pid = int(sys.argv[1])
with_documents = sys.argv[2] == "1"
DOCUMENTS = {"document web", "document frame"}
out = []

def text_of(node):
    try:
        text = node.get_text_iface()
        if text is not None:
            return text.get_text(0, text.get_character_count())
    except Exception:
        pass
    return ""

def states_of(node):
    names = []
    states = node.get_state_set()
    for state in (Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE, Atspi.StateType.FOCUSED,
                  Atspi.StateType.SENSITIVE, Atspi.StateType.CHECKED, Atspi.StateType.ACTIVE):
        if states.contains(state):
            names.append(state.value_nick)
    return names

def walk(node, depth):
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
    except Exception:
        return
    out.append({"role": role, "name": name, "text": text_of(node), "states": states_of(node),
                "depth": depth})
    if role in DOCUMENTS and not with_documents:
        return
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1)

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    try:
        if app is None or app.get_process_id() != pid:
            continue
    except Exception:
        continue
    walk(app, 0)
json.dump(out, sys.stdout, ensure_ascii=False)
"""

_PYTHON = "/usr/bin/python3"


@dataclass
class Node:
    role: str
    name: str
    text: str
    states: list = field(default_factory=list)
    depth: int = 0

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def label(self):
        """What the widget shows: its text, or its accessible name when it has no text."""
        return self.text or self.name


class AccessibilityBus:
    """A private accessibility bus with its registry, for the programs started with env()."""

    def __init__(self, folder, display):
        self.folder = pathlib.Path(folder) / "a11y"
        self.folder.mkdir(parents=True, exist_ok=True)
        (self.folder / "bus.conf").write_text(
            bus_config("accessibility", f"unix:dir={self.folder}"))
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--config-file", str(self.folder / "bus.conf"), "--nofork",
             "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self._bus.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the accessibility bus did not start")
        self._env = {"PATH": "/usr/bin:/bin", "AT_SPI_BUS_ADDRESS": self.address,
                     "DISPLAY": display.name, "HOME": str(self.folder), "LC_ALL": "C.UTF-8"}
        self._registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=self._env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def env(self):
        """Variables for a program whose widgets the test reads through this bus."""
        return {"AT_SPI_BUS_ADDRESS": self.address, "NO_AT_BRIDGE": None}

    def widgets(self, pid, documents=False):
        """Every accessible object of the program `pid`, in the order of its widget tree."""
        out = subprocess.run([_PYTHON, "-c", _READER, str(pid), "1" if documents else "0"],
                             env=self._env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("reading the widgets failed:\n" + out.stderr)
        return [Node(**node) for node in json.loads(out.stdout or "[]")]

    def wait_for(self, pid, predicate, timeout=30, message="widgets", documents=False):
        """Reads the widgets until `predicate(nodes)` is truthy; returns that value."""
        deadline = time.monotonic() + timeout
        while True:
            nodes = self.widgets(pid, documents)
            value = predicate(nodes)
            if value:
                return value
            if time.monotonic() > deadline:
                shown = "\n".join(f"{'  ' * n.depth}{n.role} {n.name!r} {n.text!r} {n.states}"
                                  for n in nodes)
                raise TimeoutError(f"timed out after {timeout} s waiting for {message}; "
                                   f"widgets:\n{shown}")
            time.sleep(0.2)

    def close(self):
        for proc in (self._registry, self._bus):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def showing_labels(nodes, role=None):
    """The labels of the widgets that are on the screen, optionally of one role."""
    return [n.label for n in nodes if n.showing and (role is None or n.role == role)]


@pytest.fixture
def accessibility(display, tmp_path):
    """A private accessibility bus for this test (import it into the test file)."""
    bus = AccessibilityBus(tmp_path, display)
    yield bus
    bus.close()
