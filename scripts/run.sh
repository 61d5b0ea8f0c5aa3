#!/bin/sh
# make run on a machine that may not have make yet (a minimal Debian 12): the
# packages that make run needs, make among them, are installed first.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
exec make run "$@"
