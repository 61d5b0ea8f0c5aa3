#!/usr/bin/env bash
# Installs the Debian 12 packages that a make target needs, only those that are
# missing. Runs apt-get as root, or through sudo; without either it lists the
# packages and stops.
#
#   scripts/install-deps.sh        building and running (make, make run)
#   QPL_WITH_TESTS=1 ...           and the test tools and linters (make test, make asan, make lint)
#   QPL_WITH_DEB=1 ...             and the packaging and its checks (make deb)
#   QPL_WITH_CUPS=1 ...            and a CUPS server with a PDF queue (scripts/cups-e2e.sh)
#   QPL_WITH_BENCH=1 ...           and the benchmarks, the programs they compare with and cupsd
#   QPL_WITH_FUZZ=1 ...            and clang with libFuzzer
set -euo pipefail

# Building, and what the programs need at run time.
packages=(
  build-essential make cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libsimpleini-dev pxlib-dev libdeflate-dev libharfbuzz-dev libfreetype-dev
  libfontconfig-dev
  libcups2-dev libgit2-dev libgraphviz-dev
  fonts-liberation2 qt6-qpa-plugins
)
if [ "${QPL_WITH_TESTS:-0}" = 1 ]; then
  packages+=(libgtest-dev libgmock-dev poppler-utils qpdf jq xvfb xauth locales clang-format clang-tidy git)
  # Faces for the characters the pinned faces lack: CJK, Arabic and Hebrew, Devanagari.
  packages+=(fonts-wqy-microhei fonts-dejavu-core fonts-lohit-deva)
fi
if [ "${QPL_WITH_DEB:-0}" = 1 ]; then
  packages+=(dpkg-dev file fakeroot lintian desktop-file-utils appstream shared-mime-info)
fi
if [ "${QPL_WITH_CUPS:-0}" = 1 ]; then
  packages+=(cups cups-bsd cups-client cups-ipp-utils printer-driver-cups-pdf poppler-utils)
fi
if [ "${QPL_WITH_BENCH:-0}" = 1 ]; then
  packages+=(libbenchmark-dev enscript a2ps fpc-source-3.2.2 time ghostscript poppler-utils)
  # The private print server of the CUPS jobs' figures (bench/cups-jobs.sh).
  packages+=(cups-daemon cups-client)
fi
if [ "${QPL_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${QPL_WITH_REAL_PROJECTS:-0}" = 1 ]; then
  packages+=(lazarus-src-2.2 fpc-source-3.2.2 python3 qpdf poppler-utils fp-compiler-3.2.2
    fp-units-fcl-3.2.2)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    sudo="sudo"
  else
    if [ ${#missing[@]} -gt 0 ]; then
      echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
      echo "install-deps: this needs root and there is no sudo; as root, run:" >&2
      echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${QPL_WITH_TESTS:-0}" = 1 ] || exit 0

# The tests also print in locales that write numbers with a decimal comma.
locales=(de_DE.UTF-8 fr_FR.UTF-8 en_US.UTF-8)
generate=0
for l in "${locales[@]}"; do
  # locale -a spells them de_DE.utf8
  if ! locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8"; then
    generate=1
  fi
done
if [ "$generate" = 1 ] && [ "$(id -u)" -ne 0 ] && [ -z "$sudo" ]; then
  echo "install-deps: the tests need the locales ${locales[*]}; this needs root and there" >&2
  echo "install-deps: is no sudo; as root, enable them in /etc/locale.gen and run locale-gen" >&2
  exit 1
fi
if [ "$generate" = 1 ]; then
  for l in "${locales[@]}"; do
    if ! grep -q "^${l} UTF-8" /etc/locale.gen; then
      if grep -q "^# *${l} UTF-8" /etc/locale.gen; then
        $sudo sed -i "s/^# *${l} UTF-8/${l} UTF-8/" /etc/locale.gen
      else
        echo "${l} UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
      fi
    fi
  done
  echo "Generating locales: ${locales[*]}"
  $sudo locale-gen
fi
