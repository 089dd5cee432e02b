#!/usr/bin/env bash
# The shell completions, driven as the shells drive them. bash: COMP_WORDS and COMP_CWORD set
# for a command line, the completion function called, COMPREPLY compared. zsh (where it is
# installed): words and CURRENT set, the completion file run with compadd standing in for the
# builtin, the words it was given that match the one being typed compared.
# Usage: completion_test.sh BIN_DIR BASH_COMPLETION ZSH_COMPLETION (BIN_DIR holds zelto-widget
# and zelto-defaults).
set -uo pipefail

bin=$1
completion=$2
zsh_completion=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-completion-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export PATH=$bin:$PATH ZELTO_PREFERENCES=$scratch/prefs
zelto-defaults write group.dev.zelto.ZeltoDPI qorvexVPNRunning -bool true >/dev/null
zelto-defaults write alpha key text >/dev/null
zelto-defaults --preferences "$scratch/other" write beta key text >/dev/null

# shellcheck source=/dev/null
source "$completion"

# compadd prints the words it would offer; _files is not checked here.
zsh=$(command -v zsh)
[ -z "$zsh" ] && echo "zsh is not installed: only the bash completion is checked"
zsh_driver='compadd() { [[ $1 == -- ]] && shift; print -rl -- "$@"; }
_files() { : }
words=(${(z)1})
[[ $1 == *" " ]] && words+=("")
CURRENT=$#words
PREFIX=$words[CURRENT]
source $2'

failures=0
# Each case: the line up to the cursor (a trailing space starts a new word), then the words
# expected, in order, separated by spaces.
while IFS='|' read -r line expected; do
  [ -z "$line" ] && continue
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zelto_complete
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: bash: '$line': got '$got', want '$want'"
    failures=$((failures + 1))
  fi
  if [ -n "$zsh" ]; then
    got=$(zsh -f -c "$zsh_driver" zsh "$line" "$zsh_completion" 2>&1 |
      awk -v typed="${COMP_WORDS[COMP_CWORD]}" 'index($0, typed) == 1' | sort | tr '\n' ' ' |
      sed 's/ $//')
    if [ "$got" != "$want" ]; then
      echo "FAIL: zsh: '$line': got '$got', want '$want'"
      failures=$((failures + 1))
    fi
  fi
done <<CASES
zelto-widget ren|render
zelto-widget render --screen |phone-xl phone-l phone-m phone-s phone-xs
zelto-widget show --screen phone-x|phone-xl phone-xs
zelto-widget --screen phone-s render|render
zelto-widget render --family |small medium
zelto-widget render --format s|svg
zelto-defaults read |alpha group.dev.zelto.ZeltoDPI
zelto-defaults read --json g|group.dev.zelto.ZeltoDPI
zelto-defaults --preferences $scratch/other delete |beta
zelto-defaults write alpha key -|-array -array-add -bool -data -data-file -date -dict -dict-add -float -int -string
zelto-defaults write alpha key -d|-data -data-file -date -dict -dict-add
zelto-defaults write alpha key -bool |true false yes no
zelto-defaults wat|watch
zelto-defaults --lo|--lock-wait
zelto-defaults --lock-wait |
zelto-defaults --lock-wait 3 read |alpha group.dev.zelto.ZeltoDPI
zelto-defaults --lock-wait=3 --preferences $scratch/other read |beta
zelto-widget show --margin |
CASES
[ "$failures" -eq 0 ] && echo "all passed"
[ "$failures" -eq 0 ]
