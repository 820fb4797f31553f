# Sourced by the screenshot scripts (after `set -euo pipefail`, from the repository's top folder,
# with `build` set): the programs' paths, docs/screenshots/, a temporary folder ($work, removed
# on exit) that holds the settings file, the virtual programmer's module and the XDG folders, so
# that a screenshot never touches the user's own; demo_project, which makes a project of turning
# programs; and shot_on, which takes one picture.
app=$PWD/$build/src/app/kalvort
cli=$PWD/$build/src/cli/kalvort-cli
out=$PWD/docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALVORT_LOOPBACK_ONLY=1 KALVORT_CONFIG=$work/kalvort.ini KALVORT_VIRTUAL_MODULE=$work/module.bin
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$work/run"

# demo_project FILE.kvt NAME COUNT: a project of COUNT turning programs of 42 lines, NAME-1.txt to
# NAME-COUNT.txt in $work/demo (left there to be changed).
demo_project() {
  local files=() n l f
  mkdir -p "$work/demo"
  for n in $(seq 1 "$3"); do
    f="$work/demo/$2-$n.txt"
    { echo "%"; for l in $(seq 1 40); do echo "N$l G01 X$((100 + l)) Z-$((l * 2)) F0.2"; done; echo "M30"; } > "$f"
    files+=("$f")
  done
  "$cli" project new "$1" "${files[@]}" >/dev/null
}

# shot_on SCREEN NAME PROJECT [COMMANDS]: starts kalvort on PROJECT on a virtual screen of SCREEN
# pixels (e.g. 1024x700), runs the xdotool COMMANDS once the window is up and saves the screen as
# $out/NAME.
shot_on() {
  xvfb-run -a -s "-screen 0 $1x24" bash -c '
    "$0" "$1" & pid=$!
    window=$(xdotool search --sync --name "Калворт" | head -1)
    sleep 2
    xdotool windowfocus "$window" 2>/dev/null || true
    if [ "$3" != "" ]; then eval "$3"; sleep 1; fi
    import -window root "$2"
    kill $pid; wait $pid 2>/dev/null || true' "$app" "$3" "$out/$2" "${4:-}"
}
