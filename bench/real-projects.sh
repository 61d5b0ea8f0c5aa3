#!/usr/bin/env bash
# The acceptance run on real projects: every Delphi (.dpr) and Lazarus (.lpr)
# project in Debian's Lazarus and Free Pascal sources, printed with Summary,
# Include DFM and DB Structure on into a PDF, each under a time limit.
#
#   bench/real-projects.sh [QPL_PRINT] [OUTDIR]
#       QPL_PRINT  default: build/release/bin/qpl-print
#       OUTDIR     default: build/real-projects
#
# Installs lazarus-src-2.2 and fpc-source-3.2.2 when they are missing
# (scripts/install-deps.sh), copies both trees into OUTDIR/src (a printed form's
# temporary file is written beside it, and the installed trees are not ours to
# write into), and prints each project from its own folder, QPL_REAL_JOBS at a
# time (default 4), each limited to QPL_REAL_TIMEOUT seconds (default 120).
#
# Reports how many commands ended in "Done!", how many ended otherwise, grouped
# by their last message, how many were killed by a signal (a crash) or by the
# time limit (a hang), and how many PDFs pdfinfo cannot read; how many forms and
# tables the projects printed; every failure a listing reported (qpl-print says
# each as it happens), grouped by its message; the lines of form data printed as
# hex (target 0); then every form file of the trees through --form-to-text and
# printed on its own (its hex lines counted too), and every table file through a
# form that names it;
# then how many body lines of every Pascal source printed alone reach past the
# frame.
# OUTDIR/results.tsv holds one line per project: exit status, seconds, pages,
# last message, project. The exit status is 1 when anything crashed, hung or
# wrote a broken PDF, else 0: the other figures are findings, not failures.
# Not part of make test: the tests never depend on these packages.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qpl_print=${1:-$repo/build/release/bin/qpl-print}
out=${2:-$repo/build/real-projects}
jobs=${QPL_REAL_JOBS:-4}
limit=${QPL_REAL_TIMEOUT:-120}

[ -x "$qpl_print" ] || {
  echo "real-projects: no qpl-print at $qpl_print (make release builds it)" >&2
  exit 1
}
qpl_print=$(cd "$(dirname "$qpl_print")" && pwd)/$(basename "$qpl_print")

QPL_WITH_REAL_PROJECTS=1 "$repo/scripts/install-deps.sh"
for tool in timeout pdfinfo pdftotext xargs tar; do
  command -v "$tool" >/dev/null || {
    echo "real-projects: $tool is missing" >&2
    exit 1
  }
done

export LC_ALL=C.UTF-8
mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$out/src
# The package trees, copied once per package version.
for pkg in lazarus-src-2.2 fpc-source-3.2.2; do
  version=$(dpkg-query -W -f='${Version}' "$pkg")
  stamp=$src/.$pkg
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$version" ]; then
    rm -rf "${src:?}/$pkg"
    mkdir -p "$src/$pkg"
    dpkg -L "$pkg" | while read -r f; do
      if [ -f "$f" ] && [ ! -L "$f" ]; then echo "$f"; fi
    done >"$out/$pkg.files"
    sed -i 's|^/||' "$out/$pkg.files"
    tar -C / -cf - --no-recursion -T "$out/$pkg.files" | tar -xf - -C "$src/$pkg"
    echo "$version" >"$stamp"
  fi
done

list=$out/projects.txt
find "$src" -type f \( -iname '*.dpr' -o -iname '*.lpr' \) | LC_ALL=C sort >"$list"
total=$(wc -l <"$list")
echo "real-projects: $total projects, $jobs at a time, $limit s each"

rm -rf "$out/runs"
mkdir -p "$out/runs"
# No user settings: every option comes from the command line.
export XDG_CONFIG_HOME=$out/config
mkdir -p "$XDG_CONFIG_HOME"
export QPL_PRINT=$qpl_print QPL_OUT=$out/runs QPL_LIMIT=$limit QPL_SRC=$src

# The lines of a PDF that are form data printed as hex digits: a line number
# maybe, then 32 digits or more, the last line of a value ending in "}".
hex_lines() {
  pdftotext "$1" - 2>/dev/null | grep -cE '^([0-9]+ +)?[0-9A-F]{32,}\}?$' || true
}
export -f hex_lines

# One project: its line in the results, its messages in runs/N.err, the lines
# of hex it printed in runs/N.hex.
run_one() {
  local n=$1 project=$2
  local base=$QPL_OUT/$n
  local start end rc=0 pages=- last
  start=$(date +%s%N)
  (cd "$(dirname "$project")" &&
    timeout -k 5 "$QPL_LIMIT" "$QPL_PRINT" --summary --include-dfm --db-structure \
      -o "$base.pdf" "$project" </dev/null >/dev/null 2>"$base.err") || rc=$?
  end=$(date +%s%N)
  if [ -s "$base.pdf" ]; then
    pages=$(pdfinfo "$base.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    [ -n "$pages" ] || pages=broken
    hex_lines "$base.pdf" >"$base.hex"
  fi
  [ "${QPL_REAL_KEEP:-0}" = 1 ] || rm -f "$base.pdf"
  last=$(tail -n 1 "$base.err" | tr '\t' ' ')
  local ms=$(((end - start) / 1000000))
  printf '%s\t%d.%02d\t%s\t%s\t%s\n' "$rc" $((ms / 1000)) $((ms % 1000 / 10)) "$pages" "$last" \
    "${project#"$QPL_SRC"/}" >"$base.tsv"
}
export -f run_one

nl -ba -w1 -s' ' "$list" | xargs -P "$jobs" -n 2 bash -c 'run_one "$0" "$1"'

results=$out/results.tsv
cat "$out"/runs/*.tsv | LC_ALL=C sort -t$'\t' -k5 >"$results"

echo
echo "== How the projects ended ($total)"
awk -F'\t' '
  $1 == 124 || $1 == 137 { hang++; next }
  $1 > 128 { crash++; signal[$1 - 128]++; next }
  $1 == 0 && $4 == "Done!" { done++ }
  $1 != 0 || $4 != "Done!" { other++ }
  $3 == "broken" { broken++ }
  END {
    printf "Done!            %d\n", done
    printf "otherwise        %d\n", other
    printf "crashed          %d", crash
    for (s in signal) printf "  (signal %d: %d)", s, signal[s]
    printf "\nhung (timeout)   %d\n", hang
    printf "unreadable PDF   %d\n", broken
  }' "$results"

echo
echo "== Last messages of the commands that did not end in Done!"
awk -F'\t' '$1 < 124 && !($1 == 0 && $4 == "Done!") {
    m = $4
    sub(/^.* file not find!$/, "<form> file not find!", m)
    sub(/^qpl-print: [^:]*: /, "qpl-print: <file>: ", m)
    print "exit " $1 ": " m
  }' "$results" | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn
# The first project of each message, for a look at what it met.
awk -F'\t' '$1 < 124 && !($1 == 0 && $4 == "Done!") {
    m = $4
    sub(/^.* file not find!$/, "<form> file not find!", m)
    if (!(m in seen)) { seen[m] = 1; print "    e.g. " $5 ": " $4 }
  }' "$results"

echo
echo "== What the projects printed"
# The status line shows each file as it is loaded: units, forms, tables.
cat "$out"/runs/*.err | awk '
  /\.(lfm|LFM|dfm|DFM|fmx|FMX)$/ { forms++ }
  /\.(dbf|DBF|db|DB)$/ { tables++ }
  END { printf "forms listed     %d\ntables reported  %d\n", forms, tables }'
awk -F'\t' '$3 ~ /^[0-9]+$/ { pages += $3 } END { printf "pages            %d\n", pages }' "$results"
cat "$out"/runs/*.hex 2>/dev/null | awk '{ n += $1 } END { printf "hex lines        %d  (target 0)\n", n }'

echo
echo "== Failures the listings reported"
# qpl-print says each listing's failure as it happens: all of them, not only the
# last, and the notes (a unit of a project without a form) apart.
cat "$out"/runs/*.err | awk '/^qpl-print: / {
    m = $0
    sub(/^qpl-print: [^:]*: /, "", m)
    note = sub(/^note: /, "", m)
    sub(/^.* file not find!$/, "<form> file not find!", m)
    sub(/^.*: Unexpected ERROR!$/, "<form>: Unexpected ERROR!", m)
    gsub(/offset [0-9]+/, "offset N", m)
    print (note ? "note: " : "") m
  }' | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn

# Counts the outcome lines on stdin ("outcome<TAB>file"), then names the files of
# the first few that are not ok.
outcomes() {
  local lines
  lines=$(cat)
  printf '%s\n' "$lines" | cut -f1 | LC_ALL=C sort | uniq -c | LC_ALL=C sort -rn
  printf '%s\n' "$lines" | awk -F'\t' '$1 !~ / ok$|^reported$/ && n < 5 { print "    e.g. " $2; n++ }'
}

# Every form file of the trees through --form-to-text, by kind and outcome.
echo
echo "== Every form file (--form-to-text)"
find "$src" -type f \( -iname '*.dfm' -o -iname '*.lfm' -o -iname '*.fmx' \) | LC_ALL=C sort | while read -r form; do
  signature=$(head -c 4 "$form" | od -An -tx1 | tr -d ' \n')
  case $signature in ff* | 54504630) kind=binary ;; *) kind=text ;; esac
  if timeout -k 5 "$limit" "$qpl_print" --form-to-text "$form" >/dev/null 2>"$out/form.err"; then
    # Printed, no line of its data may show as hex.
    hex=0
    if (cd "$(dirname "$form")" && timeout -k 5 "$limit" "$qpl_print" -q -o "$out/form.pdf" \
      "$form" </dev/null >/dev/null 2>&1); then
      hex=$(hex_lines "$out/form.pdf")
    fi
    if [ "$hex" = 0 ]; then
      printf '%s ok\t%s\n' "$kind" "${form#"$src"/}"
    else
      printf '%s printed hex\t%s (%s lines)\n' "$kind" "${form#"$src"/}" "$hex"
    fi
  else
    printf '%s failed: %s\t%s\n' "$kind" \
      "$(sed -E 's/^qpl-print: [^:]*: //; s/offset [0-9]+/offset N/' "$out/form.err" | head -n 1)" \
      "${form#"$src"/}"
  fi
done | outcomes

# Every table of the trees, named by a form of its own and reported.
echo
echo "== Every table file (--db-structure)"
mkdir -p "$out/tables"
find "$src" -type f \( -iname '*.dbf' -o -iname '*.db' \) | LC_ALL=C sort | while read -r table; do
  form=$out/tables/Table.dfm
  printf "object Form1: TForm1\n  object Table1: TTable\n    DatabaseName = '%s'\n    TableName = '%s'\n  end\nend\n" \
    "$(dirname "$table")" "$(basename "$table")" >"$form"
  rc=0
  timeout -k 5 "$limit" "$qpl_print" --db-structure -o "$out/tables/Table.pdf" "$form" \
    </dev/null >/dev/null 2>"$out/tables/err" || rc=$?
  if [ "$rc" = 0 ] && grep -q -- '-- ' <(pdftotext "$out/tables/Table.pdf" - 2>/dev/null); then
    printf 'reported\t%s\n' "${table#"$src"/}"
  else
    printf 'exit %s: %s\t%s\n' "$rc" "$(tail -n 1 "$out/tables/err")" "${table#"$src"/}"
  fi
done | outcomes

# Every Pascal source of the trees printed alone in boxed mode: the body lines
# whose text the trace places at or past the frame's right edge (x >= 2400),
# where the page cuts it off. Counted once per printed line; target 0.
echo
echo "== Lines past the frame (every .pas, .pp, .inc; target 0)"
mkdir -p "$out/frame"
frame_one() {
  local n=$1 file=$2
  local base=$QPL_OUT/../frame/$n
  (cd "$(dirname "$file")" &&
    timeout -k 5 "$QPL_LIMIT" "$QPL_PRINT" -q --boxed --no-summary --no-include-dfm \
      --trace "$base.trace" -o "$base.pdf" "$file" </dev/null >/dev/null 2>&1) || true
  local past=0
  [ -f "$base.trace" ] && past=$(awk '
    /^page / { page = $2 }
    /^text / { split($2, a, ","); if (a[1] + 0 >= 2400 && a[2] + 0 > 25 && a[2] + 0 < 3080) seen[page "," a[2]] = 1 }
    END { n = 0; for (k in seen) n++; print n }' "$base.trace")
  printf '%s\t%s\n' "$past" "${file#"$QPL_SRC"/}" >"$base.tsv"
  rm -f "$base.trace" "$base.pdf"
}
export -f frame_one
find "$src" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.inc' \) | LC_ALL=C sort |
  nl -ba -w1 -s' ' | xargs -P "$jobs" -n 2 bash -c 'frame_one "$0" "$1"'
cat "$out"/frame/*.tsv | awk -F'\t' '
  { files++ }
  $1 > 0 { lines += $1; bad++; if (bad <= 5) example[bad] = $1 " lines: " $2 }
  END {
    printf "files            %d\nlines past it    %d (in %d files)\n", files, lines, bad
    for (i = 1; i <= bad && i <= 5; i++) print "    e.g. " example[i]
  }'
rm -rf "$out/frame"

echo
echo "== Slowest projects"
# awk reads all of sort's output: head would end the pipe early, and sort's
# SIGPIPE would fail the script under pipefail.
LC_ALL=C sort -t$'\t' -k2 -rn "$results" | awk -F'\t' 'NR <= 5 { print $2 " s  " $3 " pages  " $5 }'

awk -F'\t' '$1 > 128 || $1 == 124 || $3 == "broken" { bad = 1 } END { exit bad }' "$results"
