#!/usr/bin/env python3
"""The ipc benchmark: round trips of a trivial permitted command (app.version) through the real
page API of the test build, against the bare-engine baseline (bench_ipc_baseline: a web view
with one script message handler with reply, nothing else), in the same run and on the same
private X server. Both load the same bench page, served cross-origin isolated so that
performance.now() has 20 us steps. Several rounds alternate the two; the best round of each
counts. Prints the figures and, last, the comparison line."""

import json
import os
import pathlib
import queue
import shutil
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
PAGE = pathlib.Path(__file__).resolve().parent / "bench.html"
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp"}
ROUNDS = int(os.environ.get("ROUNDS", "3"))


def checked(result, who):
    if "error" in result:
        raise SystemExit(f"ipc: the {who} bench page failed: {result['error']}")
    if not result.get("isolated"):
        raise SystemExit(f"ipc: the {who} bench page is not cross-origin isolated")
    return result


def run_ours(work, display, web):
    reports = queue.Queue()

    def on_report(request):
        reports.put(json.loads(request.body.decode()))
        return harness.Response(b"", 204, "text/plain")

    web.reset()
    web.serve(harness.PANEL_URL, PAGE.read_bytes(), headers=ISOLATED)
    web.serve("https://panel.vimel.test/report", handler=on_report)
    launcher = harness.Launcher(BUILD / "vimel-volunteer-test", display, web, work)
    try:
        program = launcher.start()
        try:
            return checked(reports.get(timeout=300), "program's")
        except queue.Empty:
            raise SystemExit("ipc: no report from the program's bench page; stderr:\n"
                             + program.stderr())
    finally:
        launcher.stop_all()


def run_baseline(work, display):
    home = pathlib.Path(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, DISPLAY=display.name, HOME=str(home),
               XDG_CACHE_HOME=str(home / "cache"), XDG_DATA_HOME=str(home / "data"),
               NO_AT_BRIDGE="1")
    done = subprocess.run([str(BUILD / "bench" / "bench_ipc_baseline"), str(PAGE)], env=env,
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise SystemExit("ipc: the baseline failed:\n" + done.stderr)
    return checked(json.loads(done.stdout.strip().splitlines()[-1]), "baseline")


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-ipc-"))
    display = harness.Display()
    web = harness.Web(harness.make_certificates(work / "certs", harness.TEST_HOSTS))
    try:
        ours, baseline = [], []
        for round_number in range(ROUNDS):
            o = run_ours(work, display, web)
            b = run_baseline(work, display)
            print(f"round {round_number + 1}: ours median {o['median_us']:.0f} us, "
                  f"p95 {o['p95_us']:.0f} us, mean {o['mean_us']:.1f} us, "
                  f"1,398,104 chars {o['big_ms']:.1f} ms; "
                  f"baseline median {b['median_us']:.0f} us, p95 {b['p95_us']:.0f} us, "
                  f"mean {b['mean_us']:.1f} us, 1,398,104 chars {b['big_ms']:.1f} ms",
                  flush=True)
            ours.append(o)
            baseline.append(b)
        best_ours = min(ours, key=lambda r: (r["median_us"], r["mean_us"]))
        best_baseline = min(baseline, key=lambda r: (r["median_us"], r["mean_us"]))
        print(f"best: ours p95 {best_ours['p95_us']:.0f} us, big string "
              f"{min(r['big_ms'] for r in ours):.1f} ms; baseline p95 "
              f"{best_baseline['p95_us']:.0f} us, big string "
              f"{min(r['big_ms'] for r in baseline):.1f} ms")
        o, b = best_ours["median_us"], best_baseline["median_us"]
        print(f"ipc: ours {o:.0f} us, baseline {b:.0f} us, ratio {o / b:.2f}")
    finally:
        web.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
