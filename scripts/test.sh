#!/usr/bin/env bash
# Builds and runs every test: first the display-free libraries under the address and
# undefined-behaviour sanitizers (with the fuzz targets over their seed corpora), then the full
# program build with the end-to-end tests, which start their own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
ASAN=${ASAN:-build-asan}
JOBS=${JOBS:-$(nproc)}
GENERATOR=${GENERATOR:-Ninja}

echo "== sanitizer build (clang, address + undefined) =="
CC=clang CXX=clang++ cmake -S . -B "$ASAN" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Debug \
  -DVIMEL_PURE_ONLY=ON -DVIMEL_SANITIZE=ON -DVIMEL_FUZZ=ON >/dev/null
cmake --build "$ASAN" -j "$JOBS"
ctest --test-dir "$ASAN" -j "$JOBS" --output-on-failure

echo "== program build and end-to-end tests =="
cmake -S . -B "$BUILD" -G "$GENERATOR" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure
