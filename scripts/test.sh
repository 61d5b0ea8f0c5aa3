#!/bin/sh
# make test on a machine that may not have make yet (a minimal Debian 12): the
# packages that make test needs, make among them, are installed first.
set -eu
cd "$(dirname "$0")/.."
QPL_WITH_TESTS=1 ./scripts/install-deps.sh
exec make test "$@"
