#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang, AddressSanitizer and libFuzzer into
# build-fuzz/ and runs each one for a while.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names (default: every fuzz_* target). Each target keeps
# its corpus in build-fuzz/corpus/TARGET (seeded from tests/fixtures, and from
# tests/fuzz/seeds/TARGET: inputs already in that target's framing) and writes any crashing,
# hanging or memory-hungry input to build-fuzz/artifacts/TARGET-*. Exits non-zero when a
# target found one. LUMIVANE_FUZZ_BUILD_DIR moves the build folder; LUMIVANE_FUZZ_FORK=N runs
# each target in libFuzzer's fork mode with N workers (0, the default, runs it in-process), and
# LUMIVANE_FUZZ_BUILD_ONLY=1 builds the targets without running them. LUMIVANE_FUZZ_MAX_LEN caps
# the input size (default 4096 bytes, libFuzzer's own; raise it to look for slow paths on large
# files).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMIVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
fork="${LUMIVANE_FUZZ_FORK:-0}"
maxlen="${LUMIVANE_FUZZ_MAX_LEN:-4096}"
[ $# -gt 0 ] && shift
sanitize="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"

gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
cmake -S "$root" -B "$build" "${gen[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DLUMIVANE_FUZZ=ON -DLUMIVANE_BUILD_TESTS=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cmake --build "$build" --target help | grep -o '^fuzz_[A-Za-z0-9_]*' | grep -v '_autogen' | sort -u)
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
[ "${LUMIVANE_FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

seeds="$build/seeds"
mkdir -p "$seeds" "$build/artifacts"
find "$root/tests/fixtures" -type f -size -64k -exec cp -f {} "$seeds/" \; 2>/dev/null || true

status=0
for t in "${targets[@]}"; do
  exe=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name "$t" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "fuzz.sh: no program for $t" >&2; status=1; continue; }
  mkdir -p "$build/corpus/$t"
  # Inputs framed for one target (tests/fuzz/seeds/TARGET) join the shared seeds.
  targetseeds=()
  [ -d "$root/tests/fuzz/seeds/$t" ] && targetseeds=("$root/tests/fuzz/seeds/$t")
  echo "== $t for ${seconds}s"
  modeflags=()
  [ "$fork" -gt 0 ] && modeflags=(-fork="$fork")
  if ! ASAN_OPTIONS=detect_leaks=1 "$exe" "$build/corpus/$t" "$seeds" "${targetseeds[@]}" "${modeflags[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
        -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 2>"$build/$t.log"; then
    echo "fuzz.sh: $t found a failing input (see $build/$t.log and $build/artifacts/)" >&2
    tail -n 30 "$build/$t.log" >&2
    status=1
  else
    # In-process runs print their final stats; fork mode reports the total executions on its
    # last progress line.
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$build/$t.log" \
      || grep -E '^#[0-9]+: ' "$build/$t.log" | tail -n 1 || tail -n 2 "$build/$t.log"
  fi
done
exit $status
