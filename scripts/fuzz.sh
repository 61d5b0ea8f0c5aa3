#!/usr/bin/env bash
# Builds the libFuzzer targets into build/fuzz (clang: QPL_WITH_FUZZ=1
# scripts/install-deps.sh) and runs each of them for a while on a copy of its
# seed corpus, so that the seeds in fuzz/corpus/ are never written.
#   QPL_FUZZ_SECONDS           seconds for each target (default 20)
#   QPL_FUZZ_RENDERER_SECONDS  seconds for the renderer's, which takes longest to
#                              cover (default QPL_FUZZ_SECONDS)
#   QPL_FUZZ_JOBS              build jobs (default: all cores)
# A crash, a leak or a sanitizer report fails the script; the input is kept in
# build/fuzz/artifacts/.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${QPL_FUZZ_SECONDS:-20}
renderer_seconds=${QPL_FUZZ_RENDERER_SECONDS:-$seconds}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQPL_BUILD_FUZZ=ON -DQPL_BUILD_TESTS=OFF -DQPL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "${QPL_FUZZ_JOBS:-$(nproc)}"

# Each target and its seed corpus.
declare -A corpus=([form_converter_fuzz]=form [table_reader_fuzz]=tables [renderer_fuzz]=renderer
  [uses_clause_fuzz]=uses [lazarus_project_fuzz]=lazarus [utf8_fuzz]=utf8)
mkdir -p "$build/artifacts"
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  seeds=${corpus[$target]:?"no seed corpus is named for $target"}
  work="$build/corpus/$seeds"
  mkdir -p "$work"
  t=$seconds
  [ "$target" = renderer_fuzz ] && t=$renderer_seconds
  echo "fuzz: $target for ${t}s"
  # The time limit of libFuzzer ends the run; timeout only catches a hang of it.
  timeout --kill-after=10 $((t + 60)) "$build/bin/$target" -max_total_time="$t" \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$work" "fuzz/corpus/$seeds" \
    2>"$build/$target.log" || {
    tail -n 40 "$build/$target.log"
    echo "fuzz: $target failed; its input is in $build/artifacts/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$target.log" | tr '\n' ' '
  echo
done
echo "fuzz: every target ran without a finding"
