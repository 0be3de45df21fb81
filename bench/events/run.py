#!/usr/bin/env python3
"""The events benchmark: event delivery through the real page API, in bench_events (the shell
and its page API alone, with a command that emits natively through the application handle, its
page served on loopback cross-origin isolated as the baseline's is),
against the bare engine (bench_events_baseline: one webkit_web_view_call_async_javascript_function
per event into a page function that calls the listeners), on the same private X server. Rows:
one native event to 1, 10 and 100 listeners (time per event over batches of 2,000 events), and
bursts of 10,000 unawaited page emits (emits per second until the last arrived). Each round
runs both once, the order reversed every other round; a row's figure is the median of the
per-round ratios, with min and max. The last line is the event to 10 listeners."""

import json
import os
import pathlib
import shutil
import tempfile
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench" / "common"))
import harness  # noqa: E402
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
PAGE = pathlib.Path(__file__).resolve().parent / "bench.html"
ROUNDS = int(os.environ.get("ROUNDS", "5"))
TICKS = ("native event to 1 listener", "native event to 10 listeners",
         "native event to 100 listeners")
BURST = "burst of 10,000 page emits"
LAST = "native event to 10 listeners"


def parsed(text, who):
    lines = text.strip().splitlines()
    if not lines:
        raise SystemExit(f"events: no report from the {who}")
    result = json.loads(lines[-1])
    if "error" in result:
        raise SystemExit(f"events: the {who}'s bench page failed: {result['error']}")
    if not result.get("isolated"):
        raise SystemExit(f"events: the {who}'s bench page is not cross-origin isolated")
    return result["rows"]


def run_ours(work, display):
    launcher = harness.Launcher(BUILD / "bench" / "bench_events", display, None, work)
    try:
        program = launcher.start(str(PAGE), test_settings=False)
        status = program.wait(timeout=300)
        if status != 0:
            raise SystemExit(f"events: bench_events ended with {status}:\n{program.stderr()}")
        return parsed(program.stdout(), "bench program")
    finally:
        launcher.stop_all()


def run_baseline(work, display):
    # Under the harness as ours runs: its own HOME, XDG folders and session bus.
    launcher = harness.Launcher(BUILD / "bench" / "bench_events_baseline", display, None, work)
    try:
        program = launcher.start(str(PAGE), test_settings=False)
        status = program.wait(timeout=300)
        if status != 0:
            raise SystemExit(f"events: the baseline ended with {status}:\n{program.stderr()}")
        return parsed(program.stdout(), "baseline")
    finally:
        launcher.stop_all()


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="vimel-bench-events-"))
    display = harness.Display()
    try:
        results = rounds.run_rounds(ROUNDS, [("ours", lambda: run_ours(work, display)),
                                             ("baseline", lambda: run_baseline(work, display))])
        ours, baseline = results["ours"], results["baseline"]
        figures = {row.name: row for row in rounds.rows(ours, baseline, TICKS + (BURST,))}
        print(figures[BURST].line("emits/s", digits=0) + " (higher is better)")
        for name in TICKS:
            if name != LAST:
                print(figures[name].line("us", scale=1000))
        print(figures[LAST].line("us", scale=1000, name="events"))
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
