#!/usr/bin/env bash
# URL parsing, ours (bench_url) against Node's built-in WHATWG URL (baseline.mjs), over two
# corpora: the web-platform-tests inputs without a base, and 10,000 ordinary https URLs from a
# seeded generator (corpus.mjs). compare.mjs keeps both sides running and alternates their timed
# batches within each round, swapping the order every round; a corpus's figure is the median of
# the per-round ratios ours / baseline, printed with their minimum and maximum. One line per
# corpus, then the last line, the figure of the ordinary corpus.
#
# Environment: BUILD (build folder), URL_ROUNDS (rounds, default 31), URL_SEED (generator seed),
# URL_WPT_DATA (the urltestdata.json to read).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
ROUNDS=${URL_ROUNDS:-31}
SEED=${URL_SEED:-13}
WPT_DATA=${URL_WPT_DATA:-$(pwd)/tests/data/wpt/url/urltestdata.json}
WPT_PASSES=50
ORDINARY_COUNT=10000
ORDINARY_PASSES=3

ours="$BUILD/bench/bench_url"
[ -x "$ours" ] || { echo "missing $ours (build first)" >&2; exit 2; }
[ -r "$WPT_DATA" ] || { echo "missing test data $WPT_DATA" >&2; exit 2; }
command -v node >/dev/null || { echo "node not installed (Debian package nodejs)" >&2; exit 2; }
echo "node $(node --version)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node bench/url/corpus.mjs wpt "$WPT_DATA" >"$work/wpt.json"
node bench/url/corpus.mjs ordinary "$ORDINARY_COUNT" "$SEED" >"$work/ordinary.json"
node bench/url/compare.mjs "$ROUNDS" "$ours" \
  wpt "$work/wpt.json" "$WPT_PASSES" \
  ordinary "$work/ordinary.json" "$ORDINARY_PASSES"
