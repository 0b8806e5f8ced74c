#!/usr/bin/env bash
# Writes the bash completion of a host tool from its own --help, run by
# the build (cmake/Install.cmake), so that it knows every command and option
# the tool has:
#
#   tools/make-completion.sh build/zrutool OUT
#
# The commands are the "Subcommands:" of the tool's --help, the options of
# each the "--name" words of its --help; an option shown with a value
# ("--image TEXT") is followed by a file name. For setzru-sim the words
# after the options are the program's own, whose options ("/NR", "/ROM:")
# come from its usage text ("setzru-sim /?").
set -euo pipefail
tool="${1:?tool}"
out="${2:?output}"
name="$(basename "$tool")"
fn="_$(echo "$name" | tr -c 'a-zA-Z0-9\n' _)_complete"

# options HELP: the option words; values HELP: those that take a value.
options() { grep -oE '^  (-[a-zA-Z],)?--[a-z][a-z-]*(,--[a-z][a-z-]*)?' | sed 's/^  //; s/,/ /g' | tr '\n' ' '; }
values() {
  grep -E '^  (-[a-zA-Z],)?--[a-z][a-z-]*(,--[a-z][a-z-]*)? [A-Z]' | grep -oE '^  (-[a-zA-Z],)?--[a-z][a-z-]*' |
    sed 's/^  //; s/,/ /g' | tr '\n' ' '
}

help="$("$tool" --help)"
commands="$(echo "$help" | sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][a-z-]*  ' | tr -d ' ' | tr '\n' ' ' || true)"
program=""
if [ "$name" = setzru-sim ]; then
  program="$("$tool" '/?' 2>/dev/null | grep -oE '^	/[A-Z]+:?' | tr -d '\t' | tr '\n' ' ' || true)"
fi

{
  echo "# bash completion for $name, made by the build from its --help (tools/make-completion.sh)."
  echo "$fn() {"
  echo '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}'
  echo "  local commands=\"${commands% }\" program=\"${program% }\""
  echo '  local command="" i options values'
  echo '  for ((i = 1; i < COMP_CWORD; i++)); do'
  echo '    case " $commands " in *" ${COMP_WORDS[i]} "*) command=${COMP_WORDS[i]}; break ;; esac'
  echo '  done'
  echo '  case $command in'
  echo "    \"\") options=\"$(echo "$help" | options)\"; values=\"$(echo "$help" | values)\" ;;"
  for command in $commands; do
    sub="$("$tool" "$command" --help)"
    echo "    $command) options=\"$(echo "$sub" | options)\"; values=\"$(echo "$sub" | values)\" ;;"
  done
  echo '  esac'
  echo '  if [[ " $values " == *" $prev "* ]]; then'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  elif [[ $cur == -* ]]; then'
  echo '    COMPREPLY=($(compgen -W "$options" -- "$cur"))'
  echo '  elif [[ -z $command && -n $commands ]]; then'
  echo '    COMPREPLY=($(compgen -W "$commands" -- "$cur"))'
  echo '  elif [[ $cur == /* && -n $program ]]; then'
  echo '    COMPREPLY=($(compgen -W "$program" -- "${cur^^}") $(compgen -f -- "$cur"))'
  echo '  else'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  fi'
  echo '}'
  echo "complete -o filenames -F $fn $name"
} >"$out.tmp"
mv "$out.tmp" "$out"
