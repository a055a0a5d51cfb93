#!/bin/sh
# The korrin(1) manual page as the build made it: groff formats it without a
# warning (and man too, where man-db is installed), and every option that
# `korrin --help` or `korrin play --help` lists is in its OPTIONS section, so
# that a new option cannot reach the help alone.
#
#   sh manual_test.sh path/to/korrin path/to/korrin.1
set -u
korrin=$1
manual=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# preconv (-k) for the page's UTF-8, tbl (-t) for any table, every warning.
if groff -k -t -man -Tutf8 -ww -z "$manual" 2>"$work/warnings" &&
  [ ! -s "$work/warnings" ]; then
  echo "ok: groff formats it without a warning"
else
  fail "groff -ww warns or fails:"
  cat "$work/warnings"
fi
if command -v man >/dev/null; then
  if MANWIDTH=80 man --warnings -l "$manual" >"$work/shown" 2>"$work/warnings" &&
    [ ! -s "$work/warnings" ] && [ -s "$work/shown" ]; then
    echo "ok: man -l shows it without a warning"
  else
    fail "man --warnings -l warns or fails:"
    cat "$work/warnings"
  fi
fi

# The page as plain text, no bold or underline, then its OPTIONS section:
# from its heading to the next one.
LC_ALL=C groff -k -t -man -Tascii -P -cbou "$manual" 2>/dev/null >"$work/text"
sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' "$work/text" >"$work/options"
grep -q -- '--plugin-dir' "$work/options" || fail "no OPTIONS section with options"
for args in "" play; do
  # shellcheck disable=SC2086
  "$korrin" $args --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' >"$work/listed"
  [ -s "$work/listed" ] || fail "korrin $args --help lists no options"
  while read -r option; do
    # The option as a word of its own, not a part of a longer one.
    if grep -q -E -- "(^|[^-a-z])$option([^-a-z]|\$)" "$work/options"; then
      echo "ok: korrin $args --help's $option is in OPTIONS"
    else
      fail "korrin $args --help lists $option, the manual's OPTIONS do not"
    fi
  done <"$work/listed"
done
exit $((failures > 0))
