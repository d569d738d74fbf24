#!/usr/bin/env bash
# Export benchmark: burns a subtitle file into a 60-second 1920x1080 movie with the 720p H.264
# preset and compares, in one run, with plain ffmpeg on the same template (no subtitles) and
# with ffmpeg's libass filter (-vf subtitles=FILE). The three runs alternate for several rounds
# (a b c, then c b a, ...); it prints every round, then the medians of wall and CPU time, the
# ratios a/b and a/c of those medians, where (a)'s wall time goes (before its ffmpeg starts,
# the ffmpeg run, after it ends), the peak memory, and the frame counts and durations.
#   bench/export/run.sh [WORKDIR] [ROUNDS]     (ROUNDS defaults to 5; LUMIVANE_CLI overrides
#                                              the program to time)
# The same comparison at full length (45 minutes, 900 cues, finishing and disk use too):
#   bench/export/long.py [WORKDIR] [--minutes N] [--together]
# The common case, a 10-minute 1080p film with grain at 720p and 1080p, with HandBrakeCLI too:
#   bench/export/film.py [WORKDIR] [--minutes N] [--rounds N] [--presets ID,ID] [--sides abcd]
# ffmpeg alone with the export's filter graph, to see what the graph itself costs:
#   bench/export/graph.py [WORKDIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${LUMIVANE_CLI:-$root/build/src/lumivane-cli}
[ -x "$cli" ] || { echo "build lumivane-cli first (scripts/build.sh)" >&2; exit 2; }
work=${1:-$(mktemp -d)}
rounds=${2:-5}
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

python3 - "$cli" "$root/bench/export" "$work" "$movie" "$subs" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time

cli, bench_dir, work, movie, subs, rounds = sys.argv[1:7]
rounds = int(rounds)

sys.path.insert(0, bench_dir)
from export_bench import children, ffmpeg_command, write_cues
write_cues(subs, 20, "and a second line")
def filled(out, extra=()):
    return ffmpeg_command(movie, out, extra, ("-nostdin", "-v", "error", "-y"))

def run(argv, watch_child=False):
    """Wall and CPU time (the process and the children it waited for), peak memory of the
    largest of them, and for lumivane-cli when its ffmpeg started and ended."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = end = None
    child = None
    if watch_child:
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            now = time.monotonic() - t0
            kids = children(p.pid)
            if child is None and kids:
                child, start = kids[0], now
            elif child is not None and end is None and child not in kids:
                end = now
            time.sleep(0.005)
    else:
        _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    if status != 0:
        sys.exit("failed (%d): %s" % (status, " ".join(argv)))
    return {"wall": wall, "cpu": ru.ru_utime + ru.ru_stime, "peak": ru.ru_maxrss / 1024,
            "start": start, "end": end}

out_a = os.path.join(work, "a")
def run_a():
    shutil.rmtree(out_a, ignore_errors=True)
    os.makedirs(out_a)
    return run([cli, "export", movie, "--preset", "h264-720p", "--subtitles", subs, "--out", out_a], True)
jobs = {"a": run_a,
        "b": lambda: run(filled(os.path.join(work, "b.mp4"))),
        "c": lambda: run(filled(os.path.join(work, "c.mp4"), ("-vf", "subtitles=" + subs)))}

print("movie: 60 s 1920x1080 25 fps with audio, 20 cues; preset h264-720p; %d cores; %d rounds"
      % (os.cpu_count(), rounds), flush=True)
results = {k: [] for k in jobs}
for r in range(rounds):
    order = "abc" if r % 2 == 0 else "cba"
    for k in order:
        results[k].append(jobs[k]())
    a, b, c = (results[k][-1] for k in "abc")
    print("round %d (%s): a %6.2f s wall %6.1f s CPU | b %6.2f s %6.1f s | c %6.2f s %6.1f s | "
          "a: ffmpeg from %.2f to %.2f s" % (r + 1, order, a["wall"], a["cpu"], b["wall"], b["cpu"], c["wall"],
                                               c["cpu"], a["start"] or float("nan"), a["end"] or float("nan")),
          flush=True)

med = lambda k, field: statistics.median(x[field] for x in results[k])
wa, wb, wc = med("a", "wall"), med("b", "wall"), med("c", "wall")
ca, cb, cc = med("a", "cpu"), med("b", "cpu"), med("c", "cpu")
print("medians:")
print("(a) lumivane-cli export, subtitles burned in: %7.2f s wall %7.1f s CPU" % (wa, ca))
print("(b) ffmpeg, same template, no subtitles:      %7.2f s wall %7.1f s CPU" % (wb, cb))
print("(c) ffmpeg, same template, -vf subtitles:     %7.2f s wall %7.1f s CPU" % (wc, cc))
print("wall a/b = %.3f (goal <= 1.05)   a/c = %.3f" % (wa / wb, wa / wc))
print("CPU  a/b = %.3f                  a/c = %.3f" % (ca / cb, ca / cc))
before = statistics.median(x["start"] for x in results["a"])
inside = statistics.median(x["end"] - x["start"] for x in results["a"])
after = statistics.median(x["wall"] - x["end"] for x in results["a"])
print("(a) in parts: %.2f s before its ffmpeg starts (start-up, subtitles, overlay), %.2f s its ffmpeg "
      "(%.3fx b), %.2f s after it ends (finishing, exit)" % (before, inside, inside / wb, after))
print("peak memory of (a): %.0f MB (largest process: lumivane-cli or its ffmpeg); of (b): %.0f MB"
      % (med("a", "peak"), med("b", "peak")))

def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=nb_read_frames:format=duration", "-of", "default=nw=1:nk=1", path],
                       capture_output=True, text=True)
    return " ".join(r.stdout.split())
outs = [os.path.join(out_a, n) for n in os.listdir(out_a) if n.endswith(".mp4")]
print("video frames and duration: source %s; (a) %s; (b) %s" % (probe(movie), probe(outs[0]) if outs else "-",
                                                                probe(os.path.join(work, "b.mp4"))))
PY
