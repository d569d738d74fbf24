#!/usr/bin/env bash
# Builds the test suite with sanitizers and runs it. Arguments after the mode go to ctest
# (e.g. -R Document).
#
#   scripts/sanitize.sh [address] [CTEST-ARGS...]
#       AddressSanitizer and UndefinedBehaviorSanitizer, into build-asan/, the whole suite.
#   scripts/sanitize.sh thread [CTEST-ARGS...]
#       ThreadSanitizer, into build-tsan/; without ctest arguments the export and document
#       tests (labels "export" and "document"), whose jobs hand work to other threads.
#
# LUMIVANE_ASAN_BUILD_DIR and LUMIVANE_TSAN_BUILD_DIR move the build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=address
case "${1:-}" in
  address | thread)
    mode=$1
    shift
    ;;
esac
bash "$root/scripts/bootstrap.sh"
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi

if [ "$mode" = thread ]; then
  build="${LUMIVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  link="-fsanitize=thread"
else
  build="${LUMIVANE_ASAN_BUILD_DIR:-$root/build-asan}"
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  link="-fsanitize=address,undefined"
fi
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DLUMIVANE_BUILD_BENCH=OFF >/dev/null
targets=()
if [ "$mode" = thread ] && [ $# -eq 0 ]; then
  # Only the programs of the tests it runs.
  while read -r name; do targets+=(--target "$name"); done < <(
    sed -n 's/^lumivane_add_gtest(NAME \([^ ]*\) .*/\1/p' "$root/tests/export/CMakeLists.txt" \
      "$root/tests/document/CMakeLists.txt")
fi
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
cd "$build"

if [ "$mode" = thread ]; then
  # Qt, FFmpeg, fontconfig and the GL drivers are not instrumented: their calls into the C
  # library (free, memcpy, a lazily made mutex) are not checked, their locks still order our
  # threads. QProcess starts ffmpeg by fork and exec. scripts/tsan.supp names the hand-overs
  # Qt orders with locks the sanitizer can't see. Any other report fails the test.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$root/scripts/tsan.supp:${TSAN_OPTIONS:-}"
  if [ $# -eq 0 ]; then
    set -- -L '^(export|document)$'
  fi
  ctest --output-on-failure --parallel "$(nproc)" --timeout 3600 "$@"
  exit
fi
# Qt, libmpv and the GL drivers keep some allocations for the life of the process: leaks are
# not reported; every other error ends the run.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 1800 "$@"
