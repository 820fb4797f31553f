#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh DIR [CMAKE-ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
scripts/configure.sh "$dir" "$@"
cmake --build "$dir" -j "$(nproc)"
