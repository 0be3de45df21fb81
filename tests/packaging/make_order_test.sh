#!/usr/bin/env bash
# The README's two commands, `make test` and `make run`, in either order and again, each on a
# scratch tree: the project's real Makefile and scripts/test.sh over a stub project whose
# configure step logs each run and whose "program" only logs that it was started, and a stub
# scripts/deps.sh that "installs" ninja the way the real one does on a fresh machine. The search
# path holds every program of the machine but ninja until then.
#
# Checked: every command succeeds; each build folder is configured afresh once, with one
# generator that every later configure keeps (Ninja once installed, or the one an existing
# folder was made with); `make run` starts the program, asks for the run packages and
# configures without the tests (BUILD_TESTING=OFF), `make test` asks for the test packages,
# configures both folders with them and ends with the fresh-machine check (a stub here).
#
#   make_order_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

ninja=$(command -v ninja || true)
[ -n "$ninja" ] || { echo "ninja is not installed: run scripts/deps.sh test" >&2; exit 1; }

# The machine's programs, ninja left out, as one folder of links.
farm="$work/path"
mkdir -p "$farm"
IFS=: read -r -a dirs <<< "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
for dir in "${dirs[@]}"; do
  for program in "$dir"/*; do
    name=${program##*/}
    case "$name" in ninja | ninja-build) continue ;; esac
    [ -x "$program" ] && [ ! -e "$farm/$name" ] && ln -s "$program" "$farm/$name"
  done
done

# make_tree NAME: a scratch tree with the real Makefile and test.sh over the stub project.
make_tree() {
  local tree="$work/$1"
  mkdir -p "$tree/scripts"
  cp "$source_dir/Makefile" "$tree/"
  cp "$source_dir/scripts/test.sh" "$tree/scripts/"
  [ -f "$source_dir/.clang-format" ] && cp "$source_dir/.clang-format" "$tree/"
  cat > "$tree/scripts/deps.sh" <<EOF
#!/usr/bin/env bash
# Stub: logs what was asked for, and installs ninja as the real script does for every kind.
echo "\$*" >> "$tree/deps.log"
ln -sfn "$ninja" "$farm/ninja"
EOF
  cat > "$tree/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(make_order_stub LANGUAGES NONE)
get_filename_component(folder \${CMAKE_BINARY_DIR} NAME)
if(NOT DEFINED CACHE{STUB_CONFIGURED})
  set(STUB_CONFIGURED 1 CACHE INTERNAL "")
  file(APPEND "$tree/configure.log" "fresh \${folder} \${CMAKE_GENERATOR}\n")
endif()
file(APPEND "$tree/configure.log" "again \${folder} \${CMAKE_GENERATOR}\n")
option(BUILD_TESTING "" OFF)
file(APPEND "$tree/testing.log" "\${folder} \${BUILD_TESTING}\n")
add_custom_target(vimel-volunteer ALL
  COMMAND \${CMAKE_COMMAND} -E copy \${CMAKE_SOURCE_DIR}/program.sh
          \${CMAKE_BINARY_DIR}/vimel-volunteer)
enable_testing()
add_test(NAME stub COMMAND \${CMAKE_COMMAND} -E true)
# The project's build always lists what it compiles (the static analysis reads it); the stub
# compiles nothing.
file(WRITE \${CMAKE_BINARY_DIR}/compile_commands.json "[]")
EOF
  cat > "$tree/program.sh" <<EOF
#!/bin/sh
echo "started \$0" >> "$tree/run.log"
EOF
  cat > "$tree/scripts/fresh-check.sh" <<EOF
#!/usr/bin/env bash
# Stub: logs that the fresh-machine check was run.
echo fresh >> "$tree/fresh.log"
EOF
  chmod +x "$tree/scripts/deps.sh" "$tree/scripts/fresh-check.sh" "$tree/program.sh"
  # scripts/test.sh reads the tracked files from git.
  git -C "$tree" init -q
  git -C "$tree" add -A
  touch "$tree/deps.log" "$tree/configure.log" "$tree/testing.log" "$tree/run.log" \
    "$tree/fresh.log"
}

failures=0
fail() {
  echo "FAIL [$scenario]: $*" >&2
  failures=$((failures + 1))
}

# step TREE TARGET: one make command on the restricted search path, its output shown on failure.
step() {
  local tree="$work/$1" target=$2
  if ! env -i PATH="$farm" HOME="$work/home" LANG=C.UTF-8 make -C "$tree" "$target" \
      > "$work/step.out" 2>&1; then
    fail "make $target failed; its output:"
    sed 's/^/  /' "$work/step.out" >&2
  fi
}

# expect TREE GENERATOR RUNS DEPS...: the logs of a scenario after its commands.
expect() {
  local tree="$work/$1" generator=$2 runs=$3
  shift 3
  local folder fresh
  for folder in build build-asan; do
    fresh=$(grep -c "^fresh $folder " "$tree/configure.log" || true)
    [ "$fresh" -eq 1 ] || fail "$folder was configured afresh $fresh times"
    if grep "^[a-z]* $folder " "$tree/configure.log" | grep -v " $folder $generator\$" >&2; then
      fail "$folder was configured with a generator other than $generator"
    fi
  done
  local started
  started=$(grep -c "^started ./build/vimel-volunteer\$" "$tree/run.log" || true)
  [ "$started" -eq "$runs" ] || fail "the program was started $started times, not $runs"
  local asked
  asked=$(paste -sd ' ' "$tree/deps.log")
  [ "$asked" = "$*" ] || fail "deps.sh was asked for \"$asked\", not \"$*\""
  # `make run` configures build/ without the tests, `make test` both folders with them.
  local target testing_want="" testing_got
  for target in "$@"; do
    case "$target" in run) testing_want+="OFF " ;; test) testing_want+="ON " ;; esac
  done
  testing_got=$(sed -n 's/^build //p' "$tree/testing.log" | paste -sd ' ')
  [ "$testing_got " = "$testing_want" ] ||
    fail "build/ was configured with BUILD_TESTING \"$testing_got\", not \"${testing_want% }\""
  if grep '^build-asan ' "$tree/testing.log" | grep -v ' ON$' >&2; then
    fail "build-asan/ was configured without the tests"
  fi
  # Every `make test` ends with the fresh-machine check; `make run` never runs it.
  local tests_run fresh_run
  tests_run=$(printf '%s\n' "$@" | grep -c '^test$' || true)
  fresh_run=$(grep -c '^fresh$' "$tree/fresh.log" || true)
  [ "$fresh_run" -eq "$tests_run" ] ||
    fail "the fresh-machine check ran $fresh_run times for $tests_run make test"
}

mkdir -p "$work/home"

# A fresh machine: no ninja until deps.sh has run, then each order twice over.
scenario="fresh machine, make test first"
rm -f "$farm/ninja"
make_tree test-first
step test-first test
step test-first run
step test-first test
step test-first run
expect test-first Ninja 2 test run test run

scenario="fresh machine, make run first"
rm -f "$farm/ninja"
make_tree run-first
step run-first run
step run-first test
step run-first run
step run-first test
expect run-first Ninja 2 run test run test

# An existing build folder made with Unix Makefiles while ninja is installed: kept, and the
# sanitizer folder made after it follows it.
scenario="existing build folder"
ln -sfn "$ninja" "$farm/ninja"
make_tree existing
env -i PATH="$farm" HOME="$work/home" cmake -S "$work/existing" -B "$work/existing/build" \
  -G "Unix Makefiles" > "$work/step.out" 2>&1 || fail "the first configure failed"
: > "$work/existing/testing.log"  # that configure was not a make target's
step existing run
step existing test
expect existing "Unix Makefiles" 1 run test

if [ "$failures" -ne 0 ]; then
  echo "make order: $failures failures" >&2
  exit 1
fi
echo "make order: every scenario configured once and started"
rm -rf "$work"
