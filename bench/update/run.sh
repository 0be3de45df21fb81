#!/usr/bin/env bash
# 64 MiB in awaited 1 MiB pieces through the page API into vimel_update_chunk, against a bare
# web view with a message handler, g_base64_decode and a write; MB/s of installer bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/update/run.py
