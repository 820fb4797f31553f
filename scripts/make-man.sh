#!/usr/bin/env bash
# Writes a manual page (roff) of one of Kalvort's programs from the program's own --help, so the
# page and the help never disagree.
# Usage: scripts/make-man.sh PROGRAM NAME "ONE-LINE DESCRIPTION" VERSION OUTPUT
set -euo pipefail
program=$1 name=$2 summary=$3 version=$4 output=$5

# Roff reads a backslash as an escape and a line starting with "." or "'" as a request.
escape() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

help=$("$program" --help)
upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
{
  printf '.TH %s 1 "" "%s" "Команды пользователя"\n' "$upper" "$version"
  printf '.SH ИМЯ\n%s \\- %s\n' "$name" "$summary"
  printf '.SH ОПИСАНИЕ\n.nf\n'
  printf '%s\n' "$help" | escape
  printf '.fi\n'
  printf '.SH ОКРУЖЕНИЕ\n'
  printf '.TP\n.B KALVORT_LOOPBACK_ONLY\nпри любом значении программа обменивается данными только с адресами 127.0.0.0/8.\n'
  printf '.SH СМ. ТАКЖЕ\n.BR kalvort (1),\n.BR kalvort-cli (1),\n.BR kalvort-urvell-sim (1)\n'
} > "$output.tmp"
mv "$output.tmp" "$output"
