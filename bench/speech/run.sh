#!/usr/bin/env bash
# How long tts_speak holds the caller (median of 50 calls), with a private speech server, against
# a bare C program starting the same three processes in the same run. Rounds of ours and the
# baseline alternate so both see the same machine state.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
ours="$BUILD/bench/speech_bench"
baseline="$BUILD/bench/speech_bench_baseline"
for p in "$ours" "$baseline"; do
  [ -x "$p" ] || { echo "missing $p (build first)" >&2; exit 2; }
done
for p in speech-dispatcher spd-say which timeout; do
  command -v "$p" >/dev/null || { echo "$p not installed (Debian package speech-dispatcher)" >&2; exit 2; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vimel-speech-bench.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -KILL -- "-$server_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home" "$root/conf" "$root/log" "$root/run"
cat > "$root/conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$root/log"
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
CONF
echo "default_driver=null" > "$root/home/.libao"
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_CACHE_HOME="$root/home/.cache"
export XDG_DATA_HOME="$root/home/.local/share" XDG_RUNTIME_DIR="$root/run"
export SPEECHD_ADDRESS="unix_socket:$root/speechd.sock"

# Hard limit on the server: it can never outlive the benchmark by more than this.
setsid timeout -s KILL 120 speech-dispatcher -s -c unix_socket -S "$root/speechd.sock" -t 120 \
  -C "$root/conf" -L "$root/log" -P "$root/pid" </dev/null >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -S "$root/speechd.sock" ] && break; sleep 0.05; done
[ -S "$root/speechd.sock" ] || { echo "private speech server did not start" >&2; exit 1; }

# Warm-up (page cache, the server's first client), then 5 alternating rounds of 10 calls each.
"$ours" 5 >/dev/null
"$baseline" 5 >/dev/null
: > "$root/ours.txt"
: > "$root/baseline.txt"
for _ in 1 2 3 4 5; do
  "$ours" 10 >> "$root/ours.txt"
  "$baseline" 10 >> "$root/baseline.txt"
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_ms=$(median "$root/ours.txt")
base_ms=$(median "$root/baseline.txt")
echo "calls: ours $(wc -l < "$root/ours.txt"), baseline $(wc -l < "$root/baseline.txt")"
awk -v o="$ours_ms" -v b="$base_ms" 'BEGIN { printf "speech: ours %.2f ms, baseline %.2f ms, ratio %.2f\n", o, b, o / b }'
