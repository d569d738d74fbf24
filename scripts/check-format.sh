#!/usr/bin/env bash
# Fails when clang-format 14, with the repository's .clang-format, would change a C++ file the
# repository tracks, and names those files. Formats nothing itself.
#
#   scripts/check-format.sh [--fix] [PATH...]
#
# PATHs (files or folders) narrow the check; --fix formats the files in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi

tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- "$@" | grep -zE '\.(cpp|h)$' || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files to check"
  exit 0
fi

if [ $fix = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" -i --style=file
  exit 0
fi

# One run over all the files: each place it would change is a line "FILE:LINE:COL: error: ...".
mapfile -t changed < <(printf '%s\0' "${files[@]}" \
  | xargs -0 -n 100 "$tool" --style=file --dry-run --Werror 2>&1 >/dev/null \
  | sed -nE 's/^(.*):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#changed[@]} -gt 0 ]; then
  printf 'check-format: clang-format would change %s\n' "${changed[@]}" >&2
  echo "check-format: ${#changed[@]} of ${#files[@]} files are not formatted; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
