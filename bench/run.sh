#!/usr/bin/env bash
# Runs the benchmarks against a release build (make bench does all of it):
#
#   bench/run.sh [BUILD_DIR]        (default: build/bench)
#
# 1. the Google Benchmark executables BUILD_DIR/bin/*_bench;
# 2. whole-process comparisons on a corpus of real Pascal source (bench/make-corpus.sh),
#    each on 1, 2, 4 and 8 cores (taskset; the cores this machine has), the runs of
#    the commands of a comparison interleaved:
#    text     100,000-line text file, boxed and numbered, into a PDF, against enscript
#    unit     100,000-line unit, boxed and numbered, into a PDF, against a2ps into
#             PostScript and against the floor (bench/floor_writer.cpp: the least a
#             program does to write the same pages)
#    changes  the 100,000-line unit with 1% of its lines changed, with --changes
#             against its old version, beside the plain listing
#    one-page a 50-line unit, against a2ps: time, peak memory, libraries loaded
#    project  200 units with Summary on into one PDF, against a2ps on the same files;
#             10,000 units (the 200 fifty times) on 8 cores against 1 core
#             (QPL_BENCH_LARGE=0 skips it)
#    xref     the same project with --xref, against itself without: at most 1.5x
#    options  the options of today's listings against the listing without them, each
#             at most 1.1x: the 100,000-line unit read as today's compilers read it
#             (--syntax today, the default) against the classic machine, and in the
#             mono face against Times; with the cross-reference (xref, above) at most
#             1.5x
#    memory   the 100,000-line unit and a 1,000,000-line unit (the 100,000 lines ten
#             times) with Summary on: peak memory per byte of the file beyond the
#             one-page unit's
#    each with its peak memory at three sizes, which must stay flat;
# 3. the sizes of the PDFs of a one-page unit, the demo and the 100,000-line unit,
#    against a2ps's of the same files through ps2pdf;
# 4. CUPS jobs of the 100,000-line unit and the one-page unit on a private cupsd,
#    against the same listings with -o (bench/cups-jobs.sh; as root only).
#
# Times are the median wall-clock time of QPL_BENCH_RUNS runs (default 5); memory is
# the largest peak resident set size of those runs (/usr/bin/time -f %M). A listing
# on more cores is "no slower" when its median is within 3 % of the one on fewer.
# QPL_BENCH_MICRO=0 skips step 1; QPL_BENCH_ONLY=cups runs step 4 alone. The exit
# status is 0 whether or not a target is met: the figures are the result; a command
# that fails is an error (status 1).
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

if [ "${QPL_BENCH_MICRO:-1}" != 0 ] && [ -z "${QPL_BENCH_ONLY:-}" ]; then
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

# interleave RUNS DIR NAME CMD [NAME CMD]...: runs each CMD (a string, evaluated in
# DIR) RUNS times, one run of each in turn; sets sec[NAME] (median wall time, 3
# decimals) and mb[NAME] (largest peak RSS in MB, 1 decimal).
declare -A sec mb
interleave() {
  local count=$1 dir=$2
  shift 2
  local -a names=() cmds=()
  while (($#)); do
    names+=("$1") cmds+=("$2")
    shift 2
  done
  local -A times=() peak=()
  local i j start end kb
  for ((i = 0; i < count; i++)); do
    for j in "${!names[@]}"; do
      start=$(date +%s%N)
      if ! (cd "$dir" && eval "/usr/bin/time -f %M -o \"\$work/rss\" ${cmds[j]}" >"$work/log" 2>&1); then
        echo "bench: failed: ${cmds[j]}" >&2
        cat "$work/log" >&2
        exit 1
      fi
      end=$(date +%s%N)
      times[${names[j]}]+=" $((end - start))"
      kb=$(tail -n 1 "$work/rss")
      [ "$kb" -gt "${peak[${names[j]}]:-0}" ] && peak[${names[j]}]=$kb
    done
  done
  for j in "${!names[@]}"; do
    sec[${names[j]}]=$(printf '%s\n' ${times[${names[j]}]} | sort -n |
      awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.3f", m / 1e9 }')
    mb[${names[j]}]=$(awk -v kb="${peak[${names[j]}]}" 'BEGIN { printf "%.1f", kb / 1024 }')
  done
}

# The core counts to compare: 1, 2, 4 and 8, as far as this machine has them.
cores=$(nproc)
core_counts=()
for n in 1 2 4 8; do [ "$n" -le "$cores" ] && core_counts+=("$n"); done
cpus() { echo "0-$(($1 - 1))"; }
# more_cores_no_slower PREFIX: 1 when sec[PREFIX-N] of each core count is within 3 %
# of the one before.
more_cores_no_slower() {
  local prev="" n ok=1
  for n in "${core_counts[@]}"; do
    if [ -n "$prev" ] &&
      ! awk -v a="${sec[$1-$n]}" -v b="${sec[$1-$prev]}" 'BEGIN { exit !(a <= b * 1.03) }'; then
      ok=0
    fi
    prev=$n
  done
  echo $ok
}
# cores_line PREFIX: "1 core 0.123 s, 2 cores ..." of sec[PREFIX-N]
cores_line() {
  local n out=""
  for n in "${core_counts[@]}"; do out+="$n: ${sec[$1-$n]} s  "; done
  echo "$out"
}
# on N: the listing of the core count N, or of the largest this machine has
on() {
  local n
  for n in "${core_counts[@]}"; do [ "$n" -le "$1" ] && last=$n; done
  echo "$last"
}
floor=$build/bin/floor_writer

if [ "${QPL_BENCH_ONLY:-}" = cups ]; then
  . "$repo/bench/cups-jobs.sh"
  echo "== Summary"
  printf '  %s\n' "${verdicts[@]}"
  exit 0
fi

# --- 1. Text listing --------------------------------------------------------------
echo "== Text listing: 100,000 lines, boxed and numbered, into a PDF (median of $runs)"
args=()
for n in "${core_counts[@]}"; do
  args+=("qpl-$n" "taskset -c $(cpus "$n") ${qpl[*]} --boxed --numbered --no-summary -o \"$work/out.pdf\" text-100k.txt")
done
interleave "$runs" "$corpus" "${args[@]}" \
  enscript "taskset -c 0 enscript -q -1 -R -M A4 -L 57 --line-numbers -o \"$work/out.ps\" text-100k.txt"
qpl_pages=$(pdf_pages "$work/out.pdf")
printf '  %-12s %s  (%s pages)\n' qpl-print "$(cores_line qpl)" "$qpl_pages"
printf '  %-12s %8s s %8s MB   (one core)\n' enscript "${sec[enscript]}" "${mb[enscript]}"
# For reference, a PDF from the same tool: its PostScript through Ghostscript.
if command -v ps2pdf >/dev/null; then
  measure 1 "$corpus" sh -c 'enscript -q -1 -R -M A4 -L 57 --line-numbers -o - text-100k.txt |
    ps2pdf - "$1"' sh "$work/ref.pdf"
  printf '  %-12s %8s s %8s MB   (enscript | ps2pdf, one run, for reference)\n' \
    "to PDF" "$seconds" "$peak_mb"
fi
text_mb=${mb[qpl-1]}
mem=()
for n in 25 50; do
  measure 1 "$corpus" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/out.pdf" "text-${n}k.txt"
  mem+=("$peak_mb")
done
mem+=("$text_mb")
printf '  peak memory 25k / 50k / 100k lines: %s / %s / %s MB\n' "${mem[@]}"
r1=$(ratio "${sec[qpl-1]}" "${sec[enscript]}")
r4=$(ratio "${sec[qpl-$(on 4)]}" "${sec[enscript]}")
verdict text-time-1 "$(at_most "$r1" 0.8)" "1 core: ${r1}x of enscript (target <= 0.8)"
verdict text-time-4 "$(at_most "$r4" 0.4)" "$(on 4) cores: ${r4}x of enscript (target <= 0.4)"
verdict text-cores "$(more_cores_no_slower qpl)" "more cores never slower"
verdict text-memory "$(at_most "$text_mb" 64)" "peak memory $text_mb MB (target < 64 MB)"
extra=$(($(bytes "$corpus/text-100k.txt") - $(bytes "$corpus/text-25k.txt")))
verdict text-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the file's length"
echo

# --- 2. Unit listing --------------------------------------------------------------
# The styled listing against a2ps into PostScript (on one core: it uses no more),
# and against the floor, which writes the same pages unstyled.
echo "== Unit listing: 100,000 lines, boxed and numbered, into a PDF (median of $runs)"
args=()
for n in "${core_counts[@]}"; do
  args+=("qpl-$n" "taskset -c $(cpus "$n") ${qpl[*]} --boxed --numbered --no-summary -o \"$work/out.pdf\" unit-100k.pas")
done
interleave "$runs" "$corpus" "${args[@]}" \
  a2ps "taskset -c 0 a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal --line-numbers=1 --borders=yes -o \"$work/out.ps\" unit-100k.pas" \
  floor "taskset -c 0 \"$floor\" unit-100k.pas \"$work/floor.pdf\""
qpl_pages=$(pdf_pages "$work/out.pdf")
printf '  %-12s %s  (%s pages)\n' qpl-print "$(cores_line qpl)" "$qpl_pages"
printf '  %-12s %8s s %8s MB   (one core)\n' a2ps "${sec[a2ps]}" "${mb[a2ps]}"
printf '  %-12s %8s s %8s MB   (one core, %s pages)\n' floor "${sec[floor]}" "${mb[floor]}" \
  "$(pdf_pages "$work/floor.pdf")"
printf '  qpl-print on one core: %sx the floor\n' "$(ratio "${sec[qpl-1]}" "${sec[floor]}")"
unit_mb=${mb[qpl-1]}
r1=$(ratio "${sec[qpl-1]}" "${sec[a2ps]}")
r4=$(ratio "${sec[qpl-$(on 4)]}" "${sec[a2ps]}")
mem=()
for n in 25 50; do
  measure 1 "$corpus" "${qpl[@]}" --boxed --numbered --no-summary -o "$work/out.pdf" "unit-${n}k.pas"
  mem+=("$peak_mb")
done
mem+=("$unit_mb")
printf '  peak memory 25k / 50k / 100k lines: %s / %s / %s MB\n' "${mem[@]}"
verdict unit-time-1 "$(at_most "$r1" 0.3)" "1 core: ${r1}x of a2ps (target <= 0.3)"
verdict unit-time-4 "$(at_most "$r4" 0.15)" "$(on 4) cores: ${r4}x of a2ps (target <= 0.15)"
verdict unit-cores "$(more_cores_no_slower qpl)" "more cores never slower"
extra=$(($(bytes "$corpus/unit-100k.pas") - $(bytes "$corpus/unit-25k.pas")))
verdict unit-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the file's length"
echo

# --- 2a. Changes --------------------------------------------------------------------
# The 100,000-line unit with one line in a hundred changed, against its old version
# (--changes FILE): the comparison and the marks, beside the same listing without,
# the runs of the two interleaved.
echo "== Changes: 100,000-line unit, 1% of its lines changed (median of $runs)"
awk 'NR % 100 == 50 { print $0 " { changed }"; next } { print }' "$corpus/unit-100k.pas" \
  >"$work/changed-100k.pas"
interleave "$runs" "$work" \
  plain "taskset -c 0,1 ${qpl[*]} --boxed --numbered --no-summary -o \"$work/out.pdf\" changed-100k.pas" \
  changes "taskset -c 0,1 ${qpl[*]} --boxed --numbered --no-summary --changes \"$corpus/unit-100k.pas\" -o \"$work/changes.pdf\" changed-100k.pas"
printf '  %-12s %8s s\n' plain "${sec[plain]}"
printf '  %-12s %8s s               (%s pages, with the removed lines)\n' --changes \
  "${sec[changes]}" "$(pdf_pages "$work/changes.pdf")"
changes_ratio=$(ratio "${sec[changes]}" "${sec[plain]}")
verdict changes-time "$(at_most "$changes_ratio" 1.5)" \
  "--changes: ${changes_ratio}x of the plain listing (target <= 1.5)"
rm -f "$work/changed-100k.pas" "$work/changes.pdf"
echo

# --- 2b. One-page unit --------------------------------------------------------------
# What a small job pays for: starting, the fonts, one page. Many runs, the
# figures are small.
echo "== One-page unit: 50 lines, boxed and numbered, into a PDF (median of $((runs * 4)))"
head -n 50 "$corpus/unit-25k.pas" >"$work/OnePage.pas"
interleave $((runs * 4)) "$work" \
  qpl "${qpl[*]} --boxed --numbered --no-summary -o \"$work/one.pdf\" OnePage.pas" \
  a2ps "a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal --line-numbers=1 --borders=yes -o \"$work/one.ps\" OnePage.pas" \
  floor "\"$floor\" OnePage.pas \"$work/one-floor.pdf\""
one_mb=${mb[qpl]}
printf '  %-12s %8s s %8s MB   (%s pages, %s libraries loaded)\n' qpl-print "${sec[qpl]}" \
  "${mb[qpl]}" "$(pdf_pages "$work/one.pdf")" "$(ldd "$qpl_print" | grep -c '=>')"
printf '  %-12s %8s s %8s MB\n' a2ps "${sec[a2ps]}" "${mb[a2ps]}"
printf '  %-12s %8s s %8s MB\n' floor "${sec[floor]}" "${mb[floor]}"
one_ratio=$(ratio "${sec[qpl]}" "${sec[a2ps]}")
verdict one-page-time "$(at_most "$one_ratio" 1)" "time ratio ${one_ratio}x of a2ps (target <= 1.0)"
verdict one-page-memory "$(awk -v m="$one_mb" 'BEGIN { exit !(m < 10) }' && echo 1 || echo 0)" \
  "peak memory $one_mb MB (target < 10 MB)"
echo

# --- 3. Project listing -----------------------------------------------------------
echo "== Project listing: 200 units with Summary, one PDF (median of $runs)"
lines=$(cat "$corpus"/project/units/*.pas | wc -l)
args=()
for n in "${core_counts[@]}"; do
  args+=("qpl-$n" "taskset -c $(cpus "$n") ${qpl[*]} --boxed --numbered --summary -o \"$work/out.pdf\" Project200.dpr")
done
interleave "$runs" "$corpus/project" "${args[@]}" \
  a2ps "taskset -c 0 a2ps -q -1 -R -M A4 -L 57 --pretty-print=pascal --line-numbers=1 --borders=yes -o \"$work/out.ps\" units/*.pas"
pages=$(pdf_pages "$work/out.pdf")
proj_mb=${mb[qpl-1]}
printf '  %-12s %s  (%s lines of units, %s pages)\n' qpl-print "$(cores_line qpl)" "$lines" "$pages"
printf '  %-12s %8s s %8s MB   (the same units, one core)\n' a2ps "${sec[a2ps]}" "${mb[a2ps]}"
mem=()
for n in 50 100; do
  measure 1 "$corpus/project" taskset -c 0 "${qpl[@]}" --boxed --numbered --summary \
    -o "$work/out.pdf" "Project$n.dpr"
  mem+=("$peak_mb")
done
mem+=("$proj_mb")
printf '  peak memory 50 / 100 / 200 units: %s / %s / %s MB\n' "${mem[@]}"
r1=$(ratio "${sec[qpl-1]}" "${sec[a2ps]}")
r4=$(ratio "${sec[qpl-$(on 4)]}" "${sec[a2ps]}")
verdict project-time-1 "$(at_most "$r1" 0.45)" "1 core: ${r1}x of a2ps (target <= 0.45)"
verdict project-time-4 "$(at_most "$r4" 0.25)" "$(on 4) cores: ${r4}x of a2ps (target <= 0.25)"
verdict project-cores "$(more_cores_no_slower qpl)" "more cores never slower"
# One unit is loaded at a time: only the project file itself grows.
extra=$(($(bytes "$corpus/project/Project200.dpr") - $(bytes "$corpus/project/Project50.dpr")))
verdict project-flat "$(flat "${mem[0]}" "${mem[2]}" "$extra")" "memory flat in the number of units"
echo

# --- 3a. A project of 10,000 units --------------------------------------------------
# The 200 units fifty times over, as links of other names: one run on 8 cores
# against one on 1 core.
if [ "${QPL_BENCH_LARGE:-1}" != 0 ]; then
  echo "== Project listing: 10,000 units with Summary, one PDF, $(on 8) cores against 1 (one run)"
  big=$work/project10k
  mkdir -p "$big/units"
  (
    cd "$corpus/project/units"
    for ((copy = 0; copy < 50; copy++)); do
      for f in *.pas; do ln "$f" "$big/units/c${copy}_$f" 2>/dev/null || cp "$f" "$big/units/c${copy}_$f"; done
    done
  )
  {
    printf 'program Project10000;\r\n\r\nuses\r\n'
    (cd "$big/units" && ls) | awk '{ name[NR] = $0 } END {
      for (i = 1; i <= NR; i++) {
        ident = name[i]; sub(/\.pas$/, "", ident); gsub(/[^A-Za-z0-9_]/, "_", ident)
        printf "  U%s in '\''units\\%s'\''%s\r\n", ident, name[i], (i < NR ? "," : ";")
      }
    }'
    printf '\r\nbegin\r\nend.\r\n'
  } >"$big/Project10000.dpr"
  interleave 1 "$big" \
    qpl-1 "taskset -c 0 ${qpl[*]} --boxed --numbered --summary -o \"$work/big.pdf\" Project10000.dpr" \
    qpl-8 "taskset -c $(cpus "$(on 8)") ${qpl[*]} --boxed --numbered --summary -o \"$work/big.pdf\" Project10000.dpr"
  printf '  %-12s 1 core %s s, %s cores %s s   (%s pages)\n' qpl-print "${sec[qpl-1]}" "$(on 8)" \
    "${sec[qpl-8]}" "$(pdf_pages "$work/big.pdf")"
  speedup=$(ratio "${sec[qpl-1]}" "${sec[qpl-8]}")
  verdict project-10k "$(awk -v s="$speedup" 'BEGIN { exit !(s >= 4) }' && echo 1 || echo 0)" \
    "$(on 8) cores ${speedup}x faster than 1 (target >= 4)"
  rm -rf "$big" "$work/big.pdf"
  echo
fi

# --- 3b. Cross-reference ----------------------------------------------------------
# The same project with its contents, unit graph and cross-reference: reading every
# unit once more and resolving its names must cost at most half the listing again.
echo "== Cross-reference: the 200 units with --xref against without, one core (median of $runs)"
interleave "$runs" "$corpus/project" \
  plain "taskset -c 0 ${qpl[*]} --boxed --numbered --summary -o \"$work/plain.pdf\" Project200.dpr" \
  xref "taskset -c 0 ${qpl[*]} --boxed --numbered --summary --xref -o \"$work/xref.pdf\" Project200.dpr"
printf '  %-12s %8s s %8s MB   (%s pages, %s without)\n' "qpl --xref" "${sec[xref]}" "${mb[xref]}" \
  "$(pdf_pages "$work/xref.pdf")" "$(pdf_pages "$work/plain.pdf")"
xref_ratio=$(ratio "${sec[xref]}" "${sec[plain]}")
# The cross-reference of a project is held until it is printed: its memory grows
# with the project's declarations and uses, as these figures show.
mem=()
for n in 50 100; do
  measure 1 "$corpus/project" taskset -c 0 "${qpl[@]}" --boxed --numbered --summary --xref \
    -o "$work/xref.pdf" "Project$n.dpr"
  mem+=("$peak_mb")
done
mem+=("${mb[xref]}")
printf '  peak memory with --xref, 50 / 100 / 200 units: %s / %s / %s MB (%s MB without)\n' \
  "${mem[@]}" "${mb[plain]}"
verdict xref-time "$(at_most "$xref_ratio" 1.5)" \
  "with --xref: ${xref_ratio}x of the same listing without (target <= 1.5)"
rm -f "$work/plain.pdf" "$work/xref.pdf"
echo

# --- 3c. Memory ---------------------------------------------------------------------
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

# --- 3d. Options ---------------------------------------------------------------------
# Each option of today's listings against the same listing without it, on one core,
# the runs interleaved: the styling step of today's compilers (the default) against
# the classic machine, the mono face against Times, on the 100,000-line unit; the
# cross-reference is section 3b's. The mono face's wider glyphs wrap more lines
# (more pages): that is its cost too.
echo "== Options: each against the same listing without it, one core (median of $runs)"
interleave "$runs" "$corpus" \
  classic "taskset -c 0 ${qpl[*]} --boxed --numbered --no-summary --syntax classic -o \"$work/classic.pdf\" unit-100k.pas" \
  today "taskset -c 0 ${qpl[*]} --boxed --numbered --no-summary --syntax today -o \"$work/today.pdf\" unit-100k.pas" \
  mono "taskset -c 0 ${qpl[*]} --boxed --numbered --no-summary --font mono -o \"$work/mono.pdf\" unit-100k.pas"
printf '  %-22s %8s s   (%s pages)\n' "--syntax classic" "${sec[classic]}" "$(pdf_pages "$work/classic.pdf")"
printf '  %-22s %8s s   (%s pages)\n' "--syntax today" "${sec[today]}" "$(pdf_pages "$work/today.pdf")"
printf '  %-22s %8s s   (%s pages)\n' "--font mono" "${sec[mono]}" "$(pdf_pages "$work/mono.pdf")"
syntax_ratio=$(ratio "${sec[today]}" "${sec[classic]}")
font_ratio=$(ratio "${sec[mono]}" "${sec[today]}")
syntax_ok=$(at_most "$syntax_ratio" 1.1)
font_ok=$(at_most "$font_ratio" 1.1)
xref_ok=$(at_most "$xref_ratio" 1.5)
verdict options-syntax "$syntax_ok" "--syntax today: ${syntax_ratio}x of classic (target <= 1.1)"
verdict options-font "$font_ok" "--font mono: ${font_ratio}x of times (target <= 1.1)"
verdict options-time "$((syntax_ok && font_ok && xref_ok))" \
  "syntax ${syntax_ratio}x, font ${font_ratio}x, xref ${xref_ratio}x (1.1, 1.1, 1.5)"
rm -f "$work/classic.pdf" "$work/today.pdf" "$work/mono.pdf"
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
  verdict size-one-page "$(at_most "$(bytes "$work/one.pdf")" "$(bytes "$work/one-ref.pdf")")" \
    "one-page unit $(bytes "$work/one.pdf") bytes (target: no larger than a2ps | ps2pdf)"
  verdict size-unit "$(at_most "$(bytes "$work/unit.pdf")" "$(bytes "$work/unit-ref.pdf")")" \
    "100,000-line unit against a2ps | ps2pdf (target: smaller)"
  # The 100,000-line unit's PDF took 2,623,225 bytes before the text positions were
  # relative and the font dictionaries packed.
  unit_before=${QPL_BENCH_UNIT_PDF_BEFORE:-2623225}
  unit_size_ratio=$(ratio "$(bytes "$work/unit.pdf")" "$unit_before")
  verdict size-unit-before "$(at_most "$unit_size_ratio" 0.8)" \
    "100,000-line unit ${unit_size_ratio}x of $unit_before bytes (target <= 0.8)"
else
  echo "  ps2pdf is missing (ghostscript): sizes not compared"
fi
echo

# --- 5. CUPS jobs -------------------------------------------------------------------
. "$repo/bench/cups-jobs.sh"

echo "== Summary"
printf '  %s\n' "${verdicts[@]}"
