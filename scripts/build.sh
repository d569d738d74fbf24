#!/usr/bin/env bash
# Configures and builds into build/ (Ninja when present). Used by run.sh and test.sh.
# Concurrent calls on one build folder take turns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMIVANE_BUILD_DIR:-$root/build}"
mkdir -p "$build"
exec 9>"$build/.build.lock"
flock 9
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE="${LUMIVANE_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$build" --parallel "$(nproc)"
