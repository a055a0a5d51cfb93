#!/usr/bin/env bash
# Builds the release packages into dist/, from this commit:
#   PickLadder-VERSION-windows-x86_64.zip   PickLadder.dll and the player's guide
#   korrin-VERSION-windows-x86_64.zip       korrin.exe, korrin-trial.exe,
#                                           pluginsdk.dll, PickLadder.dll, README.txt
#   korrin-VERSION-linux-x86_64.tar.gz      korrin, libpluginsdk.so, PickLadder.so,
#                                           README.txt, korrin.1, bash-completion/korrin
#   SHA256SUMS                              the sums of the three archives
#   RELEASE-NOTES.md                        the release's page: how to check the
#                                           download first, the sums, the files
#
# Both release trees (build-release/, build-release-windows/) are made anew,
# built optimised without debug info, stripped, and tested whole (the native
# suite, and the Windows suite under Wine); the archives are packed from those
# very trees. Then the packages are unpacked in a fresh temporary folder and a
# whole match is played from each korrin archive.
#
# Two runs of one commit give byte-identical files: no time stamps (all times
# are SOURCE_DATE_EPOCH, the last commit's time when unset), members in a
# fixed order with fixed owners and modes, and no path of the build trees in
# the binaries. VERSION is the module's, from the project() line.
#
# Needs what the native and Windows builds need, plus tar, gzip, zip, git and
# sha256sum.
set -euo pipefail

if (($# > 1)); then
  echo "release.sh: it takes no arguments (--help)" >&2
  exit 2
fi
case "${1-}" in
  "") ;;
  -h | --help)
    echo "usage: ./release.sh"
    echo "Builds and tests both release trees from scratch and writes the"
    echo "packages and SHA256SUMS into dist/ (see the README's Releasing)."
    exit 0
    ;;
  *)
    echo "release.sh: unknown argument \"$1\": it takes none (--help)" >&2
    exit 2
    ;;
esac

cd "$(dirname "$0")"
root=$PWD
self=release.sh
# heading, step, fail, and the number of test jobs.
# shellcheck source=tools/steps.sh
source tools/steps.sh
# A release is held to CI's rules: warnings are errors.
hold_to_ci_rules

for tool in cmake ninja git tar gzip zip sha256sum wine; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (on Debian: see the README's Releasing section)"
done

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    fail "not a git clone: set SOURCE_DATE_EPOCH to the release's time"
fi
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] ||
  fail "SOURCE_DATE_EPOCH must be seconds since 1970, not \"$SOURCE_DATE_EPOCH\""
export SOURCE_DATE_EPOCH
if [[ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]]; then
  echo "release.sh: warning: the work tree has uncommitted changes; the" \
    "packages hold them and are not those of commit $(git rev-parse --short HEAD)" >&2
fi

native=build-release
windows=build-release-windows
rm -rf "$native" "$windows" dist
# These suites are the ones CI runs on the optimised trees that ship: the
# Windows suite under Wine runs here and nowhere else in .ci/run.
step "native release build from a clean tree, with the native suite" \
  cmake --workflow --preset release
step "Windows release build from a clean tree, with the Windows suite under Wine" \
  cmake --workflow --preset release-windows

version=$(sed -n 's/^#define PICKLADDER_VERSION_TEXT "\(.*\)"$/\1/p' \
  "$native/generated/plugin/version.h")
[[ -n "$version" ]] || fail "no version in $native/generated/plugin/version.h"
player=PickLadder-$version-windows-x86_64
korrin_windows=korrin-$version-windows-x86_64
korrin_linux=korrin-$version-linux-x86_64

heading "packing $version into dist/"
stage=$native/package
mkdir -p "$stage/$player" "$stage/$korrin_windows" "$stage/$korrin_linux" dist
cp "$windows/PickLadder.dll" "$stage/$player/"
# CRLF line ends, for Notepad.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/README.txt \
  >"$stage/$player/README.txt"
cp "$windows/korrin.exe" "$windows/korrin-trial.exe" "$windows/pluginsdk.dll" \
  "$windows/PickLadder.dll" "$stage/$korrin_windows/"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/korrin-windows.txt \
  >"$stage/$korrin_windows/README.txt"
cp "$native/korrin" "$native/libpluginsdk.so" "$native/PickLadder.so" \
  "$stage/$korrin_linux/"
sed -e "s/@VERSION@/$version/g" packaging/korrin-linux.txt \
  >"$stage/$korrin_linux/README.txt"
cp "$native/korrin.1" "$stage/$korrin_linux/"
# Named after the command, as bash-completion looks for it.
mkdir -p "$stage/$korrin_linux/bash-completion"
cp completion/korrin.bash "$stage/$korrin_linux/bash-completion/korrin"

# No build-tree path may reach a player: the binaries hold only the record's
# sourcePath, a path of the source folder.
if grep -r -l -F "$root/build-release" "$stage"; then
  fail "the files above hold a path of the build trees"
fi

# Modes and times as the archives record them, whatever the umask and clock.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$korrin_linux/korrin" "$stage/$korrin_linux"/*.so
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The zips unpack flat (Windows' "Extract all" makes the folder); the tarball
# has a folder of its own. zip: -X leaves out the owner and the extra time
# fields, so each member keeps only its DOS time, local time: hence TZ=UTC.
# Members in the order given.
(cd "$stage/$player" &&
  TZ=UTC zip -q -X -D -9 "$root/dist/$player.zip" PickLadder.dll README.txt)
(cd "$stage/$korrin_windows" &&
  TZ=UTC zip -q -X -D -9 "$root/dist/$korrin_windows.zip" \
    korrin.exe korrin-trial.exe pluginsdk.dll PickLadder.dll README.txt)
# gzip -n: no name or time in its header.
tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" --directory="$stage" "$korrin_linux" |
  gzip -9 -n >"dist/$korrin_linux.tar.gz"
(cd dist && sha256sum "$player.zip" "$korrin_windows.zip" \
  "$korrin_linux.tar.gz" >SHA256SUMS)
# The release's page, where a player reads first how to check the download.
awk -v version="$version" -v sums="$(cat dist/SHA256SUMS)" \
  '{ gsub(/@VERSION@/, version); if ($0 == "@SUMS@") print sums; else print }' \
  packaging/release-notes.md >dist/RELEASE-NOTES.md

heading "a whole match from each unpacked korrin archive"
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/pickladder-release.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT

# Unpacks ARCHIVE into a folder of its own in $unpacked, plays a whole match
# there with COMMAND... (run in the folder the archive holds the programs in),
# and fails unless the match ended. Output goes to a file, not a pipe: Wine's
# services inherit it and outlive korrin.exe, and a pipe would wait for them.
# Line ends are taken off: Wine writes CRLF through the console.
# Usage: play_unpacked NAME ARCHIVE SUBFOLDER COMMAND...
play_unpacked() {
  local name="$1" archive="$2" subfolder="$3"
  shift 3
  local folder="$unpacked/$name" transcript="$unpacked/$name.txt"
  mkdir "$folder"
  (cd "$folder" && cmake -E tar xf "$root/$archive")
  (cd "$folder/$subfolder" && "$@") >"$transcript" 2>&1 </dev/null || {
    cat "$transcript"
    fail "$* failed from $archive"
  }
  tr -d '\r' <"$transcript" | grep -q '^match ended after' ||
    fail "$* from $archive did not end a match"
  tr -d '\r' <"$transcript" | tail -n 15
}

# The way a player runs it: from the unpacked folder, nothing in
# LD_LIBRARY_PATH; korrin finds pluginsdk and PickLadder through $ORIGIN.
play_unpacked linux "dist/$korrin_linux.tar.gz" "$korrin_linux" \
  env -u LD_LIBRARY_PATH ./korrin play
# Wine in the Windows suite's own prefix.
play_unpacked windows "dist/$korrin_windows.zip" . \
  env WINEPREFIX="$root/$windows/wineprefix" WINEDEBUG=-all wine korrin.exe play
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX="$root/$windows/wineprefix" "$wineserver" -k 2>/dev/null || true

heading "dist/"
(cd dist && cat SHA256SUMS)
