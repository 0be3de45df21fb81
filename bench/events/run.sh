#!/usr/bin/env bash
# Event delivery: one native event to 1 / 10 / 100 listeners and bursts of 10,000 unawaited page
# emits, through the page API (bench_events: the shell and its page API with a native emitter)
# against the bare engine calling a page function per event. Alternating rounds (ROUNDS,
# default 5), medians of the per-round ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/events/run.py
