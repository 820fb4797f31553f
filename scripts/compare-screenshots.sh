#!/usr/bin/env bash
# A screenshot of the comparison window, written to docs/screenshots/compare-window.png: a mill
# project compared with an older revision of itself ("Проект" → "Сравнить…" → "С файлом проекта…").
# Runs the program on a virtual X server. Needs xvfb, imagemagick and xdotool.
# Usage: scripts/compare-screenshots.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/screenshot-setup.sh
printf '[Window]\nWidth=1400\nHeight=760\n[Toolpath]\nShown=0\n' > "$KALVORT_CONFIG"

# Two revisions of a project of two programs: the plate's contour changed, the flange the same.
for rev in old new; do mkdir -p "$work/$rev"; done
cat > "$work/old/1.txt" <<'TXT'
%
N1 G90 G17 G00 X-5 Y-5 Z5 (подвод)
N2 G01 Z-2 F100
N3 X0 Y0 F300 (контур)
N4 X50
N5 G03 X60 Y10 I0 J10
N6 G01 Y40
N7 G03 X50 Y50 I-10 J0
N8 G01 X10
N9 G03 X0 Y40 I0 J-10
N10 G01 Y0
N11 G00 Z20
N12 M30
TXT
sed -e 's/^N2 G01 Z-2 F100/N2 G01 Z-2.5 F80/' -e 's/^N6 G01 Y40/N6 G01 Y42/' -e 's/^N7 G03 X50 Y50 I-10 J0/N7 G03 X50 Y52 I-10 J0/' \
    -e 's/^N11 G00 Z20/N11 G00 Z5\nN12 X30 Y25 (отверстие)\nN13 G01 Z-5\nN14 G00 Z20/' -e 's/^N12 M30/N15 M30/' \
    "$work/old/1.txt" > "$work/new/1.txt"
printf '%%\nG90 G00 X120 Z3\nG01 X20 F0.2 (торец)\nG00 X150 Z5\nM30\n' > "$work/old/2.txt"
cp "$work/old/2.txt" "$work/new/2.txt"
for rev in old new; do
  {
    printf '[project]\nversion=16844544\nactive_device=2\nprocess=1\nprocessor=1\nhex_view=0\ncount=2\n'
    printf '\n[program 1]\ncat_num=0\nprog_num=1\nname=Плита\ndate=46366.5\nneed_p_proc=1\ntext=1.txt\n'
    printf '\n[program 2]\ncat_num=1\nprog_num=2\nname=Фланец\ndate=46366.5\nneed_p_proc=1\ntext=2.txt\n'
  } > "$work/$rev/project.ini"
  "$cli" project pack "$work/$rev" "$work/$rev.kvt" >/dev/null
done

# "Проект" → "Сравнить…" (the eighth item), "С файлом проекта…", the older revision.
shot_on 1440x800 compare-window.png "$work/new.kvt" \
  "xdotool mousemove 100 28 click 1; sleep 0.5
   for i in 1 2 3 4 5 6 7; do xdotool key Down; done
   xdotool key Return; sleep 1; xdotool key Return; sleep 1
   xdotool type --delay 20 '$work/old.kvt'; xdotool key Return; sleep 2"
# Only the comparison window (it opens at the top left of a screen without a window manager).
convert "$out/compare-window.png" -crop 1100x700+0+0 +repage "$out/compare-window.png"
echo "written: $out/compare-window.png"
