#!/usr/bin/env bash
# Page-call round trip: the real page API invoking app.version in the test build, against a bare
# web view with one script message handler with reply; median and p95 over 3,000 calls, and the
# time to pass a 1,398,104-character string.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/ipc/run.py
