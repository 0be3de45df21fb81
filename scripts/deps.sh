#!/usr/bin/env bash
# Installs the Debian packages that one kind of work needs. Idempotent: packages already present
# are skipped, and apt is only called when something is missing.
#
#   scripts/deps.sh run      building the project and running the program (make run)
#   scripts/deps.sh demo     that, and the example panel's local servers (make demo)
#   scripts/deps.sh package  that, and building the .deb (make package)
#   scripts/deps.sh test     that, and every test, the fuzz targets and the format check, and
#                            the fresh-machine check (make test)
#   scripts/deps.sh fresh    the fresh-machine check alone (scripts/fresh-check.sh)
#   scripts/deps.sh bench    building, and the benchmarks (make bench)
#   scripts/deps.sh icons    rendering the icon set (scripts/make-icons.sh)
#   scripts/deps.sh [all]    everything above
set -euo pipefail

# Everything `cmake --build` of the program needs. The tests are built only with BUILD_TESTING
# (make test), so what they need is under tests below, not here.
build=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  # image decoding and menu models (and the key names of their accelerators) of the built-ins,
  # in the display-free build too
  libgdk-pixbuf-2.0-dev libglib2.0-dev libxkbcommon-dev
  nlohmann-json3-dev libsimdjson-dev libbrotli-dev brotli libsodium-dev libicu-dev
  # msgfmt, which builds the catalogues of the window's texts
  gettext
  # the linker that lays the program's start-up functions side by side (cmake/StartupOrder.cmake)
  lld
)
# What the program starts at run time: the speech client and the desktop's file opener.
runtime=(speech-dispatcher xdg-utils)
# CPack's .deb generator: dpkg-shlibdeps computes the dependencies, `file` finds the binaries.
package=(dpkg-dev file)
# A private display with a window manager and session bus, for everything that opens a window.
display=(xvfb xauth openbox xdotool x11-utils x11-xkb-utils dbus dbus-x11)
tests=(
  # the unit and conformance tests, and the interpreter that the scripted tests run under
  libgtest-dev libgmock-dev python3
  # the sanitizer build and the fuzz targets, the format check
  clang libclang-rt-14-dev clang-format
  # the static analysis of make test
  clang-tidy
  # end-to-end tests: test servers, certificates, signed installers, the page-side baselines
  python3-pytest openssl minisign nodejs
  # the Persian locale that the tests of the window's Persian texts compile and run under
  locales
  # the Persian and English spelling dictionaries of the spelling tests (the package recommends
  # them; without them spelling is off)
  myspell-fa hunspell-en-us
  # the drag source program of the drop tests, the stand-in network manager of the recovery tests
  python3-gi gir1.2-gtk-3.0
  # the accessibility bus and registry through which the tests read and press the window's
  # menus, bars and dialogs
  at-spi2-core gir1.2-atspi-2.0
  # checks of the installed desktop entry and metainfo, and Debian's checks of the .deb
  desktop-file-utils appstream lintian
  # the type check of the panel developers' declarations and of the example panel (tsc)
  node-typescript
  # the image tests' reference decoder and test images, and the WebP decoder that the package
  # recommends, so that the WebP case always runs
  imagemagick webp-pixbuf-loader
)
# The fresh-machine check: debootstrap makes the system, and its windows are looked for on a
# private display of this machine (the fresh system gets nothing that `make run` did not install).
fresh=(debootstrap xvfb xdotool)
bench=(libbenchmark-dev python3 openssl minisign nodejs imagemagick)
# make demo: the end-to-end tests' local https server and certificates, a signed demo installer.
demo=(python3 openssl minisign)
icons=(librsvg2-bin imagemagick)

kind=${1:-all}
case "$kind" in
  run) packages=("${build[@]}" "${runtime[@]}") ;;
  demo) packages=("${build[@]}" "${runtime[@]}" "${demo[@]}") ;;
  package) packages=("${build[@]}" "${runtime[@]}" "${package[@]}") ;;
  test)
    packages=("${build[@]}" "${runtime[@]}" "${package[@]}" "${display[@]}" "${tests[@]}"
      "${fresh[@]}")
    ;;
  fresh) packages=("${fresh[@]}") ;;
  bench) packages=("${build[@]}" "${runtime[@]}" "${display[@]}" "${bench[@]}") ;;
  icons) packages=("${icons[@]}") ;;
  all)
    packages=("${build[@]}" "${runtime[@]}" "${package[@]}" "${display[@]}" "${tests[@]}"
      "${fresh[@]}" "${bench[@]}" "${icons[@]}" "${demo[@]}")
    ;;
  *)
    echo "usage: $0 [run|demo|package|test|fresh|bench|icons|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
