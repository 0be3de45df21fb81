#!/usr/bin/env python3
"""make demo: the example panel (examples/panel/) in the test build's window, on this desktop.

    scripts/demo.py BUILD_DIR

The test build opens the panel's reserved test address and sends every request to a local
proxy; the end-to-end tests' own web (tests/e2e/harness: a test certificate authority, an https
server on 127.0.0.1 and the proxy in front of it) serves the example there, so the window shows
it as it would show the remote panel: speech, window and drag events, paths, images, menus,
downloads and an update stream all work. For the update, a small installer signed with a key
made for this run is put in the demo's download folder; choosing it in the page and pressing
Install runs it (it only leaves a note) and the program ends, as after a real update.

The program runs with a home and data folders of its own, removed at the end, so nothing of the
user's is read or changed; it keeps the session's display, runtime folder and bus, so that it
can speak. Ctrl+C (or closing the window) ends the program, the servers and the folders.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402  (the end-to-end tests' web and certificates)

EXAMPLE = REPO / "examples" / "panel"
PANEL_ORIGIN = "https://panel.vimel.test"
INSTALLER_NAME = "Vimel-volunteer-1.0.1.AppImage"
# The session's settings that the window needs to show itself, speak and read the user's
# language; everything else of the environment stays out.
PASSED = ("PATH", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
          "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "SPEECHD_ADDRESS", "LANG", "LANGUAGE",
          "LC_ALL", "LC_MESSAGES", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE")


def serve_example(web):
    web.serve(harness.PANEL_URL, (EXAMPLE / "index.html").read_bytes())
    web.serve(PANEL_ORIGIN + "/app/panel.js", (EXAMPLE / "panel.js").read_bytes(),
              content_type="text/javascript; charset=utf-8")


def demo_installer(folder: pathlib.Path, note: pathlib.Path) -> bytes:
    """An installer that only leaves a note saying that it ran."""
    script = (f"#!/bin/sh\necho \"the demo installer ran at $(date)\" > '{note}'\n")
    path = folder / INSTALLER_NAME
    path.write_text(script)
    return path.read_bytes()


def sign(web, work: pathlib.Path, installer: bytes):
    """A key pair for this run and the installer's signature where the program looks for it;
    answers the public key line, or None without minisign (install then says so)."""
    minisign = shutil.which("minisign")
    if minisign is None:
        print("demo: minisign is not installed: the update streams, but installing is refused",
              file=sys.stderr)
        return None
    public, secret, message = work / "demo.pub", work / "demo.key", work / "installer"
    subprocess.run([minisign, "-G", "-W", "-p", str(public), "-s", str(secret)], check=True,
                   capture_output=True)
    message.write_bytes(installer)
    subprocess.run([minisign, "-S", "-s", str(secret), "-m", str(message), "-t",
                    f"file:{INSTALLER_NAME} version:1.0.1"], check=True, capture_output=True)
    web.serve(PANEL_ORIGIN + "/app/desktop/updates/" + INSTALLER_NAME + ".minisig",
              (work / "installer.minisig").read_bytes(), content_type="text/plain")
    return public.read_text().splitlines()[1].strip()


def stop(child):
    for ending in (None, child.terminate, child.kill):
        if ending is not None:
            ending()
        try:
            return child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            continue
    return child.wait()


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} BUILD_DIR", file=sys.stderr)
        return 2
    program = pathlib.Path(sys.argv[1]).resolve() / "vimel-volunteer-test"
    if not program.exists():
        print(f"demo: {program} is missing: build it first (make demo does)", file=sys.stderr)
        return 1
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("demo: no desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set); without "
              "one, try: xvfb-run -a make demo", file=sys.stderr)
        return 1

    root = pathlib.Path(tempfile.mkdtemp(prefix="vimel-demo-"))
    web = None
    try:
        home = root / "home"
        downloads = home / "Downloads"
        config = root / "config"
        for folder in (downloads, config, root / "data", root / "cache", root / "state",
                       root / "tmp"):
            folder.mkdir(parents=True)
        (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')

        web = harness.Web(harness.make_certificates(root / "certs", harness.TEST_HOSTS))
        serve_example(web)
        note = root / "installer-ran.txt"
        key = sign(web, root, demo_installer(downloads, note))

        env = {name: os.environ[name] for name in PASSED if name in os.environ}
        if "XAUTHORITY" not in env and (pathlib.Path.home() / ".Xauthority").exists():
            env["XAUTHORITY"] = str(pathlib.Path.home() / ".Xauthority")
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(config), XDG_DATA_HOME=str(root / "data"),
                   XDG_CACHE_HOME=str(root / "cache"), XDG_STATE_HOME=str(root / "state"),
                   TMPDIR=str(root / "tmp"))
        env.update(harness.Launcher(program, None, web, root).test_env())
        if key is not None:
            env["VIMEL_TEST_UPDATE_PUBLIC_KEY"] = key

        print(f"demo: the example panel ({EXAMPLE}) at {harness.PANEL_URL}")
        print(f"demo: the installer to choose in the Update section: {downloads / INSTALLER_NAME}")
        print("demo: Ctrl+C or closing the window ends the demo")
        child = subprocess.Popen([str(program)], env=env, cwd=str(home), stdin=subprocess.DEVNULL)
        try:
            status = child.wait()
        except KeyboardInterrupt:
            # The terminal's Ctrl+C reaches the program as well, which ends as when its window
            # is closed; one that has not ended after a while is made to.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            status = stop(child)
        if note.exists():
            print("demo: " + note.read_text().strip())
        print(f"demo: the program ended with status {status}")
        return 0 if status in (0, -signal.SIGINT, -signal.SIGTERM) else 1
    finally:
        if web is not None:
            web.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:  # before the program started; everything is cleaned up
        sys.exit(130)
