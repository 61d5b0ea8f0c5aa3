#!/usr/bin/env bash
# Prints one listing on a real CUPS server and checks the PDF that arrives.
#
#   scripts/cups-e2e.sh [QPL_PRINT]        (default: build/dev/bin/qpl-print)
#
# Then the failures: a queue that rejects jobs, a stopped printer, no server, each
# signal during a print, the spool folder full (a small tmpfs), a frozen server
# (QPL_CUPS_TIMEOUT short), a signal while a job is sent to a frozen server, a
# server that freezes while a job is sent, and a server killed in the middle of
# a job.
#
# Needs root: it starts a private cupsd (its own configuration, spool and socket
# in a temporary folder, so a system cupsd is neither needed nor disturbed), adds
# a cups-pdf queue, prints through `qpl-print -P` a text file (one job), a unit
# with its summary (two jobs), several files with standard input and --pages (one
# job per document, only the pages asked for), and a job with copies, sides and a
# job option (read back from the job's attributes with ipptool); it waits for the
# PDFs that the cups-pdf backend writes and reads them back with poppler. The daemon is stopped by its PID and the
# queue's cups-pdf configuration removed on every way out. Every wait is bounded.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qpl_print=${1:-$repo/build/dev/bin/qpl-print}
queue=qpl-pdf
# The name of the cups-pdf device, unique to this run (see queue_conf below).
device=qpl-e2e-$$
start_timeout=${QPL_CUPS_START_TIMEOUT:-30}
print_timeout=${QPL_CUPS_PRINT_TIMEOUT:-120}

log() { echo "cups-e2e: $*"; }
fail() { echo "cups-e2e: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (cupsd and the cups-pdf backend need it)"
case $qpl_print in /*) ;; *) qpl_print=$PWD/$qpl_print ;; esac
[ -x "$qpl_print" ] || fail "no qpl-print at $qpl_print (build it first: make test)"

QPL_WITH_CUPS=1 "$repo/scripts/install-deps.sh"

# shellcheck source=scripts/cups/lib.sh
. "$repo/scripts/cups/lib.sh"
cups_make_work qpl-cups
queue_conf_made=0

cleanup() {
  local status=$?
  cups_stop_daemon
  cups_show_log "$status"
  [ "$queue_conf_made" = 1 ] && rm -f "$queue_conf"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cups_write_config ""
# The conversion rules of raw queues live beside the system configuration.
for f in raw.convs raw.types; do
  [ -f "/etc/cups/$f" ] && cp "/etc/cups/$f" "$work/etc/"
done
cups_start_daemon "$start_timeout"

# The cups-pdf driver, as this system's printer-driver-cups-pdf names it.
ppd=$(timeout 30 lpinfo -m 2>/dev/null | awk 'tolower($0) ~ /cups-pdf/ { print $1; exit }')
[ -n "$ppd" ] || fail "lpinfo -m lists no cups-pdf driver"
log "adding queue $queue with driver $ppd"
# cups-pdf turns PostScript into PDF with Ghostscript. PostScript made by the default
# pdftops renderer loses the fonts' character maps on that round trip, so the
# text of the PDF could not be read back; pdftocairo's PostScript keeps them.
timeout 30 lpadmin -p "$queue" -E -v "cups-pdf:/$device" -m "$ppd" -o pdftops-renderer-default=pdftocairo
timeout 10 cupsenable "$queue"
timeout 10 cupsaccept "$queue"

# cups-pdf reads a configuration of its own for the device URI cups-pdf:/NAME from
# /etc/cups/cups-pdf-NAME.conf. This run's one writes into the work folder and puts
# the job id into each file name, so that the documents of one command, which share
# a title, do not overwrite each other. It is removed on the way out.
queue_conf=/etc/cups/cups-pdf-$device.conf
[ -e "$queue_conf" ] && fail "$queue_conf exists already; is another check running?"
out_dir=$work/pdf
mkdir -p "$out_dir"
printf 'Out %s\nLabel 2\nAnonDirName %s\nLog %s\n' "$out_dir" "$out_dir" "$work/log" \
  >"$queue_conf"
queue_conf_made=1

completed_jobs() { timeout 10 lpstat -W completed -o "$queue" 2>/dev/null | wc -l; }

# print_and_wait JOBS ARGS...: prints with qpl-print ARGS (standard input from the
# file stdin_file, if set), waits (bounded) until CUPS
# has completed JOBS more jobs on the queue and as many more PDFs have arrived, and
# sets pdfs to those PDFs in the order of their jobs.
print_and_wait() {
  local want=$1
  shift
  local before_jobs before_pdfs status=0
  before_jobs=$(completed_jobs)
  before_pdfs=$(find "$out_dir" -name '*.pdf' | wc -l)
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 120 "$qpl_print" -P "$queue" "$@" \
    <"${stdin_file:-/dev/null}" 2>"$work/print.err" || status=$?
  cat "$work/print.err" >&2
  [ "$status" -eq 0 ] || fail "qpl-print $* exited with status $status"
  local jobs=0 count=0
  for _ in $(seq $((print_timeout * 2))); do
    jobs=$(($(completed_jobs) - before_jobs))
    count=$(($(find "$out_dir" -name '*.pdf' | wc -l) - before_pdfs))
    if [ "$jobs" -ge "$want" ] && [ "$count" -ge "$want" ] &&
      ! timeout 10 lpstat -o "$queue" 2>/dev/null | grep -q .; then
      break
    fi
    sleep 0.5
  done
  if [ "$jobs" -ne "$want" ] || [ "$count" -ne "$want" ]; then
    timeout 10 lpstat -l -W all -o "$queue" >&2 || true
    fail "expected $want job(s) and PDF(s) from qpl-print $*, got $jobs job(s) and $count PDF(s) within ${print_timeout}s"
  fi
  # Label 2 puts the job id into each file name (TITLE-job_ID.pdf here); job ids grow.
  mapfile -t pdfs < <(find "$out_dir" -name '*.pdf' -printf '%f\n' |
    sed -E 's/^(.*job_([0-9]+)[^/]*)$/\2 \1/' | sort -n | cut -d' ' -f2- | tail -n "$want" |
    sed "s|^|$out_dir/|")
}

# The request ids qpl-print reported for the last print_and_wait, as lp
# reports them, each with its job's pages: "ID PAGES" a line.
reported_jobs() {
  sed -nE "s/^request id is $queue-([0-9]+) \(([0-9]+) page\(s\)\)\$/\1 \2/p" "$work/print.err"
}

pdf_text() { timeout 30 pdftotext -layout "$1" - || fail "pdftotext cannot read $1"; }
pdf_pages() {
  timeout 30 pdfinfo "$1" | awk '/^Pages:/ { print $2 }' || fail "pdfinfo cannot read $1"
}

# 1. A text file of 80 lines: one print job of two pages.
header=QPLCUPS.TXT
input=$work/input/$header
for i in $(seq 1 80); do
  printf 'Line %d of the CUPS end-to-end check\r\n' "$i"
done >"$input"
log "printing $header on $queue"
print_and_wait 1 --boxed --numbered --no-summary "$input"
pages=$(pdf_pages "${pdfs[0]}")
text=$(pdf_text "${pdfs[0]}")
[ "${pages:-0}" -eq 2 ] || fail "expected 2 pages for 80 lines, got ${pages:-none}"
grep -q "$header" <<<"$text" || fail "the page header does not name $header"
grep -q "Line 80 of the CUPS end-to-end check" <<<"$text" || fail "the last line is missing"
log "OK: $header, one job, $pages pages, header and body present"

# 2. A unit with its summary: two print documents, so two jobs.
unit=$work/input/QPLUNIT.PAS
printf '%s\r\n' 'unit QplUnit;' '' 'interface' '' 'const' '  Answer = 42;' '' \
  'procedure Greet(const Name: string);' '' 'implementation' '' \
  'procedure Greet(const Name: string);' 'begin' '  WriteLn(Name);' 'end;' '' 'end.' >"$unit"
log "printing QPLUNIT.PAS with its summary on $queue"
print_and_wait 2 --boxed --numbered --summary --no-include-dfm "$unit"
listing=$(pdf_text "${pdfs[0]}")
summary=$(pdf_text "${pdfs[1]}")
grep -q "QPLUNIT.PAS" <<<"$listing" || fail "the unit's page header does not name QPLUNIT.PAS"
grep -q "WriteLn" <<<"$listing" || fail "the unit's body is missing"
grep -q "SUMMARY" <<<"$summary" || fail "the second job is not the summary"
grep -q "Procedure List" <<<"$summary" || fail "the summary lists no procedures"
expected_jobs=$(for f in "${pdfs[@]}"; do
  printf '%s %s\n' "$(basename "$f" | sed -E 's/^.*job_([0-9]+).*$/\1/')" "$(pdf_pages "$f")"
done)
[ "$(reported_jobs)" = "$expected_jobs" ] ||
  fail "qpl-print reported the jobs '$(reported_jobs)', not '$expected_jobs'"
log "OK: QPLUNIT.PAS, two jobs: the listing and its summary, each reported by its request id"

# job_attribute ID NAME: the value of a job attribute as the server keeps it,
# asked over the private socket with ipptool.
job_attribute() {
  local uri="ipp://${socket//\//%2F}/jobs/$1" answer
  answer=$(timeout 30 ipptool -tv "$uri" /usr/share/cups/ipptool/get-job-attributes.test 2>&1) ||
    true
  echo "$answer" >>"$work/log/ipptool.log"
  awk -v name="$2" '$1 == name && $3 == "=" { $1 = $2 = $3 = ""; sub(/^ +/, ""); print; exit }' \
    <<<"$answer"
}
# The job ids of the PDFs of the last print_and_wait.
job_ids() { for f in "${pdfs[@]}"; do basename "$f" | sed -E 's/^.*job_([0-9]+).*$/\1/'; done; }

# 3. Several files, standard input and page ranges as one command: the running
#    pages go on across the files, and only the pages asked for reach CUPS.
two=$work/input/QPLTWO.TXT
for i in $(seq 1 60); do printf 'Second file line %d\r\n' "$i"; done >"$two"
log "printing $header (2 pages), standard input (1 page) and QPLTWO.TXT (2 pages), pages 2-3,5"
printf 'piped line one\npiped line two\n' >"$work/input/piped"
stdin_file=$work/input/piped
print_and_wait 3 -q --boxed --no-summary --pages 2-3,5 --title Piped "$input" - "$two"
stdin_file=
[ "$(pdf_pages "${pdfs[0]}")" -eq 1 ] || fail "the first file's job holds more than page 2"
grep -q "RUNNING PAGE #2" <<<"$(pdf_text "${pdfs[0]}")" || fail "the first job is not running page 2"
grep -q "PIPED" <<<"$(pdf_text "${pdfs[1]}")" || fail "standard input is not shown as Piped"
grep -q "piped line two" <<<"$(pdf_text "${pdfs[1]}")" || fail "standard input's text is missing"
grep -q "RUNNING PAGE #3" <<<"$(pdf_text "${pdfs[1]}")" || fail "standard input is not running page 3"
[ "$(pdf_pages "${pdfs[2]}")" -eq 1 ] || fail "the last file's job holds more than page 5"
grep -q "RUNNING PAGE #5" <<<"$(pdf_text "${pdfs[2]}")" || fail "the last job is not running page 5"
grep -q "Second file line 58" <<<"$(pdf_text "${pdfs[2]}")" || fail "page 5 is not the second file's page 2"
log "OK: three files, one command, running pages 2, 3 and 5 in three jobs"

# 4. Copies, sides and a job option reach the job's attributes.
log "printing with --copies 2 --sides one-sided -O job-priority=77"
print_and_wait 1 -q --no-summary -n 2 --sides one-sided -O job-priority=77 "$input"
id=$(job_ids)
copies=$(job_attribute "$id" copies)
sides=$(job_attribute "$id" sides)
priority=$(job_attribute "$id" job-priority)
[ "$copies" = 2 ] || { tail -n 40 "$work/log/ipptool.log" >&2; false; } ||
  fail "job $id has copies '${copies:-none}', not 2"
[ "$sides" = one-sided ] || fail "job $id has sides '${sides:-none}', not one-sided"
[ "$priority" = 77 ] || fail "job $id has job-priority '${priority:-none}', not 77"
log "OK: job $id has copies=2, sides=one-sided, job-priority=77"

# 5. A printer that cannot print on both sides says so and prints nothing.
before=$(completed_jobs)
status=0
err=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 120 "$qpl_print" -q -P "$queue" \
  --sides two-sided-long-edge "$input" 2>&1 </dev/null) || status=$?
[ "$status" -eq 3 ] || fail "two-sided on a one-sided printer exited with $status, not 3"
grep -q "cannot print two-sided-long-edge" <<<"$err" || fail "no reason given: $err"
sleep 1
[ "$(completed_jobs)" -eq "$before" ] || fail "a job was printed all the same"
log "OK: two-sided on a one-sided printer is refused with a reason"


# The server and the queue failing: every failure ends qpl-print with status 3 and
# a reason naming the printer, within the time limit, with nothing left behind.

# Qt keeps a runtime folder in the temporary folder when it has none of its own.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# fail_print STATUS PATTERN ARGS...: runs qpl-print -P on the queue with ARGS, in a
# temporary folder of its own, and checks its status, that stderr matches PATTERN,
# that no job was delivered and that the temporary folder is left empty.
delivered() { find "$out_dir" -name '*.pdf' | wc -l; }
fail_print() {
  local want=$1 pattern=$2
  shift 2
  local before status=0 err tmp
  before=$(delivered)
  tmp=$(mktemp -d "$work/tmp.XXXXXX")
  err=$(TMPDIR=$tmp QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 60 "$qpl_print" -q \
    -P "$queue" "$@" 2>&1 </dev/null) || status=$?
  [ "$status" -eq "$want" ] || fail "qpl-print $* exited with $status, not $want: $err"
  grep -Eq "$pattern" <<<"$err" || fail "qpl-print $* did not say '$pattern': $err"
  [ -z "$(ls -A "$tmp")" ] || fail "qpl-print $* left $(ls -A "$tmp") in its temporary folder"
  sleep 1
  [ "$(delivered)" -eq "$before" ] || fail "qpl-print $* printed a job all the same"
  ! timeout 10 lpstat -o "$queue" 2>/dev/null | grep -q . || fail "qpl-print $* left a job queued"
  rm -rf "$tmp"
}

# 6. A queue that rejects jobs, and a stopped printer.
timeout 10 cupsreject -r "closed for the check" "$queue"
fail_print 3 "\"$queue\" is not accepting jobs" "$input"
timeout 10 cupsaccept "$queue"
timeout 10 cupsdisable -r "paper jam" "$queue"
fail_print 3 "\"$queue\" is stopped" "$input"
timeout 10 cupsenable "$queue"
log "OK: a rejecting queue and a stopped printer are refused, naming the printer"

# 6b. Without -P the queue is the one PRINTER names; one the server lacks is
#     refused, naming the variable as well as the queue.
status=0
err=$(PRINTER=qpl-no-such-queue QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 60 \
  "$qpl_print" -q "$input" 2>&1 </dev/null) || status=$?
[ "$status" -eq 3 ] || fail "PRINTER naming a missing queue exited with $status, not 3: $err"
grep -q 'There is no printer "qpl-no-such-queue" (the printer PRINTER names)' <<<"$err" ||
  fail "a missing queue that PRINTER names is not reported as such: $err"
log "OK: a missing queue that PRINTER names is refused, naming PRINTER"

# 7. No server at the address: CUPS cannot be reached.
status=0
err=$(CUPS_SERVER=$work/no-such.sock QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 60 \
  "$qpl_print" -q -P "$queue" "$input" 2>&1 </dev/null) || status=$?
[ "$status" -eq 3 ] || fail "without a server qpl-print exited with $status: $err"
grep -q "CUPS cannot be reached at $work/no-such.sock (printer \"$queue\")" <<<"$err" ||
  fail "without a server qpl-print said: $err"
log "OK: without a server qpl-print says that CUPS cannot be reached"

# Waits (at most 15 s) until a print run with TMPDIR=$1 has made its spool
# folder: the job is being drawn.
wait_for_spool() {
  for _ in $(seq 300); do
    [ -n "$(find "$1" -maxdepth 1 -name 'qpl-spool.*' 2>/dev/null)" ] && return 0
    sleep 0.05
  done
}

# 8. A signal during a long CUPS print: 128 + the signal, no job, no spool file.
# Long enough that its drawing lasts a while and its PDF (some 7 MB) is far larger
# than a socket holds or the small spool folder below takes.
long=$work/input/QPLLONG.TXT
seq 1 400000 | awk '{ printf "Long line %d of the signal check\r\n", $1 }' >"$long"
for sig in INT TERM HUP; do
  before=$(delivered)
  tmp=$(mktemp -d "$work/tmp.XXXXXX")
  TMPDIR=$tmp QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$qpl_print" -q -P "$queue" "$long" \
    </dev/null 2>/dev/null &
  pid=$!
  wait_for_spool "$tmp"
  kill -0 "$pid" 2>/dev/null || fail "the long print ended before SIG$sig"
  kill -"$sig" "$pid"
  status=0
  timeout 20 tail --pid="$pid" -f /dev/null || fail "qpl-print did not end after SIG$sig"
  wait "$pid" || status=$?
  want=$((128 + $(kill -l "$sig")))
  [ "$status" -eq "$want" ] || fail "SIG$sig during a CUPS print: status $status, not $want"
  [ -z "$(ls -A "$tmp")" ] || fail "SIG$sig left $(ls -A "$tmp") behind"
  sleep 1
  [ "$(delivered)" -eq "$before" ] || fail "SIG$sig: a cut job was printed"
  ! timeout 10 lpstat -o "$queue" 2>/dev/null | grep -q . || fail "SIG$sig: a job is left queued"
  rm -rf "$tmp"
done
log "OK: SIGINT, SIGTERM and SIGHUP during a CUPS print leave no job and no spool file"

# 9. The spool folder full: the job is cancelled, never delivered cut.
small=$work/small
mkdir -p "$small"
if mount -t tmpfs -o size=768k tmpfs "$small" 2>/dev/null; then
  before=$(delivered)
  status=0
  err=$(TMPDIR=$small QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 120 "$qpl_print" -q \
    -P "$queue" "$long" 2>&1 </dev/null) || status=$?
  left=$(ls -A "$small")
  umount "$small"
  [ "$status" -eq 3 ] || fail "with the spool folder full qpl-print exited with $status: $err"
  grep -q "Cannot spool the job for printer \"$queue\"" <<<"$err" ||
    fail "with the spool folder full qpl-print said: $err"
  [ -z "$left" ] || fail "with the spool folder full qpl-print left $left"
  sleep 1
  [ "$(delivered)" -eq "$before" ] || fail "with the spool folder full a cut job was delivered"
  log "OK: a full spool folder cancels the job"
else
  log "SKIP: no tmpfs can be mounted here, so the spool folder cannot be filled"
fi

# 10. A frozen server: the exchange ends at the time limit, with that message.
kill -STOP "$cupsd_pid"
start=$SECONDS
status=0
err=$(QPL_CUPS_TIMEOUT=2 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} timeout 60 "$qpl_print" \
  -q -P "$queue" "$input" 2>&1 </dev/null) || status=$?
kill -CONT "$cupsd_pid"
[ "$status" -eq 3 ] || fail "with a frozen server qpl-print exited with $status: $err"
grep -q "did not answer within 2 s" <<<"$err" || fail "with a frozen server qpl-print said: $err"
[ $((SECONDS - start)) -le 20 ] || fail "with a frozen server qpl-print took $((SECONDS - start)) s"
log "OK: a frozen server ends the command at the time limit"

# The job is sent from its spooled PDF as the document is drawn. A server
# frozen (SIGSTOP) while the document is drawn makes the send wait on it: the
# document is far larger than what the socket holds, so the send cannot end.
# spooled_pdf DIR: the spooled document below DIR, if there is one yet: the file
# it is drawn into, which takes the document's name once it is whole.
spooled_pdf() { find "$1" -path '*/qpl-spool.*' -type f 2>/dev/null | head -n1; }
# start_long_print TMP [ENV...]: starts printing the long file in the background
# (pid), with TMP as its temporary folder, and waits (bounded) until its
# document is being drawn.
start_long_print() {
  local tmp=$1
  shift
  env TMPDIR="$tmp" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$@" "$qpl_print" -q \
    -P "$queue" "$long" </dev/null 2>"$work/send.err" &
  pid=$!
  for _ in $(seq 300); do
    [ -n "$(spooled_pdf "$tmp")" ] && return
    sleep 0.05
  done
  fail "no spooled document appeared in $tmp"
}
# wait_drawn TMP: waits (bounded) until the spooled document is whole: its
# file ends with the PDF's end marker, so the send has begun.
wait_drawn() {
  local f
  for _ in $(seq 1200); do
    f=$(spooled_pdf "$1")
    [ -n "$f" ] && tail -c 32 "$f" 2>/dev/null | grep -q '%%EOF' && {
      log "the spooled document has $(stat -c %s "$f") bytes"
      return
    }
    kill -0 "$pid" 2>/dev/null || fail "qpl-print ended before its document was drawn"
    sleep 0.05
  done
  fail "the document was not drawn within 60 s"
}
# no_job_left BEFORE WHAT: once the server runs again, nothing of the job
# arrives and nothing stays queued (bounded waits).
no_job_left() {
  local before=$1 what=$2
  for _ in $(seq 50); do
    timeout 5 lpstat -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
  sleep 2
  [ "$(delivered)" -eq "$before" ] || fail "$what: the job was printed all the same"
  ! timeout 10 lpstat -o "$queue" 2>/dev/null | grep -q . || fail "$what: a job is left queued"
}

# 11. A signal while the job is being sent, the server frozen: qpl-print ends at
#     once (long before the time limit) with 128 + the signal and leaves nothing:
#     once the server runs again, no job of it is queued or printed.
before=$(delivered)
tmp=$(mktemp -d "$work/tmp.XXXXXX")
start_long_print "$tmp" QPL_CUPS_TIMEOUT=60
kill -STOP "$cupsd_pid"
wait_drawn "$tmp"
sleep 1
kill -0 "$pid" 2>/dev/null || { kill -CONT "$cupsd_pid"; fail "the print ended before SIGINT: $(cat "$work/send.err")"; }
start=$SECONDS
kill -INT "$pid"
status=0
timeout 20 tail --pid="$pid" -f /dev/null || { kill -CONT "$cupsd_pid"; fail "qpl-print did not end after SIGINT during the send"; }
wait "$pid" || status=$?
took=$((SECONDS - start))
kill -CONT "$cupsd_pid"
[ "$status" -eq 130 ] || fail "SIGINT during the send: status $status, not 130: $(cat "$work/send.err")"
[ "$took" -le 5 ] || fail "SIGINT during the send took $took s to end qpl-print"
[ -z "$(ls -A "$tmp")" ] || fail "SIGINT during the send left $(ls -A "$tmp") behind"
no_job_left "$before" "SIGINT during the send"
rm -rf "$tmp"
log "OK: SIGINT while the job is sent to a frozen server ends qpl-print at once, no job left"

# 12. The server frozen while the job is sent: the send ends at the time limit,
#     through the usual failure (status 3, the message), and leaves no job.
before=$(delivered)
tmp=$(mktemp -d "$work/tmp.XXXXXX")
start_long_print "$tmp" QPL_CUPS_TIMEOUT=3
kill -STOP "$cupsd_pid"
wait_drawn "$tmp"
start=$SECONDS
status=0
timeout 30 tail --pid="$pid" -f /dev/null || { kill -CONT "$cupsd_pid"; fail "qpl-print did not end with the server frozen during the send"; }
wait "$pid" || status=$?
took=$((SECONDS - start))
kill -CONT "$cupsd_pid"
err=$(cat "$work/send.err")
[ "$status" -eq 3 ] || fail "with the server frozen during the send qpl-print exited with $status: $err"
grep -q "did not answer within 3 s (printer \"$queue\")" <<<"$err" ||
  fail "with the server frozen during the send qpl-print said: $err"
[ "$took" -le 10 ] || fail "with the server frozen during the send qpl-print took $took s"
[ -z "$(ls -A "$tmp")" ] || fail "the frozen send left $(ls -A "$tmp") behind"
no_job_left "$before" "the frozen send"
rm -rf "$tmp"
log "OK: a server frozen during the send ends the command at the time limit, no job left"

# 13. The server gone in the middle of a job: no "Done!", status 3, the reason.
tmp=$(mktemp -d "$work/tmp.XXXXXX")
TMPDIR=$tmp QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$qpl_print" -P "$queue" "$long" \
  </dev/null >"$work/gone.out" 2>"$work/gone.err" &
pid=$!
wait_for_spool "$tmp"
kill -0 "$pid" 2>/dev/null || fail "the long print ended before the server went"
kill -KILL "$cupsd_pid"
wait "$cupsd_pid" 2>/dev/null || true
cupsd_pid=""
status=0
timeout 60 tail --pid="$pid" -f /dev/null || fail "qpl-print did not end after the server went"
wait "$pid" || status=$?
[ "$status" -eq 3 ] || fail "with the server gone qpl-print exited with $status: $(cat "$work/gone.err")"
! grep -q "Done!" "$work/gone.err" || fail "with the server gone qpl-print said Done!"
grep -q "\"$queue\"" "$work/gone.err" || fail "the failure does not name the printer: $(cat "$work/gone.err")"
[ -z "$(ls -A "$tmp")" ] || fail "the lost job left $(ls -A "$tmp") behind"
log "OK: a server gone in the middle of a job fails the command, naming the printer"
