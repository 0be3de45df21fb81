"""Starting the real program as a child process, each start with its own HOME, XDG directories,
temporary directory and session bus, and watching it as a user would: its windows, its exit
status, its standard error."""

import os
import pathlib
import subprocess
import tempfile

from . import x11

# A session bus with nothing to activate: desktop portals and the accessibility bus would
# otherwise start for every run (slow, noisy, and they mount things in the runtime directory).
def bus_config(kind="session", listen="unix:tmpdir=/tmp"):
    """The configuration of a private D-Bus daemon of `kind` ("session", "accessibility")
    listening on `listen`, open to every client of its own user."""
    return f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


_BUS_CONFIG = bus_config()


class Program:
    """One start of the program. Use `Launcher.start()` to make one."""

    def __init__(self, executable, args, env, root, display):
        self.root = root
        self.display = display
        self.home = root / "home"
        self.data_home = root / "data"
        self.cache_home = root / "cache"
        self.config_home = root / "config"
        self.runtime_dir = root / "runtime"
        self.tmp_dir = root / "tmp"
        for d in (self.home, self.data_home, self.cache_home, self.config_home, self.tmp_dir):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, exist_ok=True)
        (root / "bus.conf").write_text(_BUS_CONFIG)
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--config-file", str(root / "bus.conf"), "--nofork",
             "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        bus_address = self._bus.stdout.readline().strip()

        full_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "TMPDIR": str(self.tmp_dir),
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        if display is not None:
            full_env["DISPLAY"] = display
        for name, value in env.items():
            if value is None:
                full_env.pop(name, None)
            else:
                full_env[name] = value
        self.env = full_env
        run = tempfile.mkdtemp(prefix="out-", dir=root)
        self.stdout_path = pathlib.Path(run) / "stdout"
        self.stderr_path = pathlib.Path(run) / "stderr"
        try:
            with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
                self.proc = subprocess.Popen([str(executable), *args], env=full_env,
                                             stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                             cwd=str(self.home))
        except BaseException:
            self._bus.terminate()
            self._bus.wait()
            raise
        self.pid = self.proc.pid

    # ---- process -------------------------------------------------------------------------

    def wait(self, timeout=30):
        """Waits for the program to end; returns its exit status."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"program still running after {timeout} s; stderr:\n"
                               + self.stderr()) from None

    def running(self):
        return self.proc.poll() is None

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._bus.poll() is None:
            self._bus.terminate()
            self._bus.wait()

    # ---- windows ---------------------------------------------------------------------------

    def windows(self):
        return x11.visible_windows(self.display, self.pid)

    def wait_window(self, timeout=30):
        """Waits until the program shows a window; returns its id."""
        def found():
            if self.proc.poll() is not None:
                raise AssertionError(f"program ended with status {self.proc.returncode} "
                                     f"before showing a window; stderr:\n{self.stderr()}")
            ids = self.windows()
            return ids[0] if ids else None
        return x11.wait_for(found, timeout, message="the program's window")

    def window_info(self, window=None):
        return x11.window_info(self.display, window or self.wait_window())

    def other_window_titles(self, window):
        """The titles of the program's windows besides `window` that still exist."""
        titles = (x11.window_title(self.display, w) for w in self.windows() if w != window)
        return [t for t in titles if t is not None]

    def close_window(self, window=None):
        x11.close_window(self.display, window or self.wait_window())


class Launcher:
    """Starts programs and stops whatever is still running at the end of the test."""

    def __init__(self, executable, display, web, base_dir):
        self.executable = executable
        self.display = display
        self.web = web
        self._base = pathlib.Path(base_dir)
        self._programs = []

    def test_env(self, panel_url=None, init_script=None):
        """The test-only settings of the test build: proxy, trusted certificate and, if given,
        a panel URL override and an extra initialisation script (text)."""
        env = {
            "VIMEL_TEST_PROXY": self.web.proxy_url,
            "VIMEL_TEST_CERT_FILE": str(self.web.certificates.cert_file),
            "VIMEL_TEST_CERT_HOSTS": ",".join(self.web.certificates.hosts),
            "VIMEL_TEST_CA_FILE": str(self.web.certificates.ca_file),
        }
        if panel_url is not None:
            env["VIMEL_TEST_PANEL_URL"] = panel_url
        if init_script is not None:
            path = pathlib.Path(tempfile.mkdtemp(dir=self._base)) / "init.js"
            path.write_text(init_script)
            env["VIMEL_TEST_INIT_SCRIPT"] = str(path)
        return env

    def start(self, *args, env=None, executable=None, display="default", panel_url=None,
              init_script=None, test_settings=True, same_home_as=None):
        """Starts the program. `env` adds (or, with None values, removes) variables; `display`
        None starts it without DISPLAY; `same_home_as` (an earlier Program) reuses its HOME and
        XDG folders, as a second run of the same user would."""
        if same_home_as is not None:
            root = same_home_as.root
        else:
            root = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=self._base))
        full_env = self.test_env(panel_url, init_script) if test_settings else {}
        full_env.update(env or {})
        program = Program(executable or self.executable, args, full_env, root,
                          self.display.name if display == "default" else display)
        self._programs.append(program)
        return program

    def stop_all(self):
        for program in self._programs:
            program.stop()
        self._programs.clear()
