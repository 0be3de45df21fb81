#!/usr/bin/env bash
# Page calls through the real page API (app.version in the test build) against the bare engine:
# trivial calls of 16 B and 1 KiB against a bare script message handler with reply, a 64 Mi
# character call against a bare scheme POST, 16 Mi non-Latin-1 characters against the better
# of the two. Alternating rounds (ROUNDS, default 5), medians of the per-round ratios.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/ipc/run.py
