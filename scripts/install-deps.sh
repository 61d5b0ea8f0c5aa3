#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the examples need,
# only those that are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  qt6-base-dev libgl-dev libsimpleini-dev pxlib-dev libdeflate-dev libharfbuzz-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 poppler-utils qpdf xvfb xauth locales
)
if [ "${QPL_WITH_CUPS:-0}" = 1 ]; then
  packages+=(cups cups-bsd printer-driver-cups-pdf)
fi
if [ "${QPL_WITH_BENCH:-0}" = 1 ]; then
  packages+=(enscript a2ps fpc-source-3.2.2 time ghostscript)
fi
if [ "${QPL_WITH_REAL_PROJECTS:-0}" = 1 ]; then
  packages+=(lazarus-src-2.2 fpc-source-3.2.2)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests also print in locales that write numbers with a decimal comma.
locales=(de_DE.UTF-8 fr_FR.UTF-8 en_US.UTF-8)
generate=0
for l in "${locales[@]}"; do
  # locale -a spells them de_DE.utf8
  if ! locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8"; then
    generate=1
    if ! grep -q "^${l} UTF-8" /etc/locale.gen; then
      if grep -q "^# *${l} UTF-8" /etc/locale.gen; then
        $sudo sed -i "s/^# *${l} UTF-8/${l} UTF-8/" /etc/locale.gen
      else
        echo "${l} UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
      fi
    fi
  fi
done
if [ "$generate" = 1 ]; then
  echo "Generating locales: ${locales[*]}"
  $sudo locale-gen
fi
