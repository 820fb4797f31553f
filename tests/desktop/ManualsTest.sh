#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a shell user gets: `man kalvort-cli`
# and `man kalvort-urvell-sim` show the programs' help, and the bash completion offers
# kalvort-cli's commands and a command's options.
# Usage: ManualsTest.sh BUILD-DIR SCRATCH-DIR
set -euo pipefail
build=$1 scratch=$2
rm -rf "$scratch"
prefix=$scratch/usr
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cli=$prefix/bin/kalvort-cli

for program in kalvort-cli kalvort-urvell-sim; do
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] || fail "no manual page $page"
  if command -v man >/dev/null; then
    # The help is Russian: man renders it as it stands only in a UTF-8 locale.
    shown=$(LC_ALL=C.UTF-8 MANPATH=$prefix/share/man MANWIDTH=100 man -P cat "$program" 2>/dev/null) ||
      fail "man $program failed"
    # The page shows the program's help line for line.
    help=$("$prefix/bin/$program" --help)
    first=$(grep -m1 -v '^ *$' <<<"$help" | sed 's/^ *//')
    grep -qF -- "$first" <<<"$shown" || fail "man $program does not show its help ('$first')"
  fi
done

completion=$prefix/share/bash-completion/completions/kalvort-cli
[ -f "$completion" ] || fail "no bash completion"
complete_words() {  # the words offered for the command line "$@" (the last word being typed)
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kalvort_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
# Whether WORD is among the words offered for the command line ARGS… (taken whole first: grep -q
# would end the pipe early and pipefail count the writer's broken pipe as a failure).
offers() {
  local want=$1 words
  shift
  words=$(complete_words "$@")
  grep -qx -- "$want" <<<"$words"
}
offers convert kalvort-cli con || fail "'kalvort-cli con<Tab>' does not offer convert"
offers --format kalvort-cli convert --fo || fail "'convert --fo<Tab>' does not offer --format"
offers unpack kalvort-cli project "" || fail "'project <Tab>' does not offer unpack"
offers write-project kalvort-cli device --usb write- || fail "'device --usb write-<Tab>' does not offer write-project"
offers --no-backup kalvort-cli device --no-b || fail "'device --no-b<Tab>' does not offer --no-backup"
echo "ok: manual pages and completion"
