#!/usr/bin/env bash
# The cross-reference on real projects: every Delphi (.dpr), Lazarus (.lpr) and
# package (.dpk) project of Debian's Lazarus and Free Pascal sources, printed
# with --xref into a PDF each, then read back by bench/xref-check.py: no text
# outside a page, and every link of the contents, the unit graph and the
# cross-reference, and every declaration line's link, lands on the page and
# line it names.
#
#   bench/real-projects-xref.sh [QPL_PRINT] [OUTDIR]
#       QPL_PRINT  default: build/release/bin/qpl-print
#       OUTDIR     default: build/real-projects-xref
#
# Then each declaring file of the cross-references is read by the Free Pascal
# parser (fcl-passrc, through bench/passrc_decls.pas built with fpc), and the
# declarations both find, and those only one finds, are reported
# (bench/passrc-compare.py, OUTDIR/passrc.txt): findings, not failures.
#
# The projects are printed where they are installed (--xref writes nothing
# beside them), QPL_REAL_JOBS at a time (default 4), each limited to
# QPL_REAL_TIMEOUT seconds (default 120). OUTDIR/results.tsv holds one line per
# project: exit status, seconds, PDF, project. The exit status is 1 when a
# project failed or a check found a fault.
# Not part of make test: the tests never depend on these packages.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qpl_print=${1:-$repo/build/release/bin/qpl-print}
out=${2:-$repo/build/real-projects-xref}
jobs=${QPL_REAL_JOBS:-4}
limit=${QPL_REAL_TIMEOUT:-120}

[ -x "$qpl_print" ] || {
  echo "real-projects-xref: no qpl-print at $qpl_print (make release builds it)" >&2
  exit 1
}
qpl_print=$(cd "$(dirname "$qpl_print")" && pwd)/$(basename "$qpl_print")
QPL_WITH_REAL_PROJECTS=1 "$repo/scripts/install-deps.sh"

export LC_ALL=C.UTF-8
mkdir -p "$out/pdf"
out=$(cd "$out" && pwd)
roots=()
for pkg in lazarus-src-2.2 fpc-source-3.2.2; do
  roots+=("$(dpkg -L "$pkg" | grep -m1 -E '^/usr/(lib/lazarus/[^/]+|share/fpcsrc/[^/]+)$' || true)")
done
find "${roots[@]}" -type f \( -iname '*.dpr' -o -iname '*.lpr' -o -iname '*.dpk' \) |
  LC_ALL=C sort >"$out/projects.txt"
echo "real-projects-xref: $(wc -l <"$out/projects.txt") projects, $jobs at a time"

export XDG_CONFIG_HOME=$out/config QPL_PRINT=$qpl_print QPL_OUT=$out/pdf QPL_LIMIT=$limit
mkdir -p "$XDG_CONFIG_HOME"
run_one() {
  local n=$1 project=$2 start end status=0
  start=$(date +%s%N)
  (cd "$(dirname "$project")" &&
    timeout "$QPL_LIMIT" "$QPL_PRINT" -q --xref -o "$QPL_OUT/$n.pdf" "$project") \
    2>"$QPL_OUT/$n.err" || status=$?
  end=$(date +%s%N)
  printf '%s\t%s\t%s\t%s\n' "$status" "$(((end - start) / 1000000))" "$n.pdf" "$project"
}
export -f run_one
nl -ba -w1 -s$'\t' "$out/projects.txt" | xargs -P "$jobs" -d '\n' -n 1 \
  bash -c 'IFS=$'"'"'\t'"'"' read -r n p <<<"$1"; run_one "$n" "$p"' _ >"$out/results.tsv"

failed=$(awk -F'\t' '$1 != 0' "$out/results.tsv" | wc -l)
echo "real-projects-xref: $failed projects did not end well"
awk -F'\t' '$1 != 0 { print "  " $1 "  " $4 }' "$out/results.tsv" | head -20
status=0
[ "$failed" -eq 0 ] || status=1
awk -F'\t' '$1 == 0 { print $3 }' "$out/results.tsv" | sed "s|^|$out/pdf/|" |
  xargs -r python3 "$repo/bench/xref-check.py" >"$out/check.txt" || status=1
grep -v ' 0 failures$' "$out/check.txt" >"$out/faults.txt" || true
head -n 60 "$out/faults.txt"

mkdir -p "$out/passrc"
fpc -O1 -Fu"$repo/bench" -FE"$out/passrc" -o"$out/passrc/passrc_decls" "$repo/bench/passrc_decls.pas" \
  >"$out/passrc/build.log" 2>&1 || {
  echo "real-projects-xref: bench/passrc_decls.pas did not build (see $out/passrc/build.log)" >&2
  exit 1
}
python3 "$repo/bench/passrc-compare.py" "$out/passrc/passrc_decls" "$out/results.tsv" \
  "$out/pdf" >"$out/passrc.txt"
head -n 3 "$out/passrc.txt"
exit $status
