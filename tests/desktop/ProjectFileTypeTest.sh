#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks, with the desktop's own tools, that a .kvt
# file is a Kalvort project, that Kalvort is its default program, and that opening the file
# starts "kalvort FILE" (a stand-in kalvort on PATH records its arguments).
# Usage: ProjectFileTypeTest.sh BUILD-DIR SCRATCH-DIR
set -euo pipefail
build=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/home/.config" "$scratch/bin" "$scratch/runtime"
chmod 700 "$scratch/runtime"
prefix=$scratch/usr

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
update-mime-database "$prefix/share/mime" >/dev/null
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$prefix/share/applications"
fi

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_DATA_DIRS=$prefix/share XDG_RUNTIME_DIR=$scratch/runtime XDG_CURRENT_DESKTOP=X-Generic
unset DBUS_SESSION_BUS_ADDRESS

project="$scratch/Цех 1.kvt"
printf 'x' > "$project"

type=$(gio info -a standard::content-type "$project" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-kalvort-project ] || fail "content type of a .kvt is '$type'"

if command -v xdg-mime >/dev/null; then
  default=$(xdg-mime query default application/x-kalvort-project)
  [ "$default" = kalvort.desktop ] || fail "default program of a project is '$default'"
fi

# A double click is "open" on the file: the desktop entry's Exec line runs kalvort with its path.
cat > "$scratch/bin/kalvort" <<STUB
#!/bin/sh
printf '%s\n' "\$@" > "$scratch/opened"
STUB
chmod +x "$scratch/bin/kalvort"
run=(gio open "$project")
if command -v xvfb-run >/dev/null; then run=(xvfb-run -a "${run[@]}"); fi
PATH=$scratch/bin:$PATH "${run[@]}"
for _ in $(seq 100); do [ -s "$scratch/opened" ] && break; sleep 0.1; done
[ -s "$scratch/opened" ] || fail "opening a .kvt did not start kalvort"
[ "$(cat "$scratch/opened")" = "$project" ] || fail "kalvort was started with '$(cat "$scratch/opened")'"
echo "ok: $type, opened by kalvort.desktop"
