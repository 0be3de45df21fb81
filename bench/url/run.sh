#!/usr/bin/env bash
# URL parsing: the urltestdata.json inputs without a base, parsed with our parser (bench_url) and
# with Node's built-in WHATWG URL (baseline.mjs) in the same run, in nanoseconds per URL (median
# round). The two alternate twice and the faster of each pair of runs counts, so that both see
# the same state of the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
ours="$BUILD/bench/bench_url"
data="$(pwd)/tests/data/wpt/url/urltestdata.json"
[ -x "$ours" ] || { echo "missing $ours (build first)" >&2; exit 2; }
[ -r "$data" ] || { echo "missing test data $data" >&2; exit 2; }
command -v node >/dev/null || { echo "node not installed (Debian package nodejs)" >&2; exit 2; }
echo "node $(node --version)"

best() { printf '%s\n' "$@" | sort -g | head -1; }
# Runs one side and echoes its note; the value is the second word of its "<name> <ns>" line.
measure() {
  local out
  out=$("$@" 2>&1)
  printf '%s\n' "$out" | grep -v '^\(ours\|baseline\) ' >&2
  printf '%s\n' "$out" | awk '$1 == "ours" || $1 == "baseline" {print $2}'
}
ours_runs=() baseline_runs=()
for _ in 1 2; do
  ours_runs+=("$(measure "$ours" "$data")")
  baseline_runs+=("$(measure node bench/url/baseline.mjs "$data")")
done
o=$(best "${ours_runs[@]}")
b=$(best "${baseline_runs[@]}")
echo "ours runs: ${ours_runs[*]} ns; baseline runs: ${baseline_runs[*]} ns"
echo "url: ours $o ns, baseline $b ns, ratio $(awk -v o="$o" -v b="$b" 'BEGIN {printf "%.2f\n", o / b}')"
