#!/usr/bin/env bash
# Start-up: exec to the document-start script and to the load event, and RSS and PSS after the
# load, of the test build against a bare WebKitGTK program showing the same page; 10 rounds
# (ROUNDS) of both, interleaved; medians of the per-round ratios (times) and differences (memory).
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/startup/run.py
