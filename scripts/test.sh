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

# Runs one build's tests, keeping ctest's summary for the closing line.
run_ctest() {
  set +e
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure 2>&1 | tee "$1/ctest-summary.log"
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

# "<word>: N passed, N failed, N skipped" over both builds.
closing_line() {
  local total=0 failed=0 skipped=0 log t f
  for log in "$@"; do
    t=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    f=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    total=$((total + ${t:-0}))
    failed=$((failed + ${f:-0}))
    skipped=$((skipped + $(grep -c '(Skipped)$' "$log" || true)))
  done
  echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
}

echo "== sanitizer build (clang, address + undefined) =="
CC=clang CXX=clang++ cmake -S . -B "$ASAN" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Debug \
  -DVIMEL_PURE_ONLY=ON -DVIMEL_SANITIZE=ON -DVIMEL_FUZZ=ON >/dev/null
cmake --build "$ASAN" -j "$JOBS"
run_ctest "$ASAN" || { closing_line "$ASAN/ctest-summary.log"; exit 1; }

echo "== program build and end-to-end tests =="
cmake -S . -B "$BUILD" -G "$GENERATOR" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
status=0
run_ctest "$BUILD" || status=1
closing_line "$ASAN/ctest-summary.log" "$BUILD/ctest-summary.log"
exit $status
