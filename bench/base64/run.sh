#!/usr/bin/env bash
# Our base64 decoder against g_base64_decode, in GB/s of base64 text (1 MiB pieces).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
exec "$BUILD/bench/bench_base64"
