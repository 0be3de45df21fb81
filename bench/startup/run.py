#!/usr/bin/env python3
"""The startup benchmark: the test build of the program against a bare WebKitGTK program
(bench_startup_baseline) that shows the same page through the same test servers (proxy and
trusted certificate) with the same document-start script. Each run starts one of them afresh
(its own HOME, XDG folders and session bus) on the same private X server and measures, from
just before the exec: the document-start script (it notes performance.timeOrigin +
performance.now() as the document's scripts start), the page's load event, and right after the
load the RSS and PSS of the program and of all its processes (the web engine's included), from
/proc/<pid>/smaps_rollup. 10 rounds (ROUNDS), each running both, the order reversed every
other round; a time's figure is the median of the per-round ratios, a memory figure the median
of the per-round differences, each with its min and max. The last line is exec → document-start.
Ours is the test build without its developer tools (VIMEL_TEST_DEVELOPER_TOOLS=off), which the
shipped program does not have; the test build as the tests run it, with them, is measured in the
same rounds as a third side ("with developer tools")."""

import contextlib
import json
import os
import pathlib
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench" / "common"))
import harness  # noqa: E402
from harness import program as harness_program  # noqa: E402
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
ROUNDS = int(os.environ.get("ROUNDS", "10"))
SETTLE_SECONDS = 1.0
INIT_SCRIPT = "window.__benchDocumentStart = performance.timeOrigin + performance.now();\n"
PAGE = b"""<!doctype html>
<meta charset="utf-8">
<title>startup bench</title>
<p>startup bench</p>
<script>
addEventListener('load', function () {
  const load = performance.timeOrigin + performance.now();
  fetch('/report', {method: 'POST', body: JSON.stringify(
      {document_start: window.__benchDocumentStart, load: load})});
});
</script>
"""
TIMES = ("exec to document-start script", "exec to load event")
# The test build's developer tools, which the shipped program has not, switched off.
SHIPPED_TOOLS = {"VIMEL_TEST_DEVELOPER_TOOLS": "off"}
MEMORY = ("RSS after load, all processes", "PSS after load, all processes",
          "RSS after load, program process", "PSS after load, program process")


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            # The parent is the fourth field, after the command name in parentheses.
            stat = (entry / "stat").read_text()
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory_mb(pid):
    """{"Rss": MB, "Pss": MB} of one process, from its smaps_rollup."""
    values = {}
    for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Rss", "Pss"):
            values[name] = int(rest.split()[0]) / 1024
    return values


def run_one(executable, work, display, web, reports, extra_env=None):
    root = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=work))
    dirs = {name: root / name for name in ("home", "data", "cache", "config", "tmp")}
    for d in dirs.values():
        d.mkdir()
    (root / "runtime").mkdir(mode=0o700)
    (root / "bus.conf").write_text(harness_program._BUS_CONFIG)
    (root / "init.js").write_text(INIT_SCRIPT)
    bus = subprocess.Popen(["dbus-daemon", "--config-file", str(root / "bus.conf"), "--nofork",
                            "--nopidfile", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(dirs["home"]),
        "XDG_DATA_HOME": str(dirs["data"]), "XDG_CACHE_HOME": str(dirs["cache"]),
        "XDG_CONFIG_HOME": str(dirs["config"]), "XDG_RUNTIME_DIR": str(root / "runtime"),
        "TMPDIR": str(dirs["tmp"]), "DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip(),
        "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8", "DISPLAY": display.name,
        "VIMEL_TEST_PROXY": web.proxy_url,
        "VIMEL_TEST_CERT_FILE": str(web.certificates.cert_file),
        "VIMEL_TEST_CERT_HOSTS": ",".join(web.certificates.hosts),
        "VIMEL_TEST_CA_FILE": str(web.certificates.ca_file),
        "VIMEL_TEST_PANEL_URL": harness.PANEL_URL,
        "VIMEL_TEST_INIT_SCRIPT": str(root / "init.js"),
        **(extra_env or {}),
    }
    while not reports.empty():
        reports.get()
    stderr = open(root / "stderr", "wb")
    started = time.time() * 1000
    proc = subprocess.Popen([str(executable)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=stderr, cwd=str(dirs["home"]))
    try:
        try:
            report = reports.get(timeout=120)
        except queue.Empty:
            raise SystemExit(f"startup: no report from {executable.name}; stderr:\n"
                             + (root / "stderr").read_text(errors="replace"))
        # Memory is read a second after the report, so that what the load itself set going
        # (the report's own request, the engine's first idle work) is not caught half done.
        time.sleep(SETTLE_SECONDS)
        total = {"Rss": 0.0, "Pss": 0.0}
        for pid in descendants(proc.pid):
            try:
                for name, value in memory_mb(pid).items():
                    total[name] += value
            except OSError:
                pass  # a helper that ended meanwhile
        own = memory_mb(proc.pid)
        if report.get("document_start") is None:
            raise SystemExit(f"startup: the document-start script did not run in "
                             f"{executable.name}")
        return {
            TIMES[0]: report["document_start"] - started,
            TIMES[1]: report["load"] - started,
            MEMORY[0]: total["Rss"], MEMORY[1]: total["Pss"],
            MEMORY[2]: own["Rss"], MEMORY[3]: own["Pss"],
        }
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        stderr.close()
        bus.terminate()
        bus.wait()
        shutil.rmtree(root, ignore_errors=True)


@contextlib.contextmanager
def servers():
    """The private X server and the test servers that serve PAGE and take its reports, for
    run_one: yields (work, display, web, reports), and takes them down afterwards."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-startup-"))
    display = harness.Display()
    web = harness.Web(harness.make_certificates(work / "certs", harness.TEST_HOSTS))
    reports = queue.Queue()

    def on_report(request):
        reports.put(json.loads(request.body.decode()))
        return harness.Response(b"", 204, "text/plain")

    web.serve(harness.PANEL_URL, PAGE)
    web.serve("https://panel.vimel.test/report", handler=on_report)
    try:
        yield work, display, web, reports
    finally:
        web.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


def print_memory(ours, baseline, label=""):
    for name in MEMORY:
        o = [r[name] for r in ours]
        b = [r[name] for r in baseline]
        differences = [x - y for x, y in zip(o, b)]
        print(f"{label}{name}: ours {statistics.median(o):.1f} MB, baseline "
              f"{statistics.median(b):.1f} MB, ours - baseline "
              f"{statistics.median(differences):+.1f} MB (min {min(differences):+.1f}, "
              f"max {max(differences):+.1f}, {len(differences)} rounds)")


def main():
    ours_program = BUILD / "vimel-volunteer-test"
    bare_program = BUILD / "bench" / "bench_startup_baseline"
    with servers() as (work, display, web, reports):
        # One start of each first, so that neither side's first run pays for a cold disk cache.
        run_one(ours_program, work, display, web, reports)
        run_one(bare_program, work, display, web, reports)
        results = rounds.run_rounds(ROUNDS, [
            ("ours", lambda: run_one(ours_program, work, display, web, reports, SHIPPED_TOOLS)),
            ("baseline", lambda: run_one(bare_program, work, display, web, reports)),
            ("with developer tools", lambda: run_one(ours_program, work, display, web, reports))])
    ours, baseline, with_tools = (results[side]
                                  for side in ("ours", "baseline", "with developer tools"))
    print_memory(with_tools, baseline, "with developer tools, ")
    print("with developer tools, " + rounds.rows(with_tools, baseline, TIMES)[0].line("ms"))
    print_memory(ours, baseline)
    figures = rounds.rows(ours, baseline, TIMES)
    print(figures[1].line("ms"))
    print(figures[0].line("ms", name="startup"))


if __name__ == "__main__":
    main()
