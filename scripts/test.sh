#!/usr/bin/env bash
# Builds and runs every test: first the formatting of every tracked C and C++ file, then the
# display-free libraries under the address and undefined-behaviour sanitizers (with the fuzz
# targets over their seed corpora), then the full program build with the end-to-end tests, which
# start their own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
ASAN=${ASAN:-build-asan}
JOBS=${JOBS:-$(nproc)}
GENERATOR=${GENERATOR:-Ninja}
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}

# Every tracked *.c, *.h, *.cpp and *.hpp file must be as clang-format 14 writes it with the
# repository's .clang-format (files generated at build time are not tracked, so not checked).
# Other clang-format versions format some constructs differently, so they are refused.
check_format() {
  if ! command -v "$CLANG_FORMAT" >/dev/null; then
    echo "$CLANG_FORMAT not found: run scripts/deps.sh (Debian package clang-format)" >&2
    return 1
  fi
  local version
  version=$("$CLANG_FORMAT" --version)
  if [[ ! $version =~ version\ 14\. ]]; then
    echo "the format check needs clang-format 14, $CLANG_FORMAT is: $version" >&2
    return 1
  fi
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "the format check reads the tracked files from git: run it in a git checkout" >&2
    return 1
  fi
  local files=() differ=() file
  mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
  for file in "${files[@]}"; do
    [ -e "$file" ] || continue  # deleted in the work tree, not yet in git
    "$CLANG_FORMAT" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
  done
  if [ ${#differ[@]} -ne 0 ]; then
    echo "formatting: ${#differ[@]} of ${#files[@]} files differ from .clang-format:" >&2
    printf '  %s\n' "${differ[@]}" >&2
    echo "fix each with: $CLANG_FORMAT -i <file>" >&2
    return 1
  fi
  echo "formatting: ${#files[@]} files as .clang-format has them"
}

# Every C++ file of the shell, the program's configuration and the program, as the program
# build compiles it, must pass clang-tidy 14 with the repository's .clang-tidy (warnings are
# errors there). Other versions check differently, so they are refused.
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}
check_tidy() {
  if ! command -v "$CLANG_TIDY" >/dev/null; then
    echo "$CLANG_TIDY not found: run scripts/deps.sh test (Debian package clang-tidy)" >&2
    return 1
  fi
  local root files log
  root=$(pwd)
  mapfile -t files < <(python3 - "$1/compile_commands.json" "$root" <<'PY'
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if f.startswith((root + "shell/", root + "config/", root + "src/")) and f.endswith(".cpp"):
        print(f)
PY
)
  log="$1/clang-tidy.log"
  printf '%s\n' "${files[@]}" | xargs -r -P "$JOBS" -n 4 "$CLANG_TIDY" -p "$1" --quiet >"$log" 2>/dev/null
  local status=$?
  if [ $status -ne 0 ] || grep -q -E '(warning|error):' "$log"; then
    grep -E -A3 '(warning|error):' "$log" >&2
    echo "clang-tidy: findings above (all in $log)" >&2
    return 1
  fi
  echo "clang-tidy: ${#files[@]} files, no finding"
}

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

# How long each part took, printed at the end.
times=()
part_start=$SECONDS
part_done() {
  times+=("$(printf '  %-44s %5ss' "$1" $((SECONDS - part_start)))")
  part_start=$SECONDS
}
print_times() { printf '%s\n' "time of each part:" "${times[@]}"; }

echo "== formatting (clang-format) =="
check_format || exit 1
part_done "formatting"

echo "== sanitizer build (clang, address + undefined) =="
CC=clang CXX=clang++ cmake -S . -B "$ASAN" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Debug \
  -DVIMEL_PURE_ONLY=ON -DVIMEL_SANITIZE=ON -DVIMEL_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$ASAN" -j "$JOBS"
part_done "sanitizer build ($ASAN)"
run_ctest "$ASAN" || { closing_line "$ASAN/ctest-summary.log"; exit 1; }
part_done "sanitizer tests and fuzz targets"

echo "== program build and end-to-end tests =="
cmake -S . -B "$BUILD" -G "$GENERATOR" -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
part_done "program build ($BUILD)"
echo "== static analysis (clang-tidy, .clang-tidy) =="
check_tidy "$BUILD" || exit 1
part_done "static analysis"
status=0
run_ctest "$BUILD" || status=1
part_done "unit, end-to-end and package tests"
print_times
closing_line "$ASAN/ctest-summary.log" "$BUILD/ctest-summary.log"
exit $status
