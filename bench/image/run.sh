#!/usr/bin/env bash
# A 2048×2048 PNG decoded to RGBA pixels in the page through the page API (image.from_bytes,
# then image.rgba into an ArrayBuffer) against the page's own createImageBitmap + OffscreenCanvas
# getImageData in the same web view, and against a bare C program decoding the same file with
# gdk-pixbuf; milliseconds per image, median of per-round ratios (ROUNDS, default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/image/run.py
