# Bash completion for korrin: its options, play, the values of --color,
# folders after --plugin-dir and files after --script and --picture. bash-completion loads
# it on demand from its completions folder (~/.local/share/bash-completion/
# completions/, or /usr/share/bash-completion/completions/); without that
# package, `source` it. It needs nothing of bash-completion's own.

_korrin() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits "--color=al" at the "=" unless told otherwise: then the
  # option is two words back, and "=" is the word before.
  if [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == "=" ]]; then
    cur=""
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi
  case $prev in
    --color)
      mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
      return
      ;;
    --plugin-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --script | --picture)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --seed | -c)
      # A number, a console line: nothing to offer.
      COMPREPLY=()
      return
      ;;
  esac
  local i play=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == play ]]; then
      play=yes
    fi
  done
  local words
  if [[ -n $play ]]; then
    words="--seed --picture --plugin-dir --trace --color --help"
  elif [[ $cur == -* ]]; then
    words="--plugin-dir --trace --color --no-history --script -c --help --version"
  else
    words="play"
  fi
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _korrin korrin
