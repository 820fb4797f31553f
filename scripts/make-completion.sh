#!/usr/bin/env bash
# Writes the bash completion of kalvort-cli from its own help: the commands, each command's
# subcommands and options (the words its usage lines show), and file names everywhere else.
# Usage: scripts/make-completion.sh KALVORT-CLI OUTPUT
set -euo pipefail
cli=$1 output=$2

# The usage lines are indented by two spaces and start with the command's name.
commands=$("$cli" --help | sed -n 's/^  \([a-z][a-z0-9-]*\)\( .*\)\{0,1\}$/\1/p' | sort -u)
{
  echo '# bash completion of kalvort-cli (made from its --help when it is built)'
  echo '_kalvort_cli() {'
  echo '  local cur=${COMP_WORDS[COMP_CWORD]} words=""'
  echo '  if [ "$COMP_CWORD" -eq 1 ]; then'
  echo "    words=\"$(echo $commands) help --help --version\""
  echo '  else'
  echo '    case ${COMP_WORDS[1]} in'
  for c in $commands; do
    usage=$("$cli" help "$c" 2>/dev/null || true)
    # "--[no-]merge" stands for --merge and --no-merge.
    options=$(printf '%s\n' "$usage" | sed 's/--\[no-\]\([a-z0-9-]*\)/--\1 --no-\1/g' |
              { grep -o -- '--[a-z][a-z0-9-]*' || true; } | sort -u | tr '\n' ' ')
    # Subcommands: the lowercase words right after "CMD " in the usage lines, and the list of a
    # "КОМАНДА: a | b FILE | c" paragraph (up to the first line of options).
    subs=$( { printf '%s\n' "$usage" | sed -n "s/^ *$c \\([a-z][a-z0-9-]*\\)\\b.*/\\1/p"
              printf '%s\n' "$usage" | awk '/КОМАНДА:/ { on = 1; sub(/.*КОМАНДА:/, "") } on && /^ *--/ { on = 0 } on' |
                { grep -oE '(^|\|) *[a-z][a-z0-9-]*' || true; } | tr -d '| '
            } | sort -u | tr '\n' ' ')
    echo "      $c) words=\"${subs}${options}--help\" ;;"
  done
  echo '    esac'
  echo '  fi'
  echo '  if [[ $cur == -* || $COMP_CWORD -eq 1 ]]; then'
  echo '    COMPREPLY=($(compgen -W "$words" -- "$cur"))'
  echo '  else'
  echo '    COMPREPLY=($(compgen -W "$words" -- "$cur") $(compgen -f -- "$cur"))'
  echo '  fi'
  echo '}'
  echo 'complete -o filenames -F _kalvort_cli kalvort-cli'
} > "$output.tmp"
mv "$output.tmp" "$output"
