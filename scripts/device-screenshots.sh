#!/usr/bin/env bash
# Screenshots of the desktop program's module commands, written to docs/screenshots/:
#   device-progress.png  the progress window while a project is written to the module
#   device-verify.png    "Сверить с МП" with a project changed since the module was written
#   device-network.png   "Настройка сети устройств" after a search found a controller simulator
# Runs the program on a virtual X server: needs xvfb, imagemagick and xdotool.
# Usage: scripts/device-screenshots.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/screenshot-setup.sh
sim=$PWD/$build/src/sim/program/kalvort-urvell-sim
export KALVORT_VIRTUAL_KIND=2000
printf '[Window]\nWidth=1000\nHeight=640\n' > "$KALVORT_CONFIG"

# A project of 40 turning programs: long enough a write to catch the progress window.
demo_project "$work/demo.kvt" Деталь 40
# The same project with two programs changed since: what "Сверить с МП" finds after the module
# was written with the first one.
sed -i 's/^N5 G01 X105/N5 G01 X115/' "$work/demo/Деталь-3.txt"
echo "N41 G00 X200" >> "$work/demo/Деталь-7.txt"
"$cli" project new "$work/demo-changed.kvt" "$work"/demo/Деталь-{1..40}.txt >/dev/null

# Each picture on a screen of 1100x720 (shot_on). The write question's default button is Отмена,
# so its OK is reached with Shift+Tab.
shot() { shot_on 1100x720 "$1" "${3:-$work/demo.kvt}" "${2:-}"; }

# The menu "Модуль памяти" is the third of the menu bar; F10-free: click it, then walk its items.
menu='xdotool mousemove --window "$window" 150 12 click 1; sleep 0.5'

shot device-progress.png 'xdotool key ctrl+b; sleep 0.7; xdotool key shift+Tab space; sleep 2'
"$cli" device --usb --no-backup write-project "$work/demo.kvt" >/dev/null
shot device-verify.png "$menu; xdotool key Down Down Down Return; sleep 6" "$work/demo-changed.kvt"

"$sim" --address 127.0.0.2 & sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; rm -rf "$work"' EXIT
shot device-network.png "$menu; xdotool key Up Return; sleep 1; xdotool key Tab Tab Tab Tab Tab Tab Tab ctrl+a; xdotool type 127.0.0.1; xdotool key Tab ctrl+a; xdotool type 127.0.0.3; xdotool key Tab Tab space; sleep 3"
echo "written: $out/device-progress.png $out/device-verify.png $out/device-network.png"
