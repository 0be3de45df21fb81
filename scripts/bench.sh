#!/usr/bin/env bash
# Runs one benchmark (bench/<name>/run.sh) or all of them. Each prints as its last line
# "<name>: ours <v> <unit>, baseline <v> <unit>, ratio <ours/baseline>".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}
GENERATOR=${GENERATOR:-Ninja}
cmake -S . -B "$BUILD" -G "$GENERATOR" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
names=("$@")
if [ ${#names[@]} -eq 0 ] || [ -z "${names[0]}" ]; then
  names=()
  for d in bench/*/; do [ -x "$d/run.sh" ] && names+=("$(basename "$d")"); done
fi
status=0
for n in "${names[@]}"; do
  if [ ! -x "bench/$n/run.sh" ]; then echo "no benchmark named $n" >&2; exit 2; fi
  echo "== bench $n =="
  BUILD="$BUILD" "bench/$n/run.sh" || status=1
done
exit $status
