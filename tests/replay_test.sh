#!/bin/sh
# What `korrin play --seed N` fixes, and how a whole match is replayed: the
# seed fixes which team scores each goal, the module shuffles the ladder from
# the clock, so a frozen clock (faketime) with the same seed gives the same
# match, byte for byte, and another frozen time the same goals on another
# ladder. The manual (docs/korrin.md) and `korrin play --help` say so.
#
#   sh replay_test.sh path/to/korrin path/to/faketime
set -u
korrin=$1
faketime=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# play NAME TIME: a match with seed 7 under a clock frozen at TIME.
play() {
  "$faketime" -f "$2" "$korrin" play --seed 7 >"$work/$1" 2>"$work/$1.err" ||
    fail "korrin play under faketime -f '$2' exited with $?: $(cat "$work/$1.err")"
  grep -q '^match ended after ' "$work/$1" || fail "no whole match in $1"
}
play first '2026-12-19 10:00:00'
play again '2026-12-19 10:00:00'
play later '2027-03-01 08:30:00'

# The goal lines' team column, and everything but it.
teams() { sed -n 's/^goal *[0-9]*  *\([a-z]*\) .*/\1/p' "$work/$1"; }
pickups() { sed -n 's/^goal *[0-9]*  *[a-z]*  *//p' "$work/$1"; }

if cmp -s "$work/first" "$work/again"; then
  echo "ok: the same frozen time and seed replay the same match"
else
  fail "two runs at the same frozen time differ:"
  diff "$work/first" "$work/again"
fi
if [ -n "$(teams first)" ] && [ "$(teams first)" = "$(teams later)" ]; then
  echo "ok: another time, the same seed: the same teams score"
else
  fail "the seed did not fix which team scores each goal"
fi
if [ "$(pickups first)" != "$(pickups later)" ]; then
  echo "ok: another time gives another ladder"
else
  fail "the ladder did not follow the clock"
fi
exit $((failures > 0))
