#!/usr/bin/env bash
# Checks what qpl-print's CUPS jobs ask for, on a private CUPS server:
#   - a queue's defaults (the server's copies-default and sides-default, and the
#     lpoptions of another queue) reach every job of a command;
#   - --copies, --sides and a job option on the command line override them;
#   - each job is titled after its document (the unit's file name, "summary");
#   - the pages start at the printable area's corner that the queue's PPD gives
#     (*ImageableArea), not at the paper's.
#
#   scripts/cups-options-e2e.sh [QPL_PRINT]        (default: build/dev/bin/qpl-print)
#
# Needs root (cupsd). The daemon gets its own configuration, spool and socket in a
# temporary folder and is stopped by its PID on every way out. The queues hold
# every job (job-hold-until-default=indefinite), so the jobs stay with their
# documents in the spool, where ipptool reads the jobs' attributes and poppler
# the documents. Every wait is bounded.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qpl_print=${1:-$repo/build/dev/bin/qpl-print}
start_timeout=${QPL_CUPS_START_TIMEOUT:-30}

log() { echo "cups-options-e2e: $*"; }
fail() { echo "cups-options-e2e: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (cupsd needs it)"
case $qpl_print in /*) ;; *) qpl_print=$PWD/$qpl_print ;; esac
[ -x "$qpl_print" ] || fail "no qpl-print at $qpl_print (build it first: make test)"

QPL_WITH_CUPS=1 "$repo/scripts/install-deps.sh"

# shellcheck source=scripts/cups/lib.sh
. "$repo/scripts/cups/lib.sh"
cups_make_work qpl-cups-options
cleanup() {
  local status=$?
  cups_stop_daemon
  cups_show_log "$status"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The checks read the jobs' names, which are private by default. The queues
# print to /dev/null, should a job ever leave its queue.
cups_write_config "PreserveJobFiles Yes" "  JobPrivateAccess all
  JobPrivateValues none" "FileDevice Yes"
mkdir -p "$work/home"

# The clients (lpadmin, lpoptions, ipptool, qpl-print) talk to this server only,
# and read and write the lpoptions of this run only.
export CUPS_SERVERROOT=$work/etc
export HOME=$work/home
cups_start_daemon "$start_timeout"

# Two queues on a PPD with hardware margins and two-sided printing: one with the
# server's job defaults, one with lpoptions.
ppd=$repo/scripts/cups/qpl-margins.ppd
add_queue() {
  timeout 30 lpadmin -p "$1" -E -v file:///dev/null -P "$ppd" -o job-hold-until-default=indefinite
  timeout 10 cupsaccept "$1"
}
add_queue qpl-defaults
timeout 30 lpadmin -p qpl-defaults -o copies-default=2 -o Duplex=DuplexNoTumble
add_queue qpl-lpoptions
timeout 30 lpoptions -p qpl-lpoptions -o copies=3 -o sides=two-sided-short-edge

# The pending jobs of a queue, one line each: id, name, copies, sides, in id order.
cat >"$work/get-jobs.test" <<'EOF'
{
OPERATION Get-Jobs
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR keyword which-jobs not-completed
ATTR keyword requested-attributes job-id,job-name,copies,sides
STATUS successful-ok
DISPLAY job-id
DISPLAY job-name
DISPLAY copies
DISPLAY sides
}
EOF
jobs_of() {
  local host
  host=$(printf '%s' "$socket" | sed 's|/|%2F|g')
  timeout 30 ipptool -c "ipp://$host/printers/$1" "$work/get-jobs.test" | tail -n +2 | sort -t, -k1,1n
}
cancel_all() { timeout 10 cancel -a "$1" 2>/dev/null || true; }

unit=$work/input/Tools.pas
printf '%s\r\n' 'unit Tools;' '' 'interface' '' 'procedure Greet;' '' 'implementation' '' \
  'procedure Greet;' 'begin' '  WriteLn(1);' 'end;' '' 'end.' >"$unit"
run_qpl() {
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 120 "$qpl_print" -q --paper A4 \
    --boxed --numbered --summary --no-include-dfm "$@" </dev/null ||
    fail "qpl-print $* exited with status $?"
}
expect_jobs() {
  local queue=$1 want=$2 got
  got=$(jobs_of "$queue")
  [ "$got" = "$want" ] || fail "$queue: expected the jobs
$want
got
$got"
}
# The job ids are the server's; the checks compare what follows them.
strip_ids() { sed 's/^[0-9]*,//'; }
expect_jobs_named() {
  local queue=$1 want=$2 got
  got=$(jobs_of "$queue" | strip_ids)
  [ "$got" = "$want" ] || fail "$queue: expected the jobs (name,copies,sides)
$want
got
$got"
}

# 1. The server's defaults reach both jobs of a unit with its summary; the jobs
#    are titled after their documents.
log "a unit and its summary on a queue with copies-default=2, sides-default=two-sided-long-edge"
run_qpl -P qpl-defaults "$unit"
expect_jobs_named qpl-defaults "Tools.pas,2,two-sided-long-edge
summary,2,two-sided-long-edge"
# The queue lists the jobs by their titles.
titles=$(timeout 10 lpq -P qpl-defaults | awk 'NR > 2 { print $4 }')
[ "$titles" = "Tools.pas
summary" ] || fail "lpq lists the titles '$titles'"
log "OK: both jobs have 2 copies, long-edge sides and their documents' titles"

# 2. The origin is the printable area's corner, and a page is scaled down when the
#    drawing (2400 x 3127 units of 1/300 in from the origin) is larger than that
#    area. The PPD's *ImageableArea for A4 is "14 12 583 832" on 595 x 842: 569 pt
#    wide, less than the drawing's 576, so A4 pages are drawn at 569/576 of their
#    size. Letter ("14 12 600 782" on 612 x 792) has room: its pages are not scaled.
#    Checked against the same listing written to a PDF file (full page, never
#    scaled): the header's first word and the footer's right end.
first_word() { timeout 30 pdftotext -f 1 -l 1 -bbox "$1" - | grep -m1 '<word' | sed -E 's/.*xMin="([0-9.]+)" yMin="([0-9.]+)".*>([^<]*)<\/word>/\1 \2 \3/'; }
# The right end of the page's lowest line of text: the footer.
footer_end() { timeout 30 pdftotext -f 1 -l 1 -bbox "$1" - | grep '<word' |
  sed -E 's/.*xMax="([0-9.]+)" yMax="([0-9.]+)".*/\2 \1/' |
  sort -k1,1n -k2,2n | tail -n1 | cut -d' ' -f2; }
check_page_place() {
  local paper=$1 left=$2 top=$3 fit=$4 right=$5 jobid spooled fx fy fword sx sy sword fe se
  log "the origin and the scale of a $paper page (printable area from +$left,+$top pt, to $right pt)"
  (cd "$work/input" && QT_QPA_PLATFORM=offscreen timeout 120 "$qpl_print" -q --paper "$paper" \
    --boxed --numbered --no-summary -P qpl-defaults "$unit" </dev/null) ||
    fail "qpl-print -P --paper $paper failed"
  jobid=$(jobs_of qpl-defaults | tail -n1 | cut -d, -f1)
  spooled=$(printf '%s/d%05d-001' "$work/spool" "$jobid")
  [ -f "$spooled" ] || fail "no spooled document $spooled"
  [ "$(head -c 5 "$spooled")" = "%PDF-" ] || fail "the spooled document $spooled is not a PDF"
  (cd "$work/input" && QT_QPA_PLATFORM=offscreen timeout 120 "$qpl_print" -q --paper "$paper" \
    --boxed --numbered --no-summary -o "$work/full.pdf" "$unit" </dev/null) ||
    fail "qpl-print -o failed"
  # The job is the program's own PDF, about the size of the file.
  local job_size file_size producer
  job_size=$(stat -c %s "$spooled")
  file_size=$(stat -c %s "$work/full.pdf")
  [ "$job_size" -le $((file_size * 3 / 2)) ] ||
    fail "$paper: the job has $job_size bytes, more than 1.5 times the file's $file_size"
  producer=$(timeout 30 pdfinfo "$spooled" | awk -F': *' '$1 == "Producer" { print $2 }')
  ! grep -qi qt <<<"$producer" || fail "$paper: the job was made by $producer"
  read -r fx fy fword <<<"$(first_word "$work/full.pdf")"
  read -r sx sy sword <<<"$(first_word "$spooled")"
  [ "$fword" = "$sword" ] || fail "the first words differ: '$fword' and '$sword'"
  fe=$(footer_end "$work/full.pdf")
  se=$(footer_end "$spooled")
  awk -v fx="$fx" -v fy="$fy" -v sx="$sx" -v sy="$sy" -v l="$left" -v t="$top" -v k="$fit" 'BEGIN {
    dx = sx - (l + fx * k); dy = sy - (t + fy * k)
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) { print dx, dy; exit 1 } }' ||
    fail "$paper: the first word is at $sx,$sy; from $fx,$fy it should be at +$left,+$top scaled by $fit"
  awk -v fe="$fe" -v se="$se" -v l="$left" -v k="$fit" -v r="$right" 'BEGIN {
    d = se - (l + fe * k)
    if (d < -1 || d > 1 || se > r) { print d; exit 1 } }' ||
    fail "$paper: the footer ends at $se pt; from $fe it should end at +$left scaled by $fit, inside $right"
  log "OK: $paper: the header starts at +$left,+$top pt, the footer ends at $se pt, scaled by $fit; $job_size bytes against the file's $file_size"
}
check_page_place A4 14 10 "$(awk 'BEGIN { print (583 - 14) / 576 }')" 583
check_page_place Letter 14 10 1 600
cancel_all qpl-defaults

# 2b. The text channel (no frame) wraps at the printable area's right edge, 583 pt,
#     give or take the 3 pt that pdftotext's word boxes may add; from the paper's
#     corner it would run to the paper's edge, 595 pt. The footer, at the
#     layout's fixed place, is left out of the check.
long=$work/input/WIDE.TXT
{
  for i in $(seq 1 60); do printf 'word%02d ' "$i"; done
  printf '\r\n'
} >"$long"
QT_QPA_PLATFORM=offscreen timeout 120 "$qpl_print" -q --paper A4 --no-boxed --no-numbered \
  -P qpl-defaults "$long" </dev/null || fail "qpl-print --no-boxed failed"
jobid=$(jobs_of qpl-defaults | tail -n1 | cut -d, -f1)
spooled=$(printf '%s/d%05d-001' "$work/spool" "$jobid")
right=$(timeout 30 pdftotext -bbox "$spooled" - | grep '<word' |
  sed -E 's/.*xMax="([0-9.]+)" yMax="([0-9.]+)".*/\2 \1/' | awk '$1 < 780 { print $2 }' |
  sort -n | tail -n1)
lines=$(timeout 30 pdftotext -layout "$spooled" - | grep -c word)
awk -v r="$right" 'BEGIN { exit !(r > 500 && r <= 586) }' ||
  fail "the channel's text reaches x $right pt; the printable area ends at 583"
[ "$lines" -ge 2 ] || fail "the long line did not wrap ($lines line)"
log "OK: the channel wraps within the printable area (rightmost word ends at $right pt)"
cancel_all qpl-defaults

# 3. lpoptions set for a queue reach its jobs.
log "a unit and its summary on a queue with lpoptions copies=3 sides=two-sided-short-edge"
run_qpl -P qpl-lpoptions "$unit"
expect_jobs_named qpl-lpoptions "Tools.pas,3,two-sided-short-edge
summary,3,two-sided-short-edge"
log "OK: both jobs have the lpoptions' 3 copies and short-edge sides"
cancel_all qpl-lpoptions

# 4. The command line overrides the queue's defaults.
log "the command line's --copies 1 --sides one-sided over the queue's defaults"
run_qpl -P qpl-defaults --copies 1 --sides one-sided "$unit"
expect_jobs_named qpl-defaults "Tools.pas,1,one-sided
summary,1,one-sided"
log "OK: the command line's choice is every job's"
cancel_all qpl-defaults

# 5. The demo project with its summaries, form and tables: every job is titled
#    after its document, Windows paths and all ("..\lib\Tools.pas", "data\CUSTOMER.DB").
log "the demo project with summaries, its form and its tables"
cp -r "$repo/examples/demo" "$work/input/demo"
QT_QPA_PLATFORM=offscreen timeout 120 "$qpl_print" -q --summary --include-dfm --db-structure \
  -P qpl-defaults "$work/input/demo/app/Demo.dpr" </dev/null || fail "qpl-print of the demo failed"
expect_jobs_named qpl-defaults "Demo.dpr,2,two-sided-long-edge
Tools.pas,2,two-sided-long-edge
summary,2,two-sided-long-edge
Main.pas,2,two-sided-long-edge
summary,2,two-sided-long-edge
Main.DFM,2,two-sided-long-edge
CUSTOMER.DB,2,two-sided-long-edge
ORDERS.DBF,2,two-sided-long-edge"
log "OK: eight jobs, each titled after its document"
cancel_all qpl-defaults

log "all checks passed"
