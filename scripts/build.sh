#!/usr/bin/env bash
# Configures and builds into build/ (Ninja when present). Used by run.sh and test.sh.
# Concurrent calls on one build folder take turns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMIVANE_BUILD_DIR:-$root/build}"
mkdir -p "$build"
if [ ! -w "$build" ]; then
  echo "build.sh: $build belongs to $(stat -c %U "$build") (made by an earlier run through sudo?);" \
    "'sudo chown -R $(id -un): $build' gives it back" >&2
  exit 1
fi
exec 9>"$build/.build.lock"
flock 9
gen=()
native=Makefile
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); native=build.ninja; fi
# Configure when no configure finished here yet: a cache left by a failed configure has no
# build file beside it. A cache made with another generator is started afresh.
if [ -f "$build/CMakeCache.txt" ] && [ ! -f "$build/$native" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if [ ! -f "$build/$native" ]; then
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE="${LUMIVANE_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$build" --parallel "$(nproc)"
