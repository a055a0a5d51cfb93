# Bash completion for the project's ./pickladder.sh: its verbs, the package
# sets after install, and korrin play's options after play. `source
# completion/pickladder.sh.bash` in a shell at the top of the clone (or put it
# in bash-completion's completions folder). It needs nothing of
# bash-completion's own.

_pickladder() {
  local cur=${COMP_WORDS[COMP_CWORD]} words
  if ((COMP_CWORD == 1)); then
    words="play test release install help"
  else
    case ${COMP_WORDS[1]} in
      install) words="play native format valgrind fuzz windows release roots" ;;
      play) words="--seed --picture --plugin-dir --trace --color --help" ;;
      *) words="" ;;
    esac
  fi
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _pickladder pickladder.sh
