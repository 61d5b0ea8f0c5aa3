#!/usr/bin/env bash
# Prints one listing on a real CUPS server and checks the PDF that arrives.
#
#   scripts/cups-e2e.sh [QPL_PRINT]        (default: build/dev/bin/qpl-print)
#
# Needs root: it starts a private cupsd (its own configuration, spool and socket
# in a temporary folder, so a system cupsd is neither needed nor disturbed), adds
# a cups-pdf queue, prints a small text file through `qpl-print -P`, waits for the
# PDF that the cups-pdf backend writes and reads it back with poppler. The daemon
# is stopped by its PID on every way out. Every wait is bounded.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qpl_print=${1:-$repo/build/dev/bin/qpl-print}
queue=qpl-pdf
start_timeout=${QPL_CUPS_START_TIMEOUT:-30}
print_timeout=${QPL_CUPS_PRINT_TIMEOUT:-120}

log() { echo "cups-e2e: $*"; }
fail() { echo "cups-e2e: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (cupsd and the cups-pdf backend need it)"
case $qpl_print in /*) ;; *) qpl_print=$PWD/$qpl_print ;; esac
[ -x "$qpl_print" ] || fail "no qpl-print at $qpl_print (build it first: make test)"

QPL_WITH_CUPS=1 "$repo/scripts/install-deps.sh"

work=$(mktemp -d /tmp/qpl-cups.XXXXXX)
# cupsd runs filters as user lp: the spool below this folder must be reachable.
chmod 755 "$work"
cupsd_pid=""

cleanup() {
  local status=$?
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$cupsd_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -f "$work/log/error_log" ]; then
    echo "--- cupsd error_log (last 40 lines) ---" >&2
    tail -n 40 "$work/log/error_log" >&2 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work"/{etc/ppd,etc/ssl,spool/tmp,cache,state/certs,log,tmp,input}
chown root:lp "$work/spool" "$work/cache" "$work/tmp"
chmod 0770 "$work/tmp"
chmod 0710 "$work/spool"
chmod 1770 "$work/spool/tmp"
# The conversion rules of raw queues live beside the system configuration.
for f in raw.convs raw.types; do
  [ -f "/etc/cups/$f" ] && cp "/etc/cups/$f" "$work/etc/"
done

socket=$work/cups.sock
cat >"$work/etc/cupsd.conf" <<EOF
LogLevel info
Listen $socket
Browsing No
WebInterface No
DefaultAuthType None
IdleExitTimeout 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$work/etc/cups-files.conf" <<EOF
SystemGroup root lpadmin
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
Printcap $work/printcap
EOF

export CUPS_SERVER=$socket
log "starting cupsd on $socket"
cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" </dev/null &
cupsd_pid=$!

ready=0
for _ in $(seq $((start_timeout * 5))); do
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited at start"
  if timeout 5 lpstat -r 2>/dev/null | grep -q "is running"; then
    ready=1
    break
  fi
  sleep 0.2
done
[ "$ready" = 1 ] || fail "cupsd did not answer within ${start_timeout}s"

# The cups-pdf driver, as this system's printer-driver-cups-pdf names it.
ppd=$(timeout 30 lpinfo -m 2>/dev/null | awk 'tolower($0) ~ /cups-pdf/ { print $1; exit }')
[ -n "$ppd" ] || fail "lpinfo -m lists no cups-pdf driver"
log "adding queue $queue with driver $ppd"
# cups-pdf turns PostScript into PDF with Ghostscript. PostScript made by the default
# pdftops renderer loses the fonts' character maps on that round trip, so the
# text of the PDF could not be read back; pdftocairo's PostScript keeps them.
timeout 30 lpadmin -p "$queue" -E -v cups-pdf:/ -m "$ppd" -o pdftops-renderer-default=pdftocairo
timeout 10 cupsenable "$queue"
timeout 10 cupsaccept "$queue"

# Where cups-pdf writes: its Out folder for the job's user (root here), or the
# anonymous folder. Both are searched for a PDF newer than the marker.
conf=/etc/cups/cups-pdf.conf
home=$(getent passwd root | cut -d: -f6)
out_dir=$(awk '$1 == "Out" { print $2 }' "$conf" 2>/dev/null | tail -n 1)
out_dir=${out_dir:-\$\{HOME\}/PDF}
out_dir=${out_dir//\$\{HOME\}/$home}
out_dir=${out_dir//\$\{USER\}/root}
anon_dir=$(awk '$1 == "AnonDirName" { print $2 }' "$conf" 2>/dev/null | tail -n 1)
anon_dir=${anon_dir:-/var/spool/cups-pdf/ANONYMOUS}
mkdir -p "$out_dir"
marker=$work/marker
touch "$marker"
sleep 1 # file times are compared by the second

header=QPLCUPS.TXT
input=$work/input/$header
for i in $(seq 1 80); do
  printf 'Line %d of the CUPS end-to-end check\r\n' "$i"
done >"$input"

log "printing $input on $queue"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  timeout 120 "$qpl_print" -P "$queue" --boxed --numbered "$input" </dev/null ||
  fail "qpl-print exited with status $?"

pdf=""
for _ in $(seq $((print_timeout * 2))); do
  pdf=$(find "$out_dir" "$anon_dir" -maxdepth 1 -name '*.pdf' -newer "$marker" 2>/dev/null |
    sort | tail -n 1)
  if [ -n "$pdf" ] && ! timeout 10 lpstat -o "$queue" 2>/dev/null | grep -q .; then
    break
  fi
  pdf=""
  sleep 0.5
done
if [ -z "$pdf" ]; then
  timeout 10 lpstat -l -o "$queue" >&2 || true
  fail "no PDF from cups-pdf in $out_dir or $anon_dir within ${print_timeout}s"
fi
log "cups-pdf wrote $pdf"

info=$(timeout 30 pdfinfo "$pdf") || fail "pdfinfo cannot read $pdf"
pages=$(awk '/^Pages:/ { print $2 }' <<<"$info")
text=$(timeout 30 pdftotext -layout "$pdf" -) || fail "pdftotext cannot read $pdf"
rm -f "$pdf"
[ "${pages:-0}" -ge 2 ] || fail "expected at least 2 pages for 80 lines, got ${pages:-none}"
grep -q "$header" <<<"$text" || fail "the page header does not name $header"
grep -q "Line 80 of the CUPS end-to-end check" <<<"$text" || fail "the last line is missing"
log "OK: $pages pages, header and body present"
