# shellcheck shell=bash
# Shell functions shared by the CUPS end-to-end checks (scripts/cups-e2e.sh,
# scripts/cups-options-e2e.sh): a private cupsd with its own configuration, spool
# and unix socket in a temporary folder (no TCP port, the system's cupsd neither
# needed nor disturbed), started and stopped by its PID.
#
# Source it after defining log and fail. It uses and sets the variables work (the
# temporary folder), socket and cupsd_pid.

# cups_make_work PREFIX: makes the temporary folder /tmp/PREFIX.XXXXXX as work.
cups_make_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  # cupsd runs filters as user lp: the spool below this folder must be reachable.
  chmod 755 "$work"
  cupsd_pid=""
}

# cups_stop_daemon: stops the private cupsd, if it runs (TERM, then KILL after 5 s).
cups_stop_daemon() {
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    # A daemon stopped by kill -STOP must be able to take the TERM.
    kill -CONT "$cupsd_pid" 2>/dev/null || true
    kill "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$cupsd_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
}

# cups_show_log STATUS: after a failure (STATUS not 0), the end of cupsd's error log.
cups_show_log() {
  if [ "$1" -ne 0 ] && [ -f "$work/log/error_log" ]; then
    echo "--- cupsd error_log (last 40 lines) ---" >&2
    tail -n 40 "$work/log/error_log" >&2 || true
  fi
}

# cups_write_config [CUPSD_LINES [POLICY_LINES [FILES_LINES]]]: lays out the
# server's folders below work and writes its cupsd.conf (with CUPSD_LINES added,
# and POLICY_LINES in the default policy) and cups-files.conf (with FILES_LINES).
cups_write_config() {
  mkdir -p "$work"/{etc/ppd,etc/ssl,spool/tmp,cache,state/certs,log,tmp,input}
  chown root:lp "$work/spool" "$work/cache" "$work/tmp"
  chmod 0770 "$work/tmp"
  chmod 0710 "$work/spool"
  chmod 1770 "$work/spool/tmp"
  socket=$work/cups.sock
  cat >"$work/etc/cupsd.conf" <<EOF
LogLevel info
Listen $socket
Browsing No
WebInterface No
DefaultAuthType None
IdleExitTimeout 0
${1:-}
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
${2:-}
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
${3:-}
EOF
}

# cups_start_daemon TIMEOUT: starts cupsd on the configuration that
# cups_write_config wrote, points the clients at it (CUPS_SERVER) and waits until
# it answers, TIMEOUT seconds at the most.
cups_start_daemon() {
  export CUPS_SERVER=$socket
  log "starting cupsd on $socket"
  cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" </dev/null &
  cupsd_pid=$!
  local ready=0
  for _ in $(seq $(($1 * 5))); do
    kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited at start"
    if timeout 5 lpstat -r 2>/dev/null | grep -q "is running"; then
      ready=1
      break
    fi
    sleep 0.2
  done
  [ "$ready" = 1 ] || fail "cupsd did not answer within ${1}s"
}
