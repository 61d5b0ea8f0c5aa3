#!/usr/bin/env bash
# Runs the benchmarks against a release build (make bench does all of it):
#
#   bench/run.sh [BUILD_DIR]        (default: build/bench)
#
# 1. the Google Benchmark executables BUILD_DIR/bin/*_bench;
# 2. whole-process comparisons on a corpus of real Pascal source (bench/make-corpus.sh):
#    text     100,000-line text file, boxed and numbered, into a PDF, against enscript
#    unit     100,000-line unit, boxed and numbered, into a PDF, against a2ps, on two
#             cores and on one
#    one-page a 50-line unit, against a2ps: time and peak memory
#    project  200 units with Summary on into one PDF, on one core, against a2ps on
#             the same files
#    xref     the same project with --xref, against itself without: at most 1.5x
#    memory   the 100,000-line unit and a 1,000,000-line unit (the 100,000 lines ten
#             times) with Summary on: peak memory per byte of the file beyond the
#             one-page unit's
#    each with its peak memory at three sizes, which must stay flat;
# 3. the sizes of the PDFs of a one-page unit, the demo and the 100,000-line unit,
#    against a2ps's of the same files through ps2pdf.
#
# Times are the median wall-clock time of QPL_BENCH_RUNS runs (default 5); memory is
# the largest peak resident set size of those runs (/usr/bin/time -f %M).
# QPL_BENCH_MICRO=0 skips step 1. The exit status is 0 whether or not a target is met:
# the figures are the result; a command that fails is an error (status 1).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/bench}
build=$(cd "$build" && pwd)
runs=${QPL_BENCH_RUNS:-5}
qpl_print=$build/bin/qpl-print
[ -x "$qpl_print" ] || {
  echo "bench: no qpl-print in $build/bin (make bench builds it)" >&2
  exit 1
}
for tool in enscript a2ps taskset pdfinfo /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "bench: $tool is missing (QPL_WITH_BENCH=1 scripts/install-deps.sh)" >&2
    exit 1
  }
done

corpus=$build/corpus
"$repo/bench/make-corpus.sh" "$corpus"

work=$(mktemp -d /tmp/qpl-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# No user settings: the options are the ones given on each command line.
export XDG_CONFIG_HOME=$work/config
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME"

if [ "${QPL_BENCH_MICRO:-1}" != 0 ]; then
  for exe in "$build"/bin/*_bench; do
    [ -x "$exe" ] || continue
    echo "== $(basename "$exe")"
    "$exe" --benchmark_min_time=0.2
    echo
  done
fi

# measure RUNS DIR CMD...: runs CMD in DIR; sets seconds (median wall time, 3
# decimals) and peak_mb (largest peak RSS in MB, 1 decimal).
measure() {
  local count=$1 dir=$2
  shift 2
  local times=() peak=0 i start end kb
  for ((i = 0; i < count; i++)); do
    start=$(date +%s%N)
    if ! (cd "$dir" && /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/log" 2>&1); then
      echo "bench: failed: $*" >&2
      cat "$work/log" >&2
      exit 1
    fi
    end=$(date +%s%N)
    times+=($((end - start)))
    kb=$(tail -n 1 "$work/rss")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  seconds=$(printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%.3f", m / 1e9 }')
  peak_mb=$(awk -v kb="$peak" 'BEGIN { printf "%.1f", kb / 1024 }')
}

verdicts=()
verdict() { # NAME OK(0/1) TEXT
  local mark="not met"
  [ "$2" = 1 ] && mark=met
  printf '  %-56s %s\n' "$3" "$mark"
  verdicts+=("$1: $mark")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo 1 || echo 0; }
# Flat: from the smallest to the largest size, peak memory grows by no more than the
# line buffer can explain (1.2 bytes for each extra byte of input held at once: the
# text and a small index per line) plus 10 % or 2 MB: pages and documents must cost
# nothing once written.  flat SMALL_MB LARGE_MB EXTRA_INPUT_BYTES
flat() {
  awk -v s="$1" -v l="$2" -v extra="$3" 'BEGIN {
    slack = s * 0.1; if (slack < 2) slack = 2
    exit !(l - s <= 1.2 * extra / 1048576 + slack)
  }' && echo 1 || echo 0
}
bytes() { stat -c %s "$1"; }
# The page count of a PDF: a fast run is only worth reporting if its output is whole.
pdf_pages() {
  local pages
  pages=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  [ -n "$pages" ] || {
    echo "bench: $1 is not a readable PDF" >&2
    exit 1
  }
  echo "$pages"
}

qpl=("$qpl_print" -q --paper A4 --no-include-dfm --no-db-structure)

# --- 1. Text listing --------------------------------------------------------------
echo "== Text listing: 100,000 lines, boxed and numbered, into a PDF (median of $runs)"
measure "$runs" "$corpus" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/out.pdf" text-100k.txt
qpl_s=$seconds qpl_mb=$peak_mb qpl_pages=$(pdf_pages "$work/out.pdf")
measure "$runs" "$corpus" enscript -q -1 -R -M A4 -L 57 --line-numbers -o "$work/out.ps" text-100k.txt
tool_s=$seconds tool_mb=$peak_mb
printf '  %-12s %8s s %8s MB   (%s pages)\n' qpl-print "$qpl_s" "$qpl_mb" "$qpl_pages"
printf '  %-12s %8s s %8s MB\n' enscript "$tool_s" "$tool_mb"
# For reference, a PDF from the same tool: its PostScript through Ghostscript.
if command -v ps2pdf >/dev/null; then
  measure 1 "$corpus" sh -c 'enscript -q -1 -R -M A4 -L 57 --line-numbers -o - text-100k.txt |
    ps2pdf - "$1"' sh "$work/ref.pdf"
  printf '  %-12s %8s s %8s MB   (enscript | ps2pdf, one run, for reference)\n' \
    "to PDF" "$seconds" "$peak_mb"
fi
text_ratio=$(ratio "$qpl_s" "$tool_s")
mem=()
for n in 25 50; do
  measure 1 "$corpus" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/out.pdf" "text-${n}k.txt"
  mem+=("$peak_mb")
done
mem+=("$qpl_mb")
printf '  peak memory 25k / 50k / 100k lines: %s / %s / %s MB\n' "${mem[@]}"
verdict text-time "$(at_most "$text_ratio" 1)" "time ratio ${text_ratio}x of enscript (target <= 1.0)"
verdict text-memory "$(at_most "$qpl_mb" 64)" "peak memory $qpl_mb MB (target < 64 MB)"
extra=$(($(bytes "$corpus/text-100k.txt") - $(bytes "$corpus/text-25k.txt")))
verdict text-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the file's length"
echo

# --- 2. Unit listing --------------------------------------------------------------
# The styled listing against a2ps into PostScript: qpl-print on two cores (the
# pages are compressed on a second one) and on one, a2ps on one (it uses no more).
echo "== Unit listing: 100,000 lines, boxed and numbered, into a PDF (median of $runs)"
measure "$runs" "$corpus" taskset -c 0,1 "${qpl[@]}" --boxed --numbered --no-summary \
  -o "$work/out.pdf" unit-100k.pas
qpl_s=$seconds qpl_mb=$peak_mb qpl_pages=$(pdf_pages "$work/out.pdf")
measure "$runs" "$corpus" taskset -c 0 "${qpl[@]}" --boxed --numbered --no-summary \
  -o "$work/out.pdf" unit-100k.pas
qpl1_s=$seconds
measure "$runs" "$corpus" taskset -c 0 a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal \
  --line-numbers=1 --borders=yes -o "$work/out.ps" unit-100k.pas
tool_s=$seconds tool_mb=$peak_mb
printf '  %-12s %8s s %8s MB   (%s pages, two cores)\n' qpl-print "$qpl_s" "$qpl_mb" "$qpl_pages"
printf '  %-12s %8s s               (one core)\n' qpl-print "$qpl1_s"
printf '  %-12s %8s s %8s MB   (one core)\n' a2ps "$tool_s" "$tool_mb"
unit_ratio=$(ratio "$qpl_s" "$tool_s")
unit1_ratio=$(ratio "$qpl1_s" "$tool_s")
mem=()
for n in 25 50; do
  measure 1 "$corpus" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/out.pdf" "unit-${n}k.pas"
  mem+=("$peak_mb")
done
mem+=("$qpl_mb")
printf '  peak memory 25k / 50k / 100k lines: %s / %s / %s MB\n' "${mem[@]}"
verdict unit-time "$(at_most "$unit_ratio" 0.5)" \
  "two cores: ${unit_ratio}x of a2ps (target <= 0.5)"
verdict unit-time-1 "$(at_most "$unit1_ratio" 0.65)" \
  "one core: ${unit1_ratio}x of a2ps (target <= 0.65)"
extra=$(($(bytes "$corpus/unit-100k.pas") - $(bytes "$corpus/unit-25k.pas")))
verdict unit-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the file's length"
echo

# --- 2b. One-page unit --------------------------------------------------------------
# What a small job pays for: starting, the fonts, one page. Many runs, the
# figures are small.
echo "== One-page unit: 50 lines, boxed and numbered, into a PDF (median of $((runs * 4)))"
head -n 50 "$corpus/unit-25k.pas" >"$work/OnePage.pas"
measure $((runs * 4)) "$work" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/one.pdf" \
  OnePage.pas
qpl_s=$seconds qpl_mb=$peak_mb qpl_pages=$(pdf_pages "$work/one.pdf")
one_mb=$qpl_mb
measure $((runs * 4)) "$work" a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal --line-numbers=1 \
  --borders=yes -o "$work/one.ps" OnePage.pas
tool_s=$seconds tool_mb=$peak_mb
printf '  %-12s %8s s %8s MB   (%s pages)\n' qpl-print "$qpl_s" "$qpl_mb" "$qpl_pages"
printf '  %-12s %8s s %8s MB\n' a2ps "$tool_s" "$tool_mb"
one_ratio=$(ratio "$qpl_s" "$tool_s")
verdict one-page-time "$(at_most "$one_ratio" 2)" "time ratio ${one_ratio}x of a2ps (target <= 2x)"
verdict one-page-memory "$(awk -v m="$qpl_mb" 'BEGIN { exit !(m < 12) }' && echo 1 || echo 0)" \
  "peak memory $qpl_mb MB (target < 12 MB)"
echo

# --- 3. Project listing -----------------------------------------------------------
echo "== Project listing: 200 units with Summary, one PDF, one core (median of $runs)"
lines=$(cat "$corpus"/project/units/*.pas | wc -l)
measure "$runs" "$corpus/project" taskset -c 0 "${qpl[@]}" --boxed --numbered --summary \
  -o "$work/out.pdf" Project200.dpr
proj_s=$seconds proj_mb=$peak_mb
pages=$(pdf_pages "$work/out.pdf")
printf '  %-12s %8s s %8s MB   (%s lines of units, %s pages)\n' qpl-print "$proj_s" "$proj_mb" \
  "$lines" "$pages"
mem=()
for n in 50 100; do
  measure 1 "$corpus/project" taskset -c 0 "${qpl[@]}" --boxed --numbered --summary \
    -o "$work/out.pdf" "Project$n.dpr"
  mem+=("$peak_mb")
done
mem+=("$proj_mb")
printf '  peak memory 50 / 100 / 200 units: %s / %s / %s MB\n' "${mem[@]}"
measure "$runs" "$corpus/project" taskset -c 0 a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal \
  --line-numbers=1 --borders=yes -o "$work/out.ps" "$corpus"/project/units/*.pas
tool_s=$seconds tool_mb=$peak_mb
printf '  %-12s %8s s %8s MB   (the same units, one core)\n' a2ps "$tool_s" "$tool_mb"
proj_ratio=$(ratio "$proj_s" "$tool_s")
verdict project-time "$(at_most "$proj_ratio" 1)" \
  "one core: ${proj_ratio}x of a2ps (target <= 1.0)"
# One unit is loaded at a time: only the project file itself grows.
extra=$(($(bytes "$corpus/project/Project200.dpr") - $(bytes "$corpus/project/Project50.dpr")))
verdict project-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the number of units"
echo

# --- 3a. Cross-reference ----------------------------------------------------------
# The same project with its contents, unit graph and cross-reference: reading every
# unit once more and resolving its names must cost at most half the listing again.
echo "== Cross-reference: the 200 units with --xref against without, one core (median of $runs)"
measure "$runs" "$corpus/project" taskset -c 0 "${qpl[@]}" --boxed --numbered --summary --xref \
  -o "$work/xref.pdf" Project200.dpr
xref_s=$seconds xref_mb=$peak_mb
printf '  %-12s %8s s %8s MB   (%s pages, %s without)\n' "qpl --xref" "$xref_s" "$xref_mb" \
  "$(pdf_pages "$work/xref.pdf")" "$pages"
xref_ratio=$(ratio "$xref_s" "$proj_s")
verdict xref-time "$(at_most "$xref_ratio" 1.5)" \
  "with --xref: ${xref_ratio}x of the same listing without (target <= 1.5)"
echo

# --- 3b. Memory ---------------------------------------------------------------------
# Peak memory of a unit with Summary on: the 100,000-line unit, and the same lines
# ten times over (1,000,000 lines), as bytes of peak memory per byte of the file
# beyond the one-page unit's peak.
echo "== Memory: units with Summary on, boxed and numbered, into a PDF"
for ((i = 0; i < 10; i++)); do cat "$corpus/unit-100k.pas"; done >"$work/unit-1m.pas"
measure 1 "$corpus" "${qpl[@]}" --boxed --numbered --summary -o "$work/out.pdf" unit-100k.pas
unit_mb=$peak_mb
measure 1 "$work" "${qpl[@]}" --boxed --numbered --summary -o "$work/out.pdf" unit-1m.pas
big_mb=$peak_mb big_s=$seconds
per_byte=$(awk -v m="$big_mb" -v one="$one_mb" -v b="$(bytes "$work/unit-1m.pas")" \
  'BEGIN { printf "%.2f", (m - one) * 1048576 / b }')
rm -f "$work/unit-1m.pas"
printf '  %-22s %8s MB\n' "100,000 lines" "$unit_mb"
printf '  %-22s %8s MB  %8s s  (%s bytes per byte beyond the one-page %s MB)\n' \
  "1,000,000 lines" "$big_mb" "$big_s" "$per_byte" "$one_mb"
verdict unit-memory "$(awk -v m="$unit_mb" 'BEGIN { exit !(m < 24) }' && echo 1 || echo 0)" \
  "100,000 lines: $unit_mb MB (target < 24 MB)"
verdict unit-memory-1m "$(at_most "$per_byte" 1.2)" \
  "1,000,000 lines: $per_byte bytes per byte (target <= 1.2)"
echo

# --- 4. PDF sizes ------------------------------------------------------------------
# The PDFs of a one-page unit, of the demo with every option and of the 100,000-line
# unit, beside a2ps's PostScript of the same source files turned into a PDF by
# Ghostscript's ps2pdf.
echo "== PDF size: qpl-print against a2ps | ps2pdf of the same files"
if command -v ps2pdf >/dev/null; then
  a2ps_pdf() { # OUT FILE...: a2ps's listing of the files, through ps2pdf
    local out=$1
    shift
    a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal --line-numbers=1 --borders=yes -o - "$@" |
      ps2pdf - "$out"
  }
  size_row() { # NAME QPL_PDF REF_PDF
    printf '  %-18s qpl-print %9s bytes (%s pages)   a2ps | ps2pdf %9s bytes\n' "$1" \
      "$(bytes "$2")" "$(pdf_pages "$2")" "$(bytes "$3")"
  }
  (cd "$work" && "${qpl[@]}" --boxed --numbered --no-summary -o one.pdf OnePage.pas)
  a2ps_pdf "$work/one-ref.pdf" "$work/OnePage.pas"
  size_row "one-page unit" "$work/one.pdf" "$work/one-ref.pdf"
  demo=$repo/examples/demo
  (cd "$demo/app" && "$qpl_print" -q --paper A4 --boxed --numbered --summary --include-dfm \
    --db-structure -o "$work/demo.pdf" Demo.dpr)
  a2ps_pdf "$work/demo-ref.pdf" "$demo/app/Demo.dpr" "$demo/lib/Tools.pas" "$demo/app/Main.pas"
  size_row "demo" "$work/demo.pdf" "$work/demo-ref.pdf"
  (cd "$corpus" && "${qpl[@]}" --boxed --numbered --no-summary -o "$work/unit.pdf" unit-100k.pas)
  a2ps_pdf "$work/unit-ref.pdf" "$corpus/unit-100k.pas"
  size_row "100,000-line unit" "$work/unit.pdf" "$work/unit-ref.pdf"
  verdict size-one-page "$(at_most "$(bytes "$work/one.pdf")" 40960)" \
    "one-page unit $(bytes "$work/one.pdf") bytes (target <= 40 KB)"
  verdict size-unit "$(at_most "$(bytes "$work/unit.pdf")" "$(bytes "$work/unit-ref.pdf")")" \
    "100,000-line unit against a2ps | ps2pdf (target: smaller)"
else
  echo "  ps2pdf is missing (ghostscript): sizes not compared"
fi
echo

echo "== Summary"
printf '  %s\n' "${verdicts[@]}"
