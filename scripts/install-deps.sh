#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the examples need,
# only those that are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev libgl-dev libsimpleini-dev pxlib-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 poppler-utils xvfb xauth
)
if [ "${QPL_WITH_CUPS:-0}" = 1 ]; then
  packages+=(cups cups-bsd printer-driver-cups-pdf)
fi
if [ "${QPL_WITH_BENCH:-0}" = 1 ]; then
  packages+=(enscript a2ps fpc-source-3.2.2 time ghostscript)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
