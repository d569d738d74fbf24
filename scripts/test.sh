#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite with ctest (arguments go to
# ctest). Run it as yourself: only installing missing packages asks for sudo (or needs root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/test.sh"
bash "$root/scripts/bootstrap.sh"
source "$root/scripts/as-invoking-user.sh"
bash "$root/scripts/build.sh"
build="${LUMIVANE_BUILD_DIR:-$root/build}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
