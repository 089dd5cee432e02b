# bash completion for zelto-widget and zelto-defaults. The commands, options and option values
# are read from the programs' own --help, so they follow whatever the installed version offers.

_zelto_help() {
  "$1" "${@:2}" --help 2>/dev/null
}

_zelto_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} program=${COMP_WORDS[0]}
  local overview commands command="" word
  overview=$(_zelto_help "$program") || return
  commands=$(awk '/^[Cc]ommands/ { inside = 1; next } inside && /^  [a-z]/ { print $1; next }
                  inside && !/^ / { inside = 0 }' <<<"$overview")
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if [[ " ${commands//$'\n'/ } " == *" $word "* ]]; then
      command=$word
      break
    fi
  done
  local help=$overview
  [ -n "$command" ] && help+=$'\n'$(_zelto_help "$program" "$command")

  case $prev in
    -o | --output | --bundle | --preferences | --*-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --*)
      # A value written as "--option a|b|c" in the help is a choice among those words.
      local choices
      choices=$(grep -o -- "$prev [a-z0-9-]*\(|[a-z0-9-]*\)\+" <<<"$help" | head -n 1)
      if [ -n "$choices" ]; then
        choices=${choices#"$prev "}
        COMPREPLY=($(compgen -W "${choices//|/ }" -- "$cur"))
        return
      fi
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" -- "$cur"))
  elif [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _zelto_complete zelto-widget zelto-defaults
