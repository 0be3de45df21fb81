"""The packaged program on its own: the .deb unpacked with dpkg-deb -x into an empty folder tree,
started the way its desktop entry says, under a private Xvfb, with the build and source trees
hidden from it and no network. It opens its window, of the class the desktop entry names, and
ends with status 0 when the window is closed.

The hiding uses a mount namespace of the program's own (tmpfs over both trees), the network
namespace keeps the shipped program's panel address from reaching the real internet, and the
program gets a session bus of its own on a socket file, which the network namespace leaves
reachable."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

from packaging_support import IDENTIFIER, build_dir, desktop_entry, source_dir, the_deb, tool

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import harness  # noqa: E402

# Runs in the new namespaces: covers each tree that exists (the build folder first, as it may
# lie inside the source tree), makes sure nothing of either is left, then becomes the program.
HIDE_AND_START = """set -e
for tree in "$1" "$2"; do
  if [ -d "$tree" ]; then mount -t tmpfs -o mode=0755 none "$tree"; fi
done
for tree in "$1" "$2"; do
  if [ -n "$(ls -A "$tree" 2>/dev/null)" ]; then echo "$tree is still visible" >&2; exit 97; fi
done
exec "$3"
"""


@pytest.fixture
def work_dir():
    # Short paths under /tmp: the bus and the web engine keep sockets in some of these folders.
    path = pathlib.Path(tempfile.mkdtemp(prefix="vimel-pkg-"))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def display():
    d = harness.Display()
    yield d
    d.close()


@pytest.fixture
def session_bus(work_dir):
    socket = work_dir / "bus"
    config = work_dir / "bus.conf"
    config.write_text(harness.program.bus_config(listen=f"unix:path={socket}"))
    bus = subprocess.Popen(["dbus-daemon", "--config-file", str(config), "--nofork",
                            "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    yield address
    bus.terminate()
    bus.wait()


def test_the_unpacked_program_opens_its_window(work_dir, display, session_bus):
    root = work_dir / "root"
    root.mkdir()
    subprocess.run([tool("dpkg-deb", "VIMEL_DPKG_DEB"), "-x", str(the_deb()), str(root)],
                   check=True)
    entry = desktop_entry(root / "usr" / "share" / "applications" / f"{IDENTIFIER}.desktop")
    assert (root / "usr" / "bin" / entry["Exec"]).is_file()

    unshare = shutil.which("unshare")
    assert unshare, "unshare (util-linux) is missing"
    namespaces = ["--net", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        namespaces.append("--map-root-user")  # mounting takes a user namespace of its own

    launcher = harness.Launcher(None, display, None, work_dir)
    try:
        # The desktop entry's Exec, found on a search path that starts at the unpacked tree.
        program = launcher.start(
            *namespaces, "--", "/bin/sh", "-c", HIDE_AND_START, "sh", str(build_dir()),
            str(source_dir()), entry["Exec"],
            executable=unshare, test_settings=False,
            env={"PATH": f"{root}/usr/bin:/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": session_bus})
        window = program.wait_window(timeout=60)

        wm_class = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True,
                                  text=True, env={"DISPLAY": display.name}).stdout
        assert wm_class.split("=", 1)[1].split(",")[0].strip() == f'"{entry["StartupWMClass"]}"'

        program.close_window(window)
        assert program.wait(timeout=30) == 0, program.stderr()
    finally:
        launcher.stop_all()
