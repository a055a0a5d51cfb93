#!/bin/sh
# The korrin program when its own input or output fails under it: a write that
# standard output refuses, or a read error, ends the run with one line on
# standard error saying what failed and the system's reason, and exit status
# 1; a line too long is refused by its number. POSIX only: /dev/full, closed
# descriptors and /proc have no counterpart in the Windows suite, which runs
# under Wine.
#
#   sh program_io_test.sh path/to/korrin path/to/failing_read.so \
#      [address-sanitizer]
#
# failing_read.so, preloaded, makes standard input fail after a given number
# of bytes.
#
# With address-sanitizer (a korrin built with it), the memory bound is not
# tried: the sanitizer reserves more address space at start than the bound
# allows, so the run would end before korrin read a byte.
set -u
korrin=$1
failing_read=$2
sanitized=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS ERROR: the last run's exit status ($status) and its whole
# standard error ($work/err) against what was expected.
check() {
  if [ "$status" = "$2" ] && [ "$(cat "$work/err")" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  exit status $status, expected $2; standard error:"
    sed 's/^/    /' "$work/err"
    echo "  expected:"
    echo "    $3"
    failures=$((failures + 1))
  fi
}

"$korrin" -c status >/dev/null 2>"$work/err"
status=$?
check "a run whose output is taken" 0 ""

"$korrin" play >/dev/full 2>"$work/err"
status=$?
check "play into a full device" 1 \
  "korrin: cannot write to standard output: No space left on device"

"$korrin" -c status >/dev/full 2>"$work/err"
status=$?
check "-c status into a full device" 1 \
  "korrin: cannot write to standard output: No space left on device"

"$korrin" play >&- 2>"$work/err"
status=$?
check "play with standard output closed" 1 \
  "korrin: cannot write to standard output: Bad file descriptor"

# A script without end into a pipe whose reader has gone, SIGPIPE ignored:
# only a check after each line can end this run (the test's timeout would).
(
  trap '' PIPE
  yes status 2>/dev/null |
    { "$korrin" 2>"$work/err"; echo $? >"$work/status"; } |
    head -n 1 >/dev/null
)
status=$(cat "$work/status")
check "an endless script into a closed pipe, SIGPIPE ignored" 1 \
  "korrin: cannot write to standard output: Broken pipe"

"$korrin" </ >/dev/null 2>"$work/err"
status=$?
check "standard input a folder" 1 \
  "korrin: cannot read standard input: Is a directory"

"$korrin" --script "$work" >/dev/null 2>"$work/err"
status=$?
check "--script a folder" 1 "korrin: cannot read $work: Is a directory"

# Opens, then fails to read: offset 0 of a process's memory is not mapped.
"$korrin" --script /proc/self/mem >/dev/null 2>"$work/err"
status=$?
check "--script a file that cannot be read" 1 \
  "korrin: cannot read /proc/self/mem: Input/output error"

# A read error part-way through a line: the lines before it ran, the one it
# cut does not (neither "score 10 1" nor anything else of it), and the reason
# is the failed read's. The sanitizer's runtime would rather come first.
printf 'status\nscore 10 12' >"$work/cut.korrin"
ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$failing_read" \
  KORRIN_TEST_READ_BYTES=$(wc -c <"$work/cut.korrin") \
  "$korrin" <"$work/cut.korrin" >"$work/out" 2>"$work/err"
status=$?
grep -q '^match: none' "$work/out" || echo "(status did not run)" >>"$work/err"
check "a read error part-way through a line" 1 \
  "korrin: cannot read standard input: Input/output error"

# A line longer than the longest korrin takes (64 KiB) is reported with its
# number and skipped; the lines after it still run.
{
  head -c 70000 /dev/zero | tr '\0' a
  echo
  echo 'goal blue'
} >"$work/long.korrin"
"$korrin" --script "$work/long.korrin" >"$work/out" 2>"$work/err"
status=$?
check "--script with a line too long" 1 \
  "$work/long.korrin:1: the line is longer than 65536 bytes, the most a line may have
$work/long.korrin:2: no match is running"
"$korrin" <"$work/long.korrin" >"$work/out" 2>"$work/err"
status=$?
check "standard input with a line too long" 1 \
  "stdin:1: the line is longer than 65536 bytes, the most a line may have
stdin:2: no match is running"

# The longest line taken, and one byte more.
{
  head -c 65536 /dev/zero | tr '\0' a
  echo
  head -c 65537 /dev/zero | tr '\0' a
  echo
} >"$work/edge.korrin"
"$korrin" --script "$work/edge.korrin" >/dev/null 2>"$work/err"
status=$?
[ "$(grep -c 'unknown command or variable "aaaa' "$work/err")" = 1 ] &&
  grep -q "^$work/edge.korrin:1: unknown" "$work/err" &&
  sed -i '1d' "$work/err"
check "a line of 65536 bytes taken, one of 65537 refused" 1 \
  "$work/edge.korrin:2: the line is longer than 65536 bytes, the most a line may have"

# An input without line ends costs no more memory than the longest line:
# under a 512 MiB bound, two seconds of /dev/zero end by the timeout (124),
# not by a failed allocation.
for way in script stdin; do
  if [ "$sanitized" = address-sanitizer ]; then
    echo "skipped: endless line on $way, memory bounded (address sanitizer)"
    continue
  fi
  (
    ulimit -v 524288
    if [ "$way" = script ]; then
      exec timeout 2 "$korrin" --script /dev/zero
    else
      exec timeout 2 "$korrin" </dev/zero
    fi
  ) >/dev/null 2>"$work/err"
  status=$?
  where=/dev/zero
  [ "$way" = stdin ] && where=stdin
  check "endless line on $way, memory bounded" 124 \
    "$where:1: the line is longer than 65536 bytes, the most a line may have"
done

# A file's name or an argument holding control bytes is named with them
# made visible, in korrin's own messages and in the option parser's.
esc=$(printf '\033')
bel=$(printf '\007')
named="$work/a${esc}]0;owned${bel}.korrin"
head -c 65537 /dev/zero | tr '\0' a >"$named"
"$korrin" --script "$named" >/dev/null 2>"$work/err"
status=$?
check "a script's name escaped" 1 \
  "$work/a\\x1b]0;owned\\x07.korrin:1: the line is longer than 65536 bytes, the most a line may have"
"$korrin" --script "$work/b${esc}[2J" >/dev/null 2>"$work/err"
status=$?
check "a missing script's name escaped" 2 \
  "--script: Path does not exist: $work/b\\x1b[2J
Run with --help for more information."
"$korrin" play --seed "${esc}[2J" >/dev/null 2>"$work/err"
status=$?
check "a seed's text escaped" 2 \
  "--seed: a seed is a whole number from 0 to 4294967295, written in decimal, not \"\\x1b[2J\"
Run with --help for more information."

# The superuser can open any file, so this one only means something to others.
if [ "$(id -u)" != 0 ]; then
  echo status >"$work/unreadable.korrin"
  chmod 000 "$work/unreadable.korrin"
  "$korrin" --script "$work/unreadable.korrin" >/dev/null 2>"$work/err"
  status=$?
  check "--script a file that cannot be opened" 1 \
    "korrin: cannot read $work/unreadable.korrin: Permission denied"
fi

[ "$failures" = 0 ]
