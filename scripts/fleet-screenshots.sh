#!/usr/bin/env bash
# A screenshot of "Записать на несколько устройств…", written to docs/screenshots/fleet-write.png:
# a project of 12 turning programs written to four controller simulators at once -- two that work,
# one whose module is pulled out during the write and one that never answers.
# Runs the program on a virtual X server. Needs xvfb, imagemagick and xdotool.
# Usage: scripts/fleet-screenshots.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/screenshot-setup.sh
sim=$PWD/$build/src/sim/program/kalvort-urvell-sim

# The four controllers the window knows (loopback addresses of their own).
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
"$sim" --address 127.0.95.1 --module smp 2000 & sims+=($!)
"$sim" --address 127.0.95.2 --module smp 8000 & sims+=($!)
"$sim" --address 127.0.95.3 --module smp 2000 --pull-after 120 & sims+=($!)
"$sim" --address 127.0.95.4 --stop-after 0 & sims+=($!)
{
  printf '[Window]\nWidth=1000\nHeight=640\n[Toolpath]\nShown=0\n'
  printf '[NetDevice]\nNum=4\n'
  printf 'IP1=127.0.95.1\nname1=Токарный 1\nIP2=127.0.95.2\nname2=Фрезерный 2\n'
  printf 'IP3=127.0.95.3\nname3=Токарный 3\nIP4=127.0.95.4\nname4=Фрезерный 4\n'
} > "$KALVORT_CONFIG"

demo_project "$work/demo.kvt" Вал 12

# "Модуль памяти" (the third menu), its item before the last; Return on "Начать"; the question's
# default is "Нет", so "Да" is reached with Shift+Tab.
shot_on 1100x720 fleet-write.png "$work/demo.kvt" \
  "xdotool mousemove --window \"\$window\" 150 12 click 1; sleep 0.5
   xdotool key Up Up Return; sleep 3
   dialog=\$(xdotool search --name 'Запись на несколько устройств' | head -1)
   xdotool windowfocus \$dialog; sleep 0.3
   xdotool key Return; sleep 0.7; xdotool key shift+Tab space; sleep 12"
# Only the dialog (it opens over the main window's middle on a screen without a window manager).
convert "$out/fleet-write.png" -crop 1040x420+20+110 +repage "$out/fleet-write.png"
echo "written: $out/fleet-write.png"
