# shellcheck shell=bash
# The variables of run.sh that this section reads are assigned there:
# shellcheck disable=SC2154
# The section of bench/run.sh that sends CUPS jobs to a private print server; run.sh
# sources it (QPL_BENCH_ONLY=cups runs it alone) and it uses run.sh's helpers and
# variables (interleave, verdict, ratio, bytes, pdf_pages, qpl, corpus, work, runs).
#
# The styled 100,000-line unit and the one-page unit are printed with -P on a queue
# of a cupsd of this run's own (scripts/cups/lib.sh: its own configuration, spool and
# socket, the system's cupsd neither needed nor disturbed), interleaved with the same
# listings written with -o, on one core and on up to four; and, for reference, the
# 200-unit project with its summaries, 401 jobs against one file.
#
# What is timed is the whole qpl-print command, from its start to its exit. With -P
# it exits once the server has answered the Print-Job request with the job's id: the
# server has then taken the whole document into its spool and holds the job. The
# queue holds every job (job-hold-until-default=indefinite), so no filter or backend
# runs while the figures are taken; the job's size is that of its spooled document.
# The queue is raw (no PPD), so the paper has no margins and the job's pages lie as
# the -o file's do.
#
# Without root (cupsd needs it) or without cupsd, the section says so and is skipped.

echo "== CUPS jobs: the 100,000-line unit, the one-page unit and the 200-unit project, -P against -o (median of $runs)"
if [ "$(id -u)" -ne 0 ]; then
  echo "  not root: no private cupsd can be started, CUPS jobs not measured"
  return 0
fi
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
  echo "  cupsd or lpadmin is missing (QPL_WITH_BENCH=1 scripts/install-deps.sh): CUPS jobs not measured"
  return 0
fi

# shellcheck source=scripts/cups/lib.sh
. "$repo/scripts/cups/lib.sh"
log() { :; }
fail() {
  echo "bench: cups: $*" >&2
  exit 1
}
# lib.sh keeps the server's folder in work; run.sh's own work is kept aside.
bench_work=$work
cups_make_work qpl-bench-cups
cups_work=$work
trap 'work=$cups_work; cups_stop_daemon; rm -rf "$cups_work" "$bench_work"' EXIT
# Every job of every run stays held: no limit on their number.
cups_write_config "MaxJobs 0" "" "FileDevice Yes"
mkdir -p "$cups_work/home"
# qpl-print and the CUPS clients talk to this server only, with no lpoptions.
export CUPS_SERVERROOT=$cups_work/etc HOME=$cups_work/home
cups_start_daemon 30
work=$bench_work
cups_queue=qpl-bench
# A raw queue: CUPS warns that raw queues are deprecated.
timeout 30 lpadmin -p "$cups_queue" -E -v file:///dev/null \
  -o job-hold-until-default=indefinite 2>/dev/null || fail "lpadmin cannot add $cups_queue"
timeout 10 cupsaccept "$cups_queue" || fail "cupsaccept $cups_queue failed"
# The spooled document of the last job the server took.
last_job() {
  find "$cups_work/spool" -maxdepth 1 -name 'd*-001' | sort | tail -n 1
}

cups_cores=(1)
[ "$(on 4)" -gt 1 ] && cups_cores+=("$(on 4)")
args=()
for n in "${cups_cores[@]}"; do
  args+=("file-$n" "taskset -c $(cpus "$n") ${qpl[*]} --boxed --numbered --no-summary -o \"$work/cups-file.pdf\" unit-100k.pas"
    "cups-$n" "taskset -c $(cpus "$n") ${qpl[*]} --boxed --numbered --no-summary -P $cups_queue unit-100k.pas")
done
interleave "$runs" "$corpus" "${args[@]}"
job=$(last_job)
[ -n "$job" ] || fail "the server holds no job"
job_bytes=$(bytes "$job")
file_bytes=$(bytes "$work/cups-file.pdf")
for n in "${cups_cores[@]}"; do
  printf '  %-22s -o %8s s %6s MB   -P %8s s %6s MB   %sx\n' "100,000 lines, $n core(s)" \
    "${sec[file-$n]}" "${mb[file-$n]}" "${sec[cups-$n]}" "${mb[cups-$n]}" \
    "$(ratio "${sec[cups-$n]}" "${sec[file-$n]}")"
done
printf '  %-22s -o %8s bytes (%s pages)   job %8s bytes (%s pages)\n' "100,000 lines" \
  "$file_bytes" "$(pdf_pages "$work/cups-file.pdf")" "$job_bytes" "$(pdf_pages "$job")"

[ -f "$work/OnePage.pas" ] || head -n 50 "$corpus/unit-25k.pas" >"$work/OnePage.pas"
interleave $((runs * 4)) "$work" \
  file-one "${qpl[*]} --boxed --numbered --no-summary -o \"$work/cups-one.pdf\" OnePage.pas" \
  cups-one "${qpl[*]} --boxed --numbered --no-summary -P $cups_queue OnePage.pas"
one_job=$(last_job)
printf '  %-22s -o %8s s %6s MB   -P %8s s %6s MB   %sx\n' "one page (median of $((runs * 4)))" \
  "${sec[file-one]}" "${mb[file-one]}" "${sec[cups-one]}" "${mb[cups-one]}" \
  "$(ratio "${sec[cups-one]}" "${sec[file-one]}")"
printf '  %-22s -o %8s bytes   job %8s bytes\n' "one page" "$(bytes "$work/cups-one.pdf")" \
  "$(bytes "$one_job")"

# A server slows down with the number of jobs it holds: each run of the project
# starts on an empty queue (the held jobs purged between runs, untimed).
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END {
  printf "%.3f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
project_file=() project_cups=()
for ((run = 0; run < runs; run++)); do
  timeout 60 cancel -a -x "$cups_queue" || fail "cancel -a -x $cups_queue failed"
  interleave 1 "$corpus/project" \
    file-project "taskset -c 0 ${qpl[*]} --boxed --numbered --summary -o \"$work/cups-project.pdf\" Project200.dpr" \
    cups-project "taskset -c 0 ${qpl[*]} --boxed --numbered --summary -P $cups_queue Project200.dpr"
  project_file+=("${sec[file-project]}") project_cups+=("${sec[cups-project]}")
done
sec[file-project]=$(median "${project_file[@]}")
sec[cups-project]=$(median "${project_cups[@]}")
printf '  %-22s -o %8s s %6s MB   -P %8s s %6s MB   %sx   (%s jobs)\n' "200 units, 1 core" \
  "${sec[file-project]}" "${mb[file-project]}" "${sec[cups-project]}" "${mb[cups-project]}" \
  "$(ratio "${sec[cups-project]}" "${sec[file-project]}")" \
  "$(find "$cups_work/spool" -maxdepth 1 -name 'd*-001' | wc -l)"

cups_time_ratio=$(ratio "${sec[cups-1]}" "${sec[file-1]}")
cups_size_ratio=$(awk -v a="$job_bytes" -v b="$file_bytes" 'BEGIN { printf "%.3f", a / b }')
verdict cups-job-time "$(at_most "$cups_time_ratio" 1.2)" \
  "1 core: -P ${cups_time_ratio}x of -o (target <= 1.2)"
verdict cups-job-size "$(at_most "$cups_size_ratio" 1.05)" \
  "job ${cups_size_ratio}x of the -o file (target <= 1.05)"

work=$cups_work
cups_stop_daemon
work=$bench_work
rm -rf "$cups_work"
trap 'rm -rf "$work"' EXIT
echo
