#!/usr/bin/env bash
# Installs what is missing, builds and starts lumivane with the given movie paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
bash "$root/scripts/build.sh"
build="${LUMIVANE_BUILD_DIR:-$root/build}"
exec "$build/src/lumivane" "$@"
