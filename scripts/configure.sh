#!/usr/bin/env bash
# Configures one build tree with Ninja. Usage: scripts/configure.sh DIR [CMAKE-ARGS...]
# A tree configured earlier with another generator is configured afresh (its objects are rebuilt).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
cache=$dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  rm -rf "$cache" "$dir/CMakeFiles"
fi
cmake -G Ninja -S . -B "$dir" "$@" >/dev/null
