#!/usr/bin/env python3
"""The update benchmark: installers of 64 MiB and 256 MiB streamed in awaited pieces of 1 MiB
and 4 MiB through the real page API into vimel_update_chunk of the test build (progress events
on), against the bare engine (bench_update_baseline) measured three ways: a message handler with
g_base64_decode and an append per piece, a POST per piece to a scheme that decodes the body in
place and appends it, and a POST per piece to a scheme that only reads the body (the ceiling:
the engine's own transfer). Also ours alone: 4 MiB pieces against 1 MiB pieces of the same
installer. Each round runs ours and the baseline once, the
order reversed every other round, each side under its own private X server (and ours with test
servers of its own); a row's figure is the median of the per-round ratios, with min and max.
Prints one line per row and, last, the line of 256 MiB in 1 MiB pieces against the bare POST
that decodes and appends."""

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
import harness  # noqa: E402
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
PAGE = pathlib.Path(__file__).resolve().parent / "bench.html"
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp"}
ROUNDS = int(os.environ.get("ROUNDS", "3"))
MI = 1 << 20
STREAMS = ((64, 1), (64, 4), (256, 1), (256, 4))
NAMES = tuple(f"{total} MiB in {piece} MiB" for total, piece in STREAMS)
LAST = "256 MiB in 1 MiB"
ROUTES = (("handler", "bare handler + decode + write"),
          ("POST", "bare POST that only reads (the ceiling)"),
          ("POST decode", "bare POST that decodes and appends"))
# Ours against ours: the stream in 4 MiB pieces against the same stream in 1 MiB pieces.
PIECES = (("64 MiB in 4 MiB", "64 MiB in 1 MiB"), ("256 MiB in 4 MiB", "256 MiB in 1 MiB"))


def run_ours(work, certificates):
    display = harness.Display()
    web = harness.Web(certificates)
    reports = queue.Queue()

    def on_report(request):
        reports.put(json.loads(request.body.decode()))
        return harness.Response(b"", 204, "text/plain")

    web.serve(harness.PANEL_URL, PAGE.read_bytes(), headers=ISOLATED)
    web.serve("https://panel.vimel.test/report", handler=on_report)
    launcher = harness.Launcher(BUILD / "vimel-volunteer-test", display, web, work)
    try:
        program = launcher.start()
        try:
            result = reports.get(timeout=600)
        except queue.Empty:
            raise SystemExit("update: no report from the program's bench page; stderr:\n"
                             + program.stderr())
        if "error" in result:
            raise SystemExit(f"update: the bench page failed: {result['error']}")
        for (total, _), name in zip(STREAMS, NAMES):
            if result["received"][name] != total * MI:
                raise SystemExit(f"update: {name}: {result['received'][name]} bytes counted")
        written = program.tmp_dir / "vimel-update" / "bench.deb"
        if written.stat().st_size != STREAMS[-1][0] * MI:
            raise SystemExit(f"update: {written.stat().st_size} bytes written, not "
                             f"{STREAMS[-1][0]} MiB")
        # The next run starts with no earlier file waiting to be written back.
        written.unlink()
        return result["rows"]
    finally:
        launcher.stop_all()
        web.close()
        display.close()


def run_baseline(work):
    # Under the harness as ours runs: its own X server, HOME, XDG folders and session bus.
    display = harness.Display()
    launcher = harness.Launcher(BUILD / "bench" / "bench_update_baseline", display, None, work)
    try:
        program = launcher.start(str(PAGE), "bench.bin", test_settings=False)
        status = program.wait(timeout=1200)
        if status != 0:
            raise SystemExit(f"update: the baseline ended with {status}:\n{program.stderr()}")
        output = program.stdout()
        (program.home / "bench.bin").unlink()
    finally:
        launcher.stop_all()
        display.close()
    result = json.loads(output.strip().splitlines()[-1])
    if "error" in result:
        raise SystemExit(f"update: the baseline page failed: {result['error']}")
    for (total, piece), name in zip(STREAMS, NAMES):
        text_bytes = total // piece * ((piece * MI + 2) // 3 * 4)
        if (result["received"][name + " (handler)"] != total * MI
                or result["received"][name + " (POST decode)"] != total * MI
                or result["received"][name + " (POST)"] != text_bytes):
            raise SystemExit(f"update: the baseline's {name} did not arrive whole: "
                             f"{result['received']}")
    return result["rows"]


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-update-"))
    certificates = harness.make_certificates(work / "certs", harness.TEST_HOSTS)
    try:
        results = rounds.run_rounds(ROUNDS, [("ours", lambda: run_ours(work, certificates)),
                                             ("baseline", lambda: run_baseline(work))])
        ours = results["ours"]
        against = {}
        for route, _ in ROUTES:
            bare = [{name: r[f"{name} ({route})"] for name in NAMES} for r in results["baseline"]]
            against[route] = {row.name: row for row in rounds.rows(ours, bare, NAMES)}
        for route, what in ROUTES:
            for name in NAMES:
                if route == "POST decode" and name == LAST:
                    continue
                print(f"{against[route][name].line('MB/s')} against the {what}")
        for larger, smaller in PIECES:
            row = rounds.Row(f"{larger} against {smaller} pieces (ours)",
                             [r[larger] for r in ours], [r[smaller] for r in ours])
            print(row.line("MB/s"))
        print(against["POST decode"][LAST].line("MB/s", name="update") +
              " against the bare POST that decodes and appends")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
