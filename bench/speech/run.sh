#!/usr/bin/env bash
# How long tts_speak holds its caller, with a private speech server, against a bare C program
# starting the same three processes: alternating rounds (ROUNDS, default 7) of 15 calls per
# side, the median of the per-round ratios of the rounds' medians (bench/speech/run.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD=${BUILD:-build}
exec python3 bench/speech/run.py
