#!/usr/bin/env bash
# Longer fuzzing: every libFuzzer target for SECONDS (default 600), its corpus grown in a work
# folder outside the repository's seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN=${ASAN:-build-asan}
JOBS=${JOBS:-$(nproc)}
GENERATOR=${GENERATOR:-Ninja}
SECONDS_PER_TARGET=${SECONDS:-600}
CC=clang CXX=clang++ cmake -S . -B "$ASAN" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Debug \
  -DVIMEL_PURE_ONLY=ON -DVIMEL_SANITIZE=ON -DVIMEL_FUZZ=ON >/dev/null
cmake --build "$ASAN" -j "$JOBS"
for bin in "$ASAN"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="fuzz/corpus-work/$name"
  mkdir -p "$work"
  echo "== $name for ${SECONDS_PER_TARGET}s =="
  "$bin" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 "$work" "fuzz/corpus/${name#fuzz_}"
done
