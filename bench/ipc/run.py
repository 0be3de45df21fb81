#!/usr/bin/env python3
"""The ipc benchmark: page calls through the real page API of the test build (app.version),
against the bare engine (bench_ipc_baseline: a web view with one script message handler with
reply and one scheme that only reads a POST body), on the same private X server. Both load the
same bench page, served cross-origin isolated. Each round runs ours and the baseline once, the
order reversed every other round; a row's figure is the median of the per-round ratios, with
their min and max. Besides the times: the CPU per trivial call summed over every process of each
side (the program and the engine's processes, from /proc), and the rate of 1,000 calls started
at once. Prints one line per row and, last, the line of the trivial 16 B call."""

import json
import os
import pathlib
import queue
import shutil
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench" / "common"))
import cpu  # noqa: E402
import harness  # noqa: E402
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
PAGE = pathlib.Path(__file__).resolve().parent / "bench.html"
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp"}
ROUNDS = int(os.environ.get("ROUNDS", "5"))
SMALL = ("invoke 16 B", "invoke 1 KiB")
CPU = "CPU per call 16 B"
AT_ONCE = "1,000 calls at once"
LARGE = ("invoke 64 Mi chars", "invoke 16 Mi non-Latin-1")
BARE_ROUTES = ("invoke 16 Mi non-Latin-1 (handler)", "invoke 16 Mi non-Latin-1 (POST)")


def checked(result, who):
    if "error" in result:
        raise SystemExit(f"ipc: the {who} bench page failed: {result['error']}")
    if not result.get("isolated"):
        raise SystemExit(f"ipc: the {who} bench page is not cross-origin isolated")
    return result["rows"]


def run_ours(work, display, web):
    reports = queue.Queue()

    def on_report(request):
        reports.put(json.loads(request.body.decode()))
        return harness.Response(b"", 204, "text/plain")

    started = []

    def on_cpu(request):
        seconds = cpu.tree_seconds(started[0].pid)
        return harness.Response(json.dumps({str(pid): used for pid, used in seconds.items()})
                                .encode(), 200, "application/json")

    web.reset()
    web.serve(harness.PANEL_URL, PAGE.read_bytes(), headers=ISOLATED)
    web.serve("https://panel.vimel.test/report", handler=on_report)
    web.serve("https://panel.vimel.test/cpu", handler=on_cpu)
    launcher = harness.Launcher(BUILD / "vimel-volunteer-test", display, web, work)
    try:
        program = launcher.start()
        started.append(program)
        try:
            return checked(reports.get(timeout=300), "program's")
        except queue.Empty:
            raise SystemExit("ipc: no report from the program's bench page; stderr:\n"
                             + program.stderr())
    finally:
        launcher.stop_all()


def run_baseline(work, display):
    # Under the harness as ours runs: its own HOME, XDG folders and session bus.
    launcher = harness.Launcher(BUILD / "bench" / "bench_ipc_baseline", display, None, work)
    try:
        program = launcher.start(str(PAGE), test_settings=False)
        status = program.wait(timeout=600)
        if status != 0:
            raise SystemExit(f"ipc: the baseline ended with {status}:\n{program.stderr()}")
        output = program.stdout()
    finally:
        launcher.stop_all()
    found = checked(json.loads(output.strip().splitlines()[-1]), "baseline")
    # The large non-Latin-1 call is measured against the better of the two bare routes.
    found["invoke 16 Mi non-Latin-1"] = min(found[name] for name in BARE_ROUTES)
    return found


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-ipc-"))
    display = harness.Display()
    web = harness.Web(harness.make_certificates(work / "certs", harness.TEST_HOSTS))
    try:
        results = rounds.run_rounds(ROUNDS, [("ours", lambda: run_ours(work, display, web)),
                                             ("baseline", lambda: run_baseline(work, display))])
        ours, baseline = results["ours"], results["baseline"]
        for route in BARE_ROUTES:
            values = sorted(r[route] for r in baseline)
            print(f"bare route {route}: median {values[len(values) // 2]:.1f} ms")
        figures = rounds.rows(ours, baseline, SMALL + LARGE + (CPU, AT_ONCE))
        by_name = {row.name: row for row in figures}
        for name in LARGE:
            print(by_name[name].line("ms", digits=1))
        for name in SMALL[1:] + (CPU,):
            print(by_name[name].line("us", scale=1000))
        print(by_name[AT_ONCE].line("calls/s", digits=0) + " (higher is better)")
        # The last line: the trivial 16 B call, microseconds per call.
        print(figures[0].line("us", scale=1000, name="ipc"))
    finally:
        web.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
