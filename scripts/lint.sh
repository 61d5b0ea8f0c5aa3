#!/usr/bin/env bash
# The style checks of CI, runnable by hand (make lint):
#   1. clang-format --dry-run -Werror over every tracked .cpp and .h file;
#   2. clang-tidy with the repository's .clang-tidy over every source in src/ and
#      tests/ (tests/.clang-tidy says what it relaxes there), in parallel, over the
#      compile commands of a configured build (build/dev). tests/layering/ is left
#      out: its file is meant not to compile with the flags it is checked under.
# Each finding is printed as file:line:column; the script fails when there is one.
#   scripts/lint.sh [build-folder]    (default build/dev; configured if missing)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/dev}
jobs=${QPL_LINT_JOBS:-$(nproc)}

tool() {
  local name
  for name in "$1" "$1-14"; do
    if command -v "$name" >/dev/null; then
      echo "$name"
      return
    fi
  done
  echo "$1 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
}
format=$(tool clang-format)
tidy=$(tool clang-tidy)

echo "--- formatting ($format)"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$format" --dry-run -Werror; then
  echo "Formatting differs from .clang-format at the places above;" \
    "clang-format -i on those files fixes them." >&2
  exit 1
fi

echo "--- clang-tidy ($tidy, $jobs jobs)"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset dev >/dev/null
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One file per run; the findings are errors so that the run's status says there
# were some. "N warnings generated" counts what the header filter suppressed.
status=0
git ls-files -z 'src/*.cpp' 'tests/*.cpp' ':!tests/layering/*' |
  xargs -0 -r -n 1 -P "$jobs" "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
    >"$log" 2>&1 || status=$?
grep -v -E '^[0-9]+ (warning|error)s? (generated|treated as errors)\.?$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found the problems above (file:line:column)." >&2
  exit 1
fi
echo "--- style checks passed"
