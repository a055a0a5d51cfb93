#!/usr/bin/env bash
# The project's commands, each doing all its own set-up on a fresh clone:
#
#   ./pickladder.sh play [korrin play options]   build, then play a whole match
#   ./pickladder.sh test [ctest options]         build, then run the test suite
#   ./pickladder.sh release                      build, test and pack a release
#   ./pickladder.sh install SET...               install the packages of the sets
#
# play and test first install what their build lacks (play: what korrin and
# the module need; test: the whole native build, Google Benchmark included):
# on Debian and Ubuntu through apt (as root, or with sudo), elsewhere by naming
# the packages and stopping before anything is built. Then they check that
# CMake and the compiler are new enough. A second run installs nothing and
# rebuilds only what changed, in the same build/ tree as the default preset.
#
# A verb is a function verb_NAME: a new one is found by its name, and wants a
# line in usage.
set -euo pipefail
cd "$(dirname "$0")"
self=./pickladder.sh
# heading, step, fail, and the number of test jobs.
# shellcheck source=tools/steps.sh
source tools/steps.sh

# The packages of each set, as Debian names them; this is the one list of each.
# Names carry no compiler version (clang, libclang-rt-dev, not -14), so that
# one list holds on Debian 12 and 13 alike.
# play: what configuring the native build and building korrin and the module
# need (pkg-config finds libedit; CLI11's and GoogleTest's CMake packages come
# with their -dev packages; the build configures the tests, so GoogleTest is
# here too). native: the whole native build and its tests, play's and Google
# Benchmark (nm, from binutils, reads the module's exports; faketime freezes
# the clock for the test that replays a match; pandoc makes korrin's manual
# page, which groff, from groff-base, checks; rsvg-convert renders the
# picture of a match, which its test reads back with pypng). The other sets
# belong to the optional stages that .ci/run adds.
packages_of() {
  case "$1" in
    play) echo g++ cmake ninja-build pkg-config libgtest-dev libcli11-dev libedit-dev ;;
    native) echo "$(packages_of play)" binutils libbenchmark-dev faketime pandoc groff-base librsvg2-bin python3-png ;;
    format) echo clang-format git ;;
    valgrind) echo valgrind ;;
    fuzz) echo clang libclang-rt-dev ;;
    # The MinGW-w64 cross compiler (posix threads), 64-bit Wine to run its
    # tests (wine brings wineserver), and GoogleTest's sources to build for it.
    windows) echo g++-mingw-w64-x86-64-posix wine64 wine googletest ;;
    # What release.sh needs besides the native and Windows builds.
    release) echo zip git ;;
    # What .ci/fresh_root needs to make a fresh Debian root.
    roots) echo mmdebstrap ;;
    *) return 1 ;;
  esac
}
all_sets="play native format valgrind fuzz windows release roots"

# Sets installed without their recommends. The native build uses none of
# its (make, man pages, libc-devtools with image and font libraries), which
# would add 36 packages (17 MB) to a fresh machine; Wine's would pull in 32-bit
# Wine, fonts and media libraries.
without_recommends() {
  [[ "$1" == play || "$1" == native || "$1" == windows ]]
}

# Prints, one a line, those of the packages named that dpkg does not have
# installed. One dpkg-query for all of them: it lists the known ones (a
# package of several architectures once for each), and the ones it has never
# heard of are missing too.
missing_packages() {
  local status
  status="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "$@" 2>/dev/null || true)"
  local nl=$'\n' package
  for package in "$@"; do
    if [[ "$nl$status$nl" != *"$nl$package installed$nl"* ]]; then
      echo "$package"
    fi
  done
}

# Stops before anything is built, saying why and what to install.
# Usage: cannot_install REASON WHAT_TO_DO PACKAGES_OR_COMMAND
cannot_install() {
  {
    echo "$self: cannot install the packages the build needs: $1."
    echo "$2:"
    echo "    $3"
    case "$(uname -s)" in
      MINGW* | MSYS* | CYGWIN*)
        echo "On Windows, build with MSYS2's MinGW-w64 toolchain instead: see"
        echo "\"Building on Windows itself\" in docs/windows.md."
        ;;
    esac
  } >&2
  exit 1
}

apt_updated=
# Installs the packages given (all of them missing) through apt-get, updating
# the package lists first on the first call.
# Usage: apt_install with|without PACKAGE...   (with or without recommends)
apt_install() {
  local recommends="$1"
  shift
  local as_root=() options=(-q -y)
  if ((EUID != 0)); then
    as_root=(sudo)
  fi
  if [[ "$recommends" == without ]]; then
    options+=(--no-install-recommends)
  fi
  if [[ -z "$apt_updated" ]]; then
    step "apt-get update" ${as_root[@]+"${as_root[@]}"} \
      env DEBIAN_FRONTEND=noninteractive apt-get -qq update
    apt_updated=yes
  fi
  step "installing $*" ${as_root[@]+"${as_root[@]}"} \
    env DEBIAN_FRONTEND=noninteractive apt-get "${options[@]}" install "$@"
}

# Makes sure every package of the sets named is installed. When dpkg has them
# all, this costs one dpkg-query and makes no apt call.
verb_install() {
  (($# > 0)) || fail "install: name the sets, among: $all_sets"
  local set wanted=() missing=() plain=() bare=() package
  # Without apt the script can never install them, so running it again would
  # only stop again: the presets do the same steps without it.
  local elsewhere="Install these (Debian's names), then build and test with the CMake presets as README.md shows"
  for set in "$@"; do
    packages_of "$set" >/dev/null || fail "install: no set $set (the sets: $all_sets)"
    # Word splitting of the list is meant: package names have no spaces.
    # shellcheck disable=SC2207
    wanted+=($(packages_of "$set"))
  done
  if ! command -v dpkg-query >/dev/null; then
    cannot_install "this machine has no dpkg" "$elsewhere" "${wanted[*]}"
  fi
  for set in "$@"; do
    # shellcheck disable=SC2046
    for package in $(missing_packages $(packages_of "$set")); do
      missing+=("$package")
      if without_recommends "$set"; then
        bare+=("$package")
      else
        plain+=("$package")
      fi
    done
  done
  ((${#missing[@]})) || return 0
  if ! command -v apt-get >/dev/null; then
    cannot_install "this machine has no apt-get" "$elsewhere" "${missing[*]}"
  fi
  if ((EUID != 0)) && ! command -v sudo >/dev/null; then
    cannot_install "it runs as $(id -un), not as root, and there is no sudo" \
      "Have root install them, then run it again" "apt-get install ${missing[*]}"
  fi
  if ((${#plain[@]})); then
    apt_install with "${plain[@]}"
  fi
  if ((${#bare[@]})); then
    apt_install without "${bare[@]}"
  fi
}

# Whether version $1 is $2 or newer (numbers with dots).
version_at_least() {
  [[ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" == "$2" ]]
}

# The least versions the build is known to need: the presets' format needs
# CMake 3.25; GCC 12 and clang 14 (Debian 12's) are the oldest compilers tried.
# Checked after installing, so that a machine whose packages are too old
# (Ubuntu 22.04 has CMake 3.22) hears so before CMake fails on the presets.
check_versions() {
  local cmake_version compiler="${CXX:-c++}" compiler_version least name
  cmake_version="$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p')"
  [[ -n "$cmake_version" ]] || fail "cannot tell the version of cmake ($(command -v cmake || echo none found))"
  version_at_least "$cmake_version" 3.25 ||
    fail "CMake $cmake_version is too old: the presets need CMake 3.25 or newer." \
      "Install a newer CMake (Debian 12 and Ubuntu 24.04 have one), put it first in PATH, and run this again."
  command -v "$compiler" >/dev/null || fail "no C++ compiler $compiler in PATH"
  compiler_version="$("$compiler" -dumpfullversion -dumpversion 2>/dev/null | head -n 1)"
  if "$compiler" --version 2>/dev/null | head -n 1 | grep -q clang; then
    name=clang least=14
  elif "$compiler" --version 2>/dev/null | head -n 1 | grep -qE 'g\+\+|GCC'; then
    name=GCC least=12
  else
    return 0
  fi
  version_at_least "$compiler_version" "$least" ||
    fail "$name $compiler_version ($compiler) is too old: the build needs $name $least or newer (the oldest it is tried with)." \
      "Install a newer compiler and set CXX to it (CXX=g++-12, say), then run this again; an older build/ must be removed first."
}

# Configures the native build in build/, as the default preset does; CMake and
# Ninja redo only what changed since the last run. Usage: configure [-DVAR=VALUE...]
configure() {
  check_versions
  step configure cmake --preset default "$@"
}

# Only what a match needs: the program and the module (pluginsdk comes with
# them), from the play set. Google Benchmark is not needed: the benchmarks
# are configured only where it is installed (PICKLADDER_BUILD_BENCHMARKS AUTO).
verb_play() {
  verb_install play
  configure
  step build cmake --build --preset default --target korrin PickLadder
  step play build/korrin play "$@"
}

# Everything, the benchmarks and the manual page too: the suite runs each
# benchmark once and checks the page.
verb_test() {
  verb_install native
  configure -DPICKLADDER_BUILD_BENCHMARKS=ON -DPICKLADDER_BUILD_MANUAL=ON
  step build cmake --build --preset default
  step test ctest --preset default "$@"
}

# Installs what a release needs, then builds, tests and packs it (release.sh).
verb_release() {
  verb_install native windows release
  check_versions
  step release ./release.sh "$@"
}

usage() {
  echo "usage: $self play [korrin play options] | test [ctest options] | release | install SET..."
  echo "  play     install what is missing, build, play a whole match in korrin"
  echo "  test     install what is missing, build, run the test suite"
  echo "  release  install what is missing, build, test and pack a release in dist/"
  echo "  install  install the packages of the sets named: $all_sets"
}

verb="${1:-}"
case "$verb" in
  help | -h | --help)
    usage
    exit 0
    ;;
esac
if [[ -z "$verb" ]]; then
  usage >&2
  exit 2
fi
if [[ "$(type -t "verb_$verb")" != function ]]; then
  {
    echo "$self: unknown command \"$verb\""
    usage
  } >&2
  exit 2
fi
shift
"verb_$verb" "$@"
