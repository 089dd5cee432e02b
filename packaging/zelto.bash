# bash completion for zelto-widget and zelto-defaults. The commands, options, option values and
# screens are read from the programs' own --help, and domains from `zelto-defaults domains`, so
# they follow whatever the installed version offers and the store holds.

_zelto_help() {
  "$1" "${@:2}" --help 2>/dev/null
}

# The indented first words under a heading of the help text on standard input ("commands:").
_zelto_listed() {
  awk -v heading="$1" 'tolower($0) ~ "^" heading { inside = 1; next }
                       inside && /^  [a-z-]/ { print $1; next } inside && !/^ / { inside = 0 }'
}

_zelto_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} program=${COMP_WORDS[0]}
  local overview commands command="" word preferences=() positional=()
  overview=$(_zelto_help "$program") || return
  commands=$(_zelto_listed commands <<<"$overview")
  # The command, the words that are not options after it, and the preferences folder given.
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --preferences | --bundle | --languages | --kind | --lock-wait | -o | --*=*)
        [ "$word" = --preferences ] && preferences=(--preferences "${COMP_WORDS[i + 1]}")
        [[ $word == *=* ]] || ((i++))
        ;;
      --*) ;;
      *)
        if [ -z "$command" ] && [[ " ${commands//$'\n'/ } " == *" $word "* ]]; then
          command=$word
        elif [ -n "$command" ]; then
          positional+=("$word")
        fi
        ;;
    esac
  done
  local help=$overview
  [ -n "$command" ] && help+=$'\n'$(_zelto_help "$program" "$command")

  case $prev in
    -o | --output | --bundle | --preferences | --*-file | -data-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --screen)
      COMPREPLY=($(compgen -W "$(_zelto_listed screens <<<"$overview")" -- "$cur"))
      return
      ;;
    -bool)
      [ "$command" = write ] && COMPREPLY=($(compgen -W "true false yes no" -- "$cur")) && return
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
      # A value written as "--option NAME" is a path for FILE or DIR, and else a number, tag or
      # command of the user's own, with nothing to offer (least of all the command names).
      local value
      value=$(grep -o -- "$prev [A-Z][A-Z_]*" <<<"$help" | head -n 1)
      case ${value#"$prev "} in
        "") ;;
        FILE | DIR) COMPREPLY=($(compgen -f -- "$cur")) && return ;;
        *) return ;;
      esac
      ;;
  esac

  if [ "${program##*/}" = zelto-defaults ] && [ -n "$command" ]; then
    case ${#positional[@]} in
      0)
        # Every command but `domains` names a domain first.
        if [ "$command" != domains ] && [[ $cur != -* ]]; then
          COMPREPLY=($(compgen -W "$("$program" "${preferences[@]}" domains 2>/dev/null)" \
            -- "$cur"))
          return
        fi
        ;;
      2)
        # write DOMAIN KEY: then the value's type.
        if [ "$command" = write ]; then
          local types
          types=$(_zelto_help "$program" write | grep -o -- '^  -[a-z][a-z-]*\|-[a-z]*-add' |
            tr -d ' ' | sort -u)
          COMPREPLY=($(compgen -W "$types" -- "$cur"))
          return
        fi
        ;;
    esac
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" -- "$cur"))
  elif [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _zelto_complete zelto-widget zelto-defaults
