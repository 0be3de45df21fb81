#!/usr/bin/env bash
# 64 MiB and 256 MiB in awaited 1 MiB and 4 MiB pieces through the page API into
# vimel_update_chunk, against a bare handler + g_base64_decode + write and a bare scheme POST that
# only reads the body; MB/s of installer bytes, medians of per-round ratios (ROUNDS, default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/update/run.py
