"""The window's own widgets as the tests read them, and the locales the tests start it in.

The test build writes every toplevel window (the main window, dialogs, popup menus) with its
widget tree to the file VIMEL_TEST_WIDGET_DUMP names when it gets SIGUSR2 (src/test_widgets.cpp):
for each widget its type, text, visibility, sensitivity, text direction and place on the screen.
"""

import json
import os
import pathlib
import signal
import time

import harness

# The locales a test starts the program in: the user's environment as a desktop session sets it.
# fa_IR.UTF-8 is compiled into the build folder (tests/e2e/CMakeLists.txt) and found through
# LOCPATH; C.UTF-8 is built into the C library.
LOCALES = ("fa", "en")


def locale_env(build_dir, language):
    if language == "fa":
        locales = pathlib.Path(build_dir) / "tests" / "e2e" / "locales"
        if not (locales / "fa_IR.UTF-8" / "LC_CTYPE").exists():
            raise AssertionError(f"{locales}/fa_IR.UTF-8 is missing: build the project first")
        return {"LOCPATH": str(locales), "LANG": "fa_IR.UTF-8", "LC_ALL": "fa_IR.UTF-8",
                "LANGUAGE": None}
    return {"LANG": "C.UTF-8", "LC_ALL": None, "LANGUAGE": None, "LOCPATH": None}


class Widgets:
    """The widget trees of one start of the program."""

    def __init__(self, folder):
        self.path = pathlib.Path(folder) / "widgets.json"
        self._program = None

    def env(self):
        return {"VIMEL_TEST_WIDGET_DUMP": str(self.path)}

    def attach(self, program):
        self._program = program
        return self

    def read(self, timeout=15):
        """Every toplevel window of the program, as it is now."""
        if self.path.exists():
            self.path.unlink()
        os.kill(self._program.pid, signal.SIGUSR2)
        deadline = time.monotonic() + timeout
        while not self.path.exists():
            if time.monotonic() > deadline:
                raise TimeoutError("the program wrote no widget tree; stderr:\n"
                                   + self._program.stderr())
            time.sleep(0.05)
        return json.loads(self.path.read_text())

    def wait(self, predicate, timeout=30, message="widgets"):
        """Reads the trees until predicate(windows) gives something true; returns it."""
        return harness.wait_for(lambda: predicate(self.read()), timeout, message=message)


# The menu items of the toolkit's menus (the engine's context menu is made of model items).
MENU_ITEMS = ("GtkMenuItem", "GtkModelMenuItem", "GtkCheckMenuItem", "GtkRadioMenuItem",
              "GtkImageMenuItem")


def nodes(tree):
    """Every widget of a tree (or of a list of trees), depth first, submenus included."""
    stack = list(reversed(tree)) if isinstance(tree, list) else [tree]
    while stack:
        node = stack.pop()
        yield node
        children = list(node.get("children", []))
        if "submenu" in node:
            children.append(node["submenu"])
        stack.extend(reversed(children))


def find(tree, type=None, text=None, shown=None):
    """The widgets of a type (a name or a tuple of names) and/or a text; `shown` True keeps only
    mapped ones."""
    types = (type,) if isinstance(type, str) else type
    return [n for n in nodes(tree)
            if (types is None or n["type"] in types)
            and (text is None or n["text"] == text)
            and (shown is None or n["mapped"] == shown)]


def texts(tree, shown=True):
    """The non-empty texts of the labels in a tree (the mapped ones unless shown is None)."""
    return [n["text"] for n in find(tree, type=("GtkLabel", "GtkAccelLabel"), shown=shown)
            if n["text"]]


ISOLATES = dict.fromkeys(range(0x2066, 0x206A))


def plain(text):
    """A text without its direction isolates (the marks around a value of the other direction
    that a sentence holds, such as an address in Persian)."""
    return text.translate(ISOLATES)


def plain_texts(tree, shown=True):
    return [plain(text) for text in texts(tree, shown)]


def windows_of_type(windows, type):
    return [w for w in windows if w["type"] == type]


def center(node):
    """Screen coordinates (the X server's pixels) of a widget's centre."""
    scale = node.get("scale_factor", 1)
    return ((node["x"] + node["width"] // 2) * scale, (node["y"] + node["height"] // 2) * scale)
