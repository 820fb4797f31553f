#!/usr/bin/env bash
# Installs the Debian packages Kalvort builds with, only those that are missing.
# Usage: scripts/setup-deps.sh [EXTRA-PACKAGE...]
# Once every package is there, a stamp (build/.deps-stamp) remembers the list; later runs end at
# once while the list is the same and no package has been installed or removed since
# (/var/lib/dpkg/status is older than the stamp), so ./run.sh starts without asking dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev zlib1g-dev libudev-dev
          libsimpleini-dev libdtl-dev libssl-dev patch libbenchmark-dev qt6-base-dev qt6-translations-l10n
          xvfb imagemagick xdotool shared-mime-info libglib2.0-bin desktop-file-utils xdg-utils "$@")

stamp=build/.deps-stamp
wanted="${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p build
printf '%s' "$wanted" > "$stamp"
