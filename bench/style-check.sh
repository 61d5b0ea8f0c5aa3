#!/usr/bin/env bash
# Holds the styling step of today's syntax against Free Pascal's own scanner and
# parser (fcl-passrc) over every unit of Debian's Free Pascal and Lazarus sources.
#
#   bench/style-check.sh [OUTDIR]      OUTDIR default: build/style-check
#
# Installs fp-compiler, fp-units-fcl, fpc-source-3.2.2 and lazarus-src-2.2 when
# they are missing, builds bench/style_check/passcan.pas (the scanner's classes
# and the parser's routine declarations of each unit) with fpc and
# bench/style_check/style_compare.cpp (the styling step over the same files)
# with the C++ compiler, runs both over every .pas and .pp file, QPL_STYLE_JOBS
# at a time (default 4), and prints the totals against the targets: no box that
# marks no declaration, at least 99.5% of the declarations boxed, at least 99.9%
# of the characters classed as the scanner classes them. OUTDIR/units.txt holds
# the figures of each unit. Not part of make test: a finding, not a failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$repo/build/style-check}
jobs=${QPL_STYLE_JOBS:-4}
mkdir -p "$out"

missing=()
for pkg in fp-compiler fp-units-fcl fpc-source-3.2.2 lazarus-src-2.2; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$out/fpc"
fpc -O1 -v0 -Fu"$repo/bench" -FU"$out/fpc" -o"$out/passcan" "$repo/bench/style_check/passcan.pas" >/dev/null
${CXX:-c++} -std=c++20 -O2 -I"$repo/src" -o "$out/style_compare" \
  "$repo/bench/style_check/style_compare.cpp" "$repo/src/engine/pascal_style.cpp"

find /usr/share/fpcsrc/3.2.2 /usr/lib/lazarus/2.2.* -type f \( -iname '*.pas' -o -iname '*.pp' \) |
  LC_ALL=C sort >"$out/files.txt"
echo "style-check: $(wc -l <"$out/files.txt") units"
rm -rf "$out/scan" && mkdir -p "$out/scan"
# Each batch of files writes one part; a unit the parser loops on is cut off by
# the time limit of its batch and shows as unread.
split -l 50 -d -a 4 "$out/files.txt" "$out/scan/batch."
ls "$out/scan"/batch.* |
  xargs -P "$jobs" -I{} sh -c 'xargs -d "\n" timeout 300 "$1" <"$2" >"$2.out" 2>/dev/null || true' \
    sh "$out/passcan" {}
cat "$out/scan"/batch.*.out | "$out/style_compare" "$out/units.txt"
