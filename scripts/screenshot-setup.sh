# Sourced by the screenshot scripts (after `set -euo pipefail`, from the repository's top folder,
# with `build` set): the programs' paths, docs/screenshots/, and a temporary folder ($work, removed
# on exit) that holds the settings file, the virtual programmer's module and the XDG folders, so
# that a screenshot never touches the user's own.
app=$PWD/$build/src/app/kalvort
cli=$PWD/$build/src/cli/kalvort-cli
out=$PWD/docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KALVORT_LOOPBACK_ONLY=1 KALVORT_CONFIG=$work/kalvort.ini KALVORT_VIRTUAL_MODULE=$work/module.bin
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$work/run"
