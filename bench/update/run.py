#!/usr/bin/env python3
"""The update benchmark: 64 MiB streamed in awaited 1 MiB pieces through the real page API into
vimel_update_chunk of the test build (progress events on), against the bare-engine baseline
(a message handler, g_base64_decode and an append per piece), in the same run, each under its
own private X server. Prints MB/s of installer bytes and, last, the comparison line."""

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
            result = reports.get(timeout=300)
        except queue.Empty:
            raise SystemExit("update: no report from the program's bench page; stderr:\n"
                             + program.stderr())
        written = program.tmp_dir / "vimel-update" / "bench.deb"
        if "error" in result:
            raise SystemExit(f"update: the bench page failed: {result['error']}")
        if result["received"] != 64 << 20 or written.stat().st_size != 64 << 20:
            raise SystemExit(f"update: {result['received']} bytes counted, "
                             f"{written.stat().st_size} written, not 64 MiB")
        # Each round starts with no earlier round's file waiting to be written back.
        written.unlink()
        return result
    finally:
        launcher.stop_all()


def run_baseline(work, display):
    out = pathlib.Path(tempfile.mkdtemp(dir=work))
    env = dict(os.environ, DISPLAY=display.name, HOME=str(out), XDG_CACHE_HOME=str(out / "c"),
               XDG_DATA_HOME=str(out / "d"), NO_AT_BRIDGE="1")
    done = subprocess.run([str(BUILD / "bench" / "bench_update_baseline"), str(PAGE),
                           str(out / "bench.bin")], env=env, capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0:
        raise SystemExit("update: the baseline failed:\n" + done.stderr)
    result = json.loads(done.stdout.strip().splitlines()[-1])
    shutil.rmtree(out, ignore_errors=True)
    if "error" in result:
        raise SystemExit(f"update: the baseline page failed: {result['error']}")
    return result


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-update-"))
    certificates = harness.make_certificates(work / "certs", harness.TEST_HOSTS)
    try:
        ours, baseline = [], []
        for round_number in range(ROUNDS):
            # Every round gets its own display and test servers: state that the harness's
            # long-lived servers gather over a round must not slow the next one.
            display = harness.Display()
            web = harness.Web(certificates)
            try:
                o = run_ours(work, display, web)
                b = run_baseline(work, display)
            finally:
                web.close()
                display.close()
            print(f"round {round_number + 1}: ours {o['mb_per_s']:.1f} MB/s "
                  f"({o['events']} progress events, last percent {o['last_percent']}), "
                  f"baseline {b['mb_per_s']:.1f} MB/s", flush=True)
            ours.append(o["mb_per_s"])
            baseline.append(b["mb_per_s"])
        best_ours, best_baseline = max(ours), max(baseline)
        print(f"update: ours {best_ours:.1f} MB/s, baseline {best_baseline:.1f} MB/s, "
              f"ratio {best_ours / best_baseline:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
