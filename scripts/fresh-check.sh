#!/usr/bin/env bash
# The README's commands on a fresh machine. A minimal Debian 12 system made with debootstrap
# (variant minbase, with git, make, sudo and ca-certificates, and this machine's Debian apt
# sources) gets a clean clone of one commit of this repository and nothing else; there, as root
# with a clean environment, in this order:
#
#   make run             the very first command; passes when the program's window appears
#   make package         ALLOW_UNSIGNED_UPDATES=1, since a check build carries no update key;
#                        it must not rebuild the program that `make run` built
#   apt-get install ./<package>.deb, then the installed program, started by name with the build
#                        tree moved away, until its window appears
#   lintian              on the .deb: no error and no warning (overrides ship in the package)
#   apt-get remove       the package; its program is gone afterwards
#
# Windows are looked for on a private Xvfb of this machine, not of the fresh system, so that the
# check adds nothing there that `make run` might then find by luck. The base system is made once
# per machine and copied for every run; downloaded packages are kept beside it, so a later run
# downloads only what changed (what is installed is decided afresh each time).
#
#   scripts/fresh-check.sh
#
#   FRESH_COMMIT   the commit to check (default HEAD: what is committed, not the work tree)
#   FRESH_CACHE    the base system and the downloaded packages (default /var/cache/vimel-fresh-check)
#   FRESH_WORK     the run's system and its logs, one run at a time (default
#                  /var/tmp/vimel-fresh-check); the system is removed after a passing run and
#                  kept after a failing one, until the next run
#   FRESH_TIMEOUT  seconds that each program may take to show its window; `make run` installs
#                  and builds first (default 1800)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
commit_spec=${FRESH_COMMIT:-HEAD}
cache=$(realpath -m "${FRESH_CACHE:-/var/cache/vimel-fresh-check}")
work=$(realpath -m "${FRESH_WORK:-/var/tmp/vimel-fresh-check}")
timeout=${FRESH_TIMEOUT:-1800}
suite=bookworm
include=ca-certificates,git,make,sudo

if [ "$(id -u)" -ne 0 ]; then
  exec sudo env FRESH_COMMIT="$commit_spec" FRESH_CACHE="$cache" FRESH_WORK="$work" \
    FRESH_TIMEOUT="$timeout" "$0" "$@"
fi

# Every mount of the check is made in a mount namespace of its own, so that none of them
# propagates to the rest of the machine, and none outlives the check even if it is killed.
if [ -z "${FRESH_CHECK_IN_NAMESPACE:-}" ]; then
  "$repo/scripts/deps.sh" fresh
  export FRESH_CHECK_IN_NAMESPACE=1
  exec unshare --mount --propagation private "$0" "$@"
fi

commit=$(git -C "$repo" rev-parse --verify --quiet "$commit_spec^{commit}") ||
  { echo "fresh check: $commit_spec is not a commit of $repo" >&2; exit 2; }
subject=$(git -C "$repo" log -1 --format=%s "$commit")

mkdir -p "$cache" "$(dirname "$work")"
exec 9> "$work.lock"
flock -n 9 || { echo "fresh check: another one runs in $work" >&2; exit 1; }

root=$work/root
logs=$work/logs
check_start=$SECONDS
summary=()
# note TEXT SECONDS: one line of the closing summary, printed as it is known.
note() {
  local line
  printf -v line '  %-58s %5ss' "$1" "$2"
  summary+=("$line")
  echo "$line"
}

# ---- Cleaning up: the run's processes, its display and its mounts ---------------------------
mounts=()
xvfb_pid=""
# Processes whose root is the run's system: started by this check, ended by their ids.
chroot_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
end_chroot_processes() {
  local pids attempt
  for attempt in TERM TERM TERM KILL; do
    pids=$(chroot_pids)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -s "$attempt" $pids 2>/dev/null || true
    sleep 1
  done
}
# Mount points under the run's system, deepest first.
mounts_under() {
  awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo |
    sort -r
}
unmount_all() {
  local i m
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
  # Left over by a run that was killed before it could clean up.
  for m in $(mounts_under "$root"); do umount -l "$m" 2>/dev/null || true; done
}
remove_root() {
  unmount_all
  if [ -n "$(mounts_under "$root")" ]; then
    echo "fresh check: $root still has mounts, not removed" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
passed=0
cleanup() {
  set +e
  end_chroot_processes
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  unmount_all
  if [ "$passed" = 1 ]; then
    local t=$SECONDS
    remove_root && echo "fresh check: the run's system removed in $((SECONDS - t))s"
  elif [ -d "$root" ]; then
    echo "fresh check: the system is kept in $root, the logs in $logs" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# fail STEP LOG MESSAGE: the failing step, the end of its log, and the summary so far.
fail() {
  echo "fresh check: FAILED at $1: $3" >&2
  if [ -n "$2" ] && [ -f "$2" ]; then
    echo "---- last lines of $2 ----" >&2
    tail -n 40 "$2" >&2
    echo "----" >&2
  fi
  echo "fresh check of ${commit:0:12} failed after $((SECONDS - check_start))s" >&2
  exit 1
}

# ---- The base system, made once per machine --------------------------------------------------
# This machine's Debian apt sources: entries signed with Debian's archive keyring or, without a
# Signed-By, on a debian.org host. Sources of other vendors need keys that a fresh Debian system
# does not have and are not part of one.
debian_sources() {  # debian_sources OUT_DIR
  local out=$1 file
  mkdir -p "$out/sources.list.d"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)[Ss]igned-[Bb]y:[^\n]*debian-archive/ { print; next }
         !/(^|\n)[Ss]igned-[Bb]y:/ && /(^|\n)URIs:[^\n]*[.\/]debian\.org/ { print }' "$file" \
      > "$out/sources.list.d/${file##*/}"
    [ -s "$out/sources.list.d/${file##*/}" ] || rm -f "$out/sources.list.d/${file##*/}"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    local target=$out/sources.list.d/${file##*/}
    [ "$file" = /etc/apt/sources.list ] && target=$out/sources.list
    grep -E '^[[:space:]]*deb(-src)?[[:space:]]' "$file" |
      grep -E 'debian-archive|^[^[]*[./]debian\.org' > "$target" || true
    [ -s "$target" ] || rm -f "$target"
  done
  if [ -z "$(ls -A "$out/sources.list.d")" ] && [ ! -f "$out/sources.list" ]; then
    echo "fresh check: this machine has no Debian apt sources to copy" >&2
    return 1
  fi
}
# The first URI of a Debian source for the suite itself, for debootstrap.
mirror_of() {  # mirror_of SOURCES_DIR
  local found
  found=$(cat "$1"/sources.list.d/*.sources 2>/dev/null || true)
  found=$(printf '%s\n' "$found" | awk -v suite="$suite" '
    BEGIN { RS = "" }
    { uri = ""; ok = 0
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^URIs:/) { split(lines[i], f, " "); uri = f[2] }
        if (lines[i] ~ /^Suites:/) { m = split(lines[i], s, " "); for (j = 2; j <= m; j++) if (s[j] == suite) ok = 1 }
      }
      if (ok && uri != "") { print uri; exit } }')
  if [ -z "$found" ]; then
    found=$(cat "$1/sources.list" "$1"/sources.list.d/*.list 2>/dev/null || true)
    found=$(printf '%s\n' "$found" | sed -E 's/\[[^]]*\]//' |
      awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }')
  fi
  echo "${found:-http://deb.debian.org/debian}"
}

sources=$work/apt-sources
rm -rf "$sources"
debian_sources "$sources" || exit 1
mirror=$(mirror_of "$sources")
base=$cache/$suite-base
recipe="debootstrap --variant=minbase --include=$include $suite $mirror"
t=$SECONDS
{
  flock 8
  if [ ! -x "$base/bin/bash" ] || [ "$(cat "$base.recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "fresh check: making the base system ($recipe)"
    rm -rf --one-file-system "$base.new" "$base"
    rm -f "$base.recipe"
    debootstrap --variant=minbase --include="$include" "$suite" "$base.new" "$mirror" \
      > "$cache/debootstrap.log" 2>&1 ||
      { tail -n 20 "$cache/debootstrap.log" >&2; fail "the base system" "" "debootstrap failed"; }
    # Services are not started by package scripts in a system that is not booted.
    printf '#!/bin/sh\nexit 101\n' > "$base.new/usr/sbin/policy-rc.d"
    chmod 755 "$base.new/usr/sbin/policy-rc.d"
    mv "$base.new" "$base"
    echo "$recipe" > "$base.recipe"
    base_made="made"
  else
    base_made="kept"
  fi
} 8> "$cache/base.lock"
note "base system ($base_made, $base)" $((SECONDS - t))

# ---- The run's system: a copy of the base, the sources, a clone of the commit ----------------
t=$SECONDS
remove_root
rm -rf "$logs"
mkdir -p "$logs" "$cache/apt-archives/partial"
note "the previous run's system removed" $((SECONDS - t))
t=$SECONDS
cp -a "$base" "$root"
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
cp -a "$sources"/. "$root/etc/apt/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q --no-checkout --no-hardlinks "$repo" "$root/project"
git -C "$root/project" checkout -q --detach "$commit"
identifier=$(sed -n 's/^inline constexpr std::string_view identifier = "\(.*\)";$/\1/p' \
  "$root/project/config/identity.hpp")
[ -n "$identifier" ] || fail "the clone" "" "config/identity.hpp names no identifier"

# The system's root is a mount point of its own, as / is on a real machine.
bind() {  # bind SOURCE TARGET [mount options...]
  local source=$1 target=$2
  shift 2
  mount "$@" "$source" "$target"
  mounts+=("$target")
}
bind "$root" "$root" --bind
bind /dev "$root/dev" --bind
bind /dev/pts "$root/dev/pts" --bind
bind shm "$root/dev/shm" -t tmpfs -o mode=1777
bind proc "$root/proc" -t proc
bind sys "$root/sys" -t sysfs
bind tmp "$root/tmp" -t tmpfs -o mode=1777
bind "$cache/apt-archives" "$root/var/cache/apt/archives" --bind

# The private display (Xvfb picks a free number and writes it to descriptor 6), reachable from
# the system through its socket.
display_file=$logs/xvfb-display
Xvfb -displayfd 6 -nolisten tcp -screen 0 1280x800x24 6> "$display_file" > "$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "the display" "$logs/xvfb.log" "Xvfb did not start"
  sleep 0.1
done
display=:$(tr -dc 0-9 < "$display_file")
[ "$display" != ":" ] || fail "the display" "$logs/xvfb.log" "Xvfb gave no display number"
mkdir -p "$root/tmp/.X11-unix"
touch "$root/tmp/.X11-unix/X${display#:}"
bind "/tmp/.X11-unix/X${display#:}" "$root/tmp/.X11-unix/X${display#:}" --bind
note "system copied, commit ${commit:0:12} cloned, display $display" $((SECONDS - t))
[ ${#subject} -le 72 ] || subject="${subject:0:69}..."
echo "fresh check: ${commit:0:12} \"$subject\""

# in_system COMMAND...: as root in the run's system with a clean environment.
in_system() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
# Lines of standard input with the seconds since START in front.
stamp() {  # stamp START
  local line now
  while IFS= read -r line; do
    printf -v now '%(%s)T' -1
    printf '[%4ds] %s\n' $((now - $1)) "$line"
  done
}
# step LOG COMMAND...: a command in the system, logged with time stamps; its status returned.
step() {
  local log=$1 start
  shift
  printf -v start '%(%s)T' -1
  set +e
  in_system "$@" < /dev/null 2>&1 | stamp "$start" > "$log"
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}

# wait_for_window STARTER LOG NAME: waits until a window of the program is shown (its X class
# name is the identifier) while the command STARTER (a process id) runs, and sets `window` to
# its id. Fails when the command ends first or the time is up.
window=""
wait_for_window() {
  local starter=$1 log=$2 name=$3 start=$SECONDS status
  while :; do
    window=$(DISPLAY=$display xdotool search --onlyvisible --classname "^${identifier//./\\.}\$" \
      2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && return 0
    if ! kill -0 "$starter" 2>/dev/null; then
      status=0
      wait "$starter" || status=$?
      fail "$name" "$log" "it ended with status $status before a window of $identifier appeared"
    fi
    [ $((SECONDS - start)) -lt "$timeout" ] ||
      fail "$name" "$log" "no window of $identifier within ${timeout}s"
    sleep 1
  done
}
# close_program WINDOW STARTER: ends the program that shows WINDOW (its process in the system)
# and waits for the command that started it.
close_program() {
  local window=$1 starter=$2 pid
  pid=$(DISPLAY=$display xdotool getwindowpid "$window" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  for _ in $(seq 20); do
    kill -0 "$starter" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$starter" 2>/dev/null; then end_chroot_processes; fi
  wait "$starter" 2>/dev/null || true
  end_chroot_processes
}

# ---- make run, the first command on the fresh system ---------------------------------------
t=$SECONDS
step "$logs/make-run.log" env DISPLAY="$display" sh -c 'cd /project && exec make run' &
starter=$!
wait_for_window "$starter" "$logs/make-run.log" "make run"
shown=$((SECONDS - t))
close_program "$window" "$starter"
# From the log's time stamps: deps.sh ends where the configure command is shown, the build where
# the program is started.
configured=$(sed -n 's/^\[ *\([0-9]*\)s\] + cmake -S .*/\1/p' "$logs/make-run.log" | head -n 1)
started=$(sed -n 's/^\[ *\([0-9]*\)s\] \.\/build\/vimel-volunteer$/\1/p' "$logs/make-run.log" |
  head -n 1)
note "make run: deps.sh run" "${configured:-?}"
note "make run: configure and build" "$((${started:-0} - ${configured:-0}))"
note "make run: window of $identifier, in all after" "$shown"

# ---- make package, then the package installed and started ----------------------------------
program=/project/build/vimel-volunteer
before=$(stat -c %Y "$root$program")
t=$SECONDS
step "$logs/make-package.log" sh -c 'cd /project && exec make package ALLOW_UNSIGNED_UPDATES=1' ||
  fail "make package" "$logs/make-package.log" "status $?"
[ "$(stat -c %Y "$root$program")" = "$before" ] ||
  fail "make package" "$logs/make-package.log" "it rebuilt the program that make run built"
debs=("$root"/project/build/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
  fail "make package" "$logs/make-package.log" "expected one .deb in build/, found ${#debs[@]}"
deb=${debs[0]#"$root"}
note "make package: ${deb##*/}" $((SECONDS - t))

t=$SECONDS
step "$logs/install.log" env DEBIAN_FRONTEND=noninteractive apt-get install -y "./${deb#/}" ||
  fail "apt-get install" "$logs/install.log" "status $?"
# From now on the package's files alone: the build tree is out of the way.
mv "$root/project" "$root/root/project-moved"
deb=/root/project-moved/${deb#/project/}
installed=$(in_system sh -c 'command -v vimel-volunteer' || true)
owner=$(in_system dpkg -S "${installed:-/usr/bin/vimel-volunteer}" 2>/dev/null || true)
[ "$installed" = /usr/bin/vimel-volunteer ] && [ -n "$owner" ] ||
  fail "apt-get install" "$logs/install.log" "no vimel-volunteer of the package on the search path"
note "apt-get install ./${deb##*/}" $((SECONDS - t))

t=$SECONDS
step "$logs/installed-run.log" env DISPLAY="$display" vimel-volunteer &
starter=$!
wait_for_window "$starter" "$logs/installed-run.log" "the installed program"
shown=$((SECONDS - t))
close_program "$window" "$starter"
note "installed program (build tree moved away): window after" "$shown"

# ---- Debian's own checks of the package ------------------------------------------------------
t=$SECONDS
step "$logs/lintian-install.log" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends lintian ||
  fail "lintian" "$logs/lintian-install.log" "installing lintian failed"
note "lintian installed" $((SECONDS - t))
t=$SECONDS
# As an ordinary user, as lintian asks to be run, on a copy it can read.
mkdir -p "$root/tmp/lintian"
cp "$root$deb" "$root/tmp/lintian/"
chmod -R a+rwX "$root/tmp/lintian"
set +e
in_system runuser -u nobody -- env HOME=/tmp/lintian \
  lintian --fail-on error,warning --show-overrides "/tmp/lintian/${deb##*/}" \
  > "$logs/lintian.log" 2>&1
lintian_status=$?
set -e
echo "---- lintian ${deb##*/} (status $lintian_status) ----"
cat "$logs/lintian.log"
echo "----"
[ "$lintian_status" -eq 0 ] || fail "lintian" "" "errors or warnings on ${deb##*/}"
note "lintian: no error, no warning" $((SECONDS - t))

t=$SECONDS
step "$logs/remove.log" env DEBIAN_FRONTEND=noninteractive apt-get remove -y vimel-volunteer ||
  fail "apt-get remove" "$logs/remove.log" "status $?"
[ ! -e "$root/usr/bin/vimel-volunteer" ] ||
  fail "apt-get remove" "$logs/remove.log" "/usr/bin/vimel-volunteer is still there"
note "apt-get remove vimel-volunteer" $((SECONDS - t))

passed=1
echo "fresh check of ${commit:0:12} passed in $((SECONDS - check_start))s:"
printf '%s\n' "${summary[@]}"
