#!/usr/bin/env bash
# Installs what is missing, builds and starts lumivane with the given movie paths. Run it as
# yourself: only installing missing packages asks for sudo (or needs root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/run.sh"
bash "$root/scripts/bootstrap.sh"
source "$root/scripts/as-invoking-user.sh"
bash "$root/scripts/build.sh"
build="${LUMIVANE_BUILD_DIR:-$root/build}"
exec "$build/src/lumivane" "$@"
