#!/usr/bin/env python3
"""Where the overlay path's extra time goes: ffmpeg alone, on the 60-second movie of run.sh,
with the preset's template and four filter set-ups, alternating for several rounds:

  (b) the template as it stands (-s 1280x720, ffmpeg's own one-input graph)
  (s) the export's graph without an overlay: [0]scale=1280:720[output]
  (t) that graph with a transparent overlay input lasting the whole movie, the overlay filter
      with its default options (holding the overlay's last frame, slice threads)
  (1) the same graph with an overlay of a single frame, so that input ends at once
  (r) the graph of (t) with the export's overlay options, repeatlast=0:threads=1

(s) against (b) is the cost of -filter_complex itself, (t) against (s) the cost of a second
input that is still running, and (t) against (1) what of that stops once the overlay input
has ended (while a held overlay frame may still be needed, ffmpeg's frame sync blends into a
copy of every main picture); (r) against (t) is what the export's options spare.

    bench/export/graph.py [WORKDIR] [ROUNDS]      (WORKDIR as for run.sh; ROUNDS defaults to 5)"""
import os, statistics, subprocess, sys, time

from export_bench import ffmpeg_command, work_folder

work = work_folder(sys.argv[1:2], "/tmp/lumivane-bench-graph", "bench/export/graph.py [WORKDIR] [ROUNDS]")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.makedirs(work, exist_ok=True)
movie = os.path.join(work, "bench.mkv")
if not os.path.exists(movie):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=60",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset", "veryfast",
                    "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", movie], check=True)


def overlay(name, frames):
    """A transparent 1280x128 ProRes 4444 band at 1 frame a second, as the export renders it."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black@0.0:s=1280x128:r=1",
                        "-vf", "format=yuva444p10le", "-frames:v", str(frames), "-c:v", "prores_ks",
                        "-profile:v", "4444", path], check=True)
    return path


long_band, one_frame = overlay("band-60.mov", 60), overlay("band-1.mov", 1)
GRAPH = "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],[video][subtitle]overlay=0:main_h-overlay_h%s[output]"
leading = ("-nostdin", "-v", "error", "-y")


def with_graph(out, graph, second_input=None):
    cmd = ffmpeg_command(movie, out, ("-filter_complex", graph, "-map", "[output]", "-map", "0:a"), leading)
    s = cmd.index("-s")
    del cmd[s:s + 2]
    if second_input:
        i = cmd.index(movie)
        cmd[i + 1:i + 1] = ["-i", second_input]
    return cmd


runs = {"b": ffmpeg_command(movie, os.path.join(work, "graph-b.mp4"), (), leading),
        "s": with_graph(os.path.join(work, "graph-s.mp4"), "[0]scale=1280:720[output]"),
        "t": with_graph(os.path.join(work, "graph-t.mp4"), GRAPH % "", long_band),
        "1": with_graph(os.path.join(work, "graph-1.mp4"), GRAPH % "", one_frame),
        "r": with_graph(os.path.join(work, "graph-r.mp4"), GRAPH % ":repeatlast=0:threads=1", long_band)}
names = {"b": "template as it stands (-s)", "s": "graph, scale only", "t": "graph, overlay all along",
         "1": "graph, overlay of one frame", "r": "graph, the export's options"}

print("movie: 60 s 1920x1080 25 fps; preset h264-720p; %d cores; %d rounds" % (os.cpu_count(), rounds), flush=True)
wall = {k: [] for k in runs}
cpu = {k: [] for k in runs}
for r in range(rounds):
    order = list(runs) if r % 2 == 0 else list(reversed(list(runs)))
    for k in order:
        t0 = time.monotonic()
        p = subprocess.Popen(runs[k])
        _, status, ru = os.wait4(p.pid, 0)
        if status != 0:
            sys.exit("failed: " + " ".join(runs[k]))
        wall[k].append(time.monotonic() - t0)
        cpu[k].append(ru.ru_utime + ru.ru_stime)
    print("round %d: " % (r + 1) + " | ".join("%s %.2f s %.1f s CPU" % (k, wall[k][-1], cpu[k][-1]) for k in runs),
          flush=True)

mw = {k: statistics.median(v) for k, v in wall.items()}
mc = {k: statistics.median(v) for k, v in cpu.items()}
print("medians (wall, CPU, both against b):")
for k in runs:
    print("(%s) %-28s %6.2f s %6.1f s   %.3f  %.3f" % (k, names[k], mw[k], mc[k], mw[k] / mw["b"], mc[k] / mc["b"]))
print("second input still running, t/1: wall %.3f CPU %.3f" % (mw["t"] / mw["1"], mc["t"] / mc["1"]))
print("the export's options, r/t: wall %.3f CPU %.3f; r/s: wall %.3f CPU %.3f"
      % (mw["r"] / mw["t"], mc["r"] / mc["t"], mw["r"] / mw["s"], mc["r"] / mc["s"]))
