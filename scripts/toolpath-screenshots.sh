#!/usr/bin/env bash
# Screenshots of the toolpath pane beside the editor, written to docs/screenshots/:
#   toolpath-lathe.png  a turning program of a lathe project: Z to the right, X up, X as a diameter
#   toolpath-mill.png   a contour and pocket program of a mill project, seen from above
# Runs the program on a virtual X server. Needs xvfb, imagemagick and xdotool.
# Usage: scripts/toolpath-screenshots.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/screenshot-setup.sh
printf '[Window]\nWidth=1400\nHeight=760\n[Toolpath]\nShown=1\n' > "$KALVORT_CONFIG"

mkdir -p "$work/lathe" "$work/mill"
cat > "$work/lathe/1.txt" <<'TXT'
%
N1 G90 G00 X60 Z5 (подвод)
N2 G01 X0 Z0 F0.2 (торец)
N3 G03 X20 Z-10 R10 (сфера)
N4 G01 Z-25
N5 X30 Z-30 (фаска)
N6 Z-45
N7 G02 X40 Z-50 R5
N8 G01 X48
N9 Z-70
N10 G00 X60 Z5
N11 G76 X18 Z-20 (резьба)
N12 M30
TXT
cat > "$work/mill/1.txt" <<'TXT'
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
N11 G00 Z5
N12 X30 Y25 (карман)
N13 G01 Z-1
N14 G02 X30 Y25 I-12 J0 Z-3
N15 G02 I-12
N16 G01 X36
N17 G03 I-6
N18 G00 Z5
N19 X10 Y10 (сверление)
N20 G01 Z-5
N21 G00 Z5
N22 X50 Y40
N23 G01 Z-5
N24 G00 Z20
N25 M30
TXT

# project.ini of the folder form (kalvort-cli project pack): PROCESSOR 2 is a lathe project, 1 a mill.
project_ini() {
  printf '[project]\nversion=16844544\nactive_device=2\nprocess=1\nprocessor=%s\nhex_view=0\ncount=1\n' "$1"
  printf '\n[program 1]\ncat_num=0\nprog_num=1\nname=%s\ndate=46366.5\nneed_p_proc=1\ntext=1.txt\n' "$2"
}
project_ini 2 "Вал ступенчатый" > "$work/lathe/project.ini"
project_ini 1 "Плита" > "$work/mill/project.ini"
"$cli" project pack "$work/lathe" "$work/lathe.kvt" >/dev/null
"$cli" project pack "$work/mill" "$work/mill.kvt" >/dev/null

# shot NAME PROJECT: the toolpath pane shows from a screen 1400 pixels wide.
shot() { shot_on 1440x800 "$1" "$2"; }

shot toolpath-lathe.png "$work/lathe.kvt"
shot toolpath-mill.png "$work/mill.kvt"
echo "written: $out/toolpath-lathe.png $out/toolpath-mill.png"
