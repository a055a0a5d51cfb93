#!/usr/bin/env bash
# The bash completions as bash runs them: each case sets the words typed so
# far, calls the completion function the file registers, and compares what it
# offers, sorted, with what is expected. The lists it must keep in step with
# are read from their sources: korrin's options from `korrin --help` and
# `korrin play --help`, pickladder.sh's verbs and sets from the script.
#
#   bash completion_test.sh SOURCE_DIR path/to/korrin
set -u
source_dir=$(cd "$1" && pwd)
korrin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# shellcheck disable=SC1091
source "$source_dir/completion/korrin.bash"
# shellcheck disable=SC1091
source "$source_dir/completion/pickladder.sh.bash"

# offered WORD...: what the completion registered for the first word offers
# when the last word is being typed, one a line, sorted. As bash does, a
# command typed as a path finds the completion of its last part.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function
  function=$({ complete -p "$1" || complete -p "${1##*/}"; } 2>/dev/null |
    sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  if [[ -z "$function" ]]; then
    echo "(no completion for $1)"
    return
  fi
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort
}

# expect NAME EXPECTED WORD...: EXPECTED is the offers, comma-separated.
expect() {
  local name=$1 want
  want=$(tr ',' '\n' <<<"$2" | sed '/^$/d' | LC_ALL=C sort)
  shift 2
  local got
  got=$(offered "$@")
  if [[ "$got" == "$want" ]]; then
    echo "ok: $name"
  else
    echo "FAILED: $name (words: $*)"
    echo "  offered: $(paste -s -d, <<<"$got")"
    echo "  expected: $(paste -s -d, <<<"$want")"
    failures=$((failures + 1))
  fi
}

# The options a help lists, comma-separated: the first words of its lines
# that start with a dash ("-h,--help" as it is), -h left out: the completion
# offers the long form only.
help_options() {
  "$korrin" "$@" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' |
    sed 's/^-h,//' | paste -s -d,
}

mkdir -p "$work/plugins dir" "$work/plain" && : >"$work/script.korrin"
cd "$work" || exit 1

korrin_options="$(help_options)"
play_options="$(help_options play)"
expect "korrin's options are those of its help" "$korrin_options" korrin -
expect "play's options are those of its help" "$play_options" korrin play -
expect "play's options also after other ones" "$play_options" \
  korrin play --seed 7 --trace ""
expect "the subcommand" "play" korrin p
expect "the values of --color" "auto,always,never" korrin --color ""
expect "a value of --color, begun" "always" korrin --color al
expect "--color=, split at the =" "never" korrin --color = n
expect "--color=VALUE as one word" "never" korrin --color=n
expect "--plugin-dir: folders only" "plain,plugins dir" korrin --plugin-dir ""
expect "--plugin-dir in play" "plain,plugins dir" korrin play --plugin-dir ""
expect "--script: files too" "plain,plugins dir,script.korrin" \
  korrin --script ""
expect "--picture: files too" "plain,plugins dir,script.korrin" \
  korrin play --picture ""
expect "nothing for a seed" "" korrin play --seed ""
expect "nothing for a console line" "" korrin -c ""

verbs="$(sed -n 's/^verb_\([a-z]*\)().*/\1/p' "$source_dir/pickladder.sh" |
  paste -s -d,),help"
sets="$(sed -n 's/^all_sets="\(.*\)"$/\1/p' "$source_dir/pickladder.sh" | tr ' ' ,)"
[[ -n "$sets" ]] || { echo "FAILED: no all_sets in pickladder.sh"; exit 1; }
expect "pickladder.sh's verbs are its verb_ functions" "$verbs" pickladder.sh ""
expect "a verb, begun" "release" ./pickladder.sh rel
expect "install's sets are the script's" "$sets" ./pickladder.sh install ""
expect "more sets after one" "native" ./pickladder.sh install fuzz na
expect "play's options, korrin play's" "$play_options" ./pickladder.sh play -
expect "nothing after test" "" ./pickladder.sh test ""
exit $((failures > 0))
