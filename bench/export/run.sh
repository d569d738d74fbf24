#!/usr/bin/env bash
# Export benchmark: burns a subtitle file into a 60-second 1920x1080 movie with the 720p H.264
# preset and compares, in one run, with plain ffmpeg on the same template (no subtitles) and
# with ffmpeg's libass filter (-vf subtitles=FILE). Prints the times, the ratios a/b and a/c,
# the peak memory of (a), and how long the overlay took before ffmpeg started.
#   bench/export/run.sh [WORKDIR]     (LUMIVANE_CLI overrides the program to time)
# The same comparison at full length (45 minutes, 900 cues, finishing and disk use too):
#   bench/export/long.py [WORKDIR] [--minutes N] [--together]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${LUMIVANE_CLI:-$root/build/src/lumivane-cli}
[ -x "$cli" ] || { echo "build lumivane-cli first (scripts/build.sh)" >&2; exit 2; }
work=${1:-$(mktemp -d)}
mkdir -p "$work"
export LUMIVANE_CONFIG_DIR="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$LUMIVANE_CONFIG_DIR" "$XDG_CACHE_HOME"

movie="$work/bench.mkv"
subs="$work/bench.srt"
if [ ! -s "$movie" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -preset veryfast -crf 20 \
    -pix_fmt yuv420p -c:a aac "$movie"
fi
python3 - "$subs" <<'PY'
import sys
def ts(t):
    ms = int(round(t * 1000))
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
with open(sys.argv[1], "w") as f:
    for i in range(20):
        b = i * 3 + 0.5
        f.write("%d\n%s --> %s\nCue number %d, a line of subtitle text\nand a second line\n\n" % (i + 1, ts(b), ts(b + 2.0), i + 1))
PY

# The preset's template, filled in the way the export does it.
template=$(python3 - "$root/resources/Presets/h264-720p.plist" <<'PY'
import plistlib, sys
print(plistlib.load(open(sys.argv[1], "rb"))["ffmpegArguments"])
PY
)
read -r -a tokens <<<"$template"
fill() { # fill OUT [extra args before the output]
  local out=$1; shift
  local args=() t
  for t in "${tokens[@]}"; do
    case $t in
      "{INFILE}") args+=("$movie") ;;
      "{OUTFILE}"*) args+=("$@" "$out") ;;
      *) args+=("$t") ;;
    esac
  done
  printf '%s\0' "${args[@]}"
}

# Runs a command; prints "seconds peak_kib" (peak of the largest process of the tree).
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t = time.monotonic()
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
dt = time.monotonic() - t
peak = max(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 0)
if r.returncode != 0:
    sys.exit("failed (%d): %s" % (r.returncode, " ".join(sys.argv[1:])))
print("%.2f %d" % (dt, peak))
PY
}

rm -rf "$work/a" && mkdir -p "$work/a"
mapfile -d '' argsB < <(fill "$work/b.mp4")
mapfile -d '' argsC < <(fill "$work/c.mp4" -vf "subtitles=$subs")

echo "movie: 60 s 1920x1080 with audio, 20 cues; preset h264-720p; $(nproc) cores"
read -r ta peak < <(measure "$cli" export "$movie" --preset h264-720p --subtitles "$subs" --out "$work/a")
read -r tb peakb < <(measure ffmpeg -nostdin -v error -y "${argsB[@]}")
read -r tc _ < <(measure ffmpeg -nostdin -v error -y "${argsC[@]}")

# Where (a)'s time goes: overlay rendering before ffmpeg, from the CLI's plain progress lines.
rm -rf "$work/a2" && mkdir -p "$work/a2"
start=$(date +%s.%N)
render_end=""
while IFS= read -r line; do
  if [ -z "$render_end" ] && [[ $line == *"Completed:"* ]]; then render_end=$(date +%s.%N); fi
done < <("$cli" export "$movie" --preset h264-720p --subtitles "$subs" --out "$work/a2" 2>&1)
end=$(date +%s.%N)

python3 - "$ta" "$tb" "$tc" "$peak" "$peakb" "$start" "${render_end:-$end}" "$end" <<'PY'
import sys
ta, tb, tc, peak, peakb, start, rend, end = map(float, sys.argv[1:])
print("(a) lumivane-cli export, subtitles burned in: %7.2f s" % ta)
print("(b) ffmpeg, same template, no subtitles:      %7.2f s" % tb)
print("(c) ffmpeg, same template, -vf subtitles:     %7.2f s" % tc)
print("a/b = %.3f (goal <= 1.05)   a/c = %.3f (goal <= 1.00)" % (ta / tb, ta / tc))
print("peak memory of (a): %.0f MB (largest process: lumivane-cli or its ffmpeg); of (b): %.0f MB"
      % (peak / 1024, peakb / 1024))
print("second run of (a): %.2f s until ffmpeg reported progress (overlay rendering and start), %.2f s in all"
      % (rend - start, end - start))
PY
