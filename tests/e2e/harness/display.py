"""A private X server (Xvfb) and, where a test needs maximising, a window manager (openbox)."""

import os
import pathlib
import subprocess
import tempfile
import time


class Display:
    """Xvfb on a free display number, chosen by the server itself (-displayfd)."""

    def __init__(self, width=1920, height=1080):
        read_fd, write_fd = os.pipe()
        self._proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.width, self.height = width, height
        self._wm = None
        self._wm_dir = None

    def env(self):
        return {"DISPLAY": self.name}

    def start_window_manager(self):
        """Starts openbox (once) and waits until it manages the screen."""
        if self._wm is not None:
            return
        self._wm_dir = tempfile.TemporaryDirectory(prefix="vimel-wm-")
        home = pathlib.Path(self._wm_dir.name)
        env = dict(os.environ, DISPLAY=self.name, HOME=str(home),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_DATA_HOME=str(home / "data"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "-display", self.name,
                                  "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
            if "window id" in out.stdout:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not start")

    def close(self):
        for proc in (self._wm, self._proc):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self._wm_dir is not None:
            self._wm_dir.cleanup()
