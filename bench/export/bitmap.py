#!/usr/bin/env python3
"""Export benchmark for bitmap subtitles: a 10-minute 1920x1080 movie with a PGS track of 200
pictures, exported with the 720p H.264 preset by (a) lumivane-cli, which burns the track in
through its overlay movie, and (b) ffmpeg alone with the same template and its own burn-in,
-filter_complex [0:v][0:s]overlay. Runs alternate (a b, then b a, ...); prints every round, the
medians of wall and CPU time and their ratio a/b (goal <= 1.0 in wall time), the overlay
movie's largest size on disk and how long (a) took before its ffmpeg started (reading the
pictures and rendering the overlay).

    bench/export/bitmap.py [WORKDIR] [--rounds N] [--minutes M] [--pictures P]

LUMIVANE_CLI overrides the program to time."""
import argparse, os, shutil, statistics, struct, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(__file__))
from export_bench import ROOT, children, ffmpeg_command, isolated_env, overlay_bytes, overlay_size

parser = argparse.ArgumentParser()
parser.add_argument("work", nargs="?")
parser.add_argument("--rounds", type=int, default=1)
parser.add_argument("--minutes", type=float, default=10)
parser.add_argument("--pictures", type=int, default=200)
opts = parser.parse_args()
cli = os.environ.get("LUMIVANE_CLI", os.path.join(ROOT, "build", "src", "lumivane-cli"))
if not os.access(cli, os.X_OK):
    sys.exit("build lumivane-cli first (scripts/build.sh)")
work = opts.work or tempfile.mkdtemp()
os.makedirs(work, exist_ok=True)
env = isolated_env(work)
seconds = int(opts.minutes * 60)


def sup_stream(path, count, duration):
    """`count` pictures of two text-like lines (stripes of white and black outline) spread over
    `duration` seconds, each shown for two thirds of its share and then cleared."""
    def seg(t, kind, data):
        return b"PG" + struct.pack(">IIBH", round(t * 90000), 0, kind, len(data)) + data

    def rle_line(runs):
        out = b""
        for colour, n in runs:
            while n > 0:
                k = min(n, 16383)
                if colour == 0:
                    out += b"\0" + (bytes([k]) if k < 64 else bytes([0x40 | (k >> 8), k & 0xff]))
                else:
                    out += b"\0" + (bytes([0x80 | k]) if k < 64 else bytes([0xc0 | (k >> 8), k & 0xff])) + bytes([colour])
                n -= k
        return out + b"\0\0"

    share = duration / count
    w, h = 1000, 110
    lines = b""
    for y in range(h):
        if y % 55 < 8 or y % 55 > 46:
            lines += rle_line([(0, w)])
        else:  # letters: 20-pixel glyphs with a 2-pixel outline, 6-pixel gaps
            runs = []
            for _ in range(w // 26):
                runs += [(2, 2), (1, 16), (2, 2), (0, 6)]
            runs.append((0, w - (w // 26) * 26))
            lines += rle_line(runs)
    obj = struct.pack(">HBB", 0, 0, 0xC0) + struct.pack(">I", len(lines) + 4)[1:] + struct.pack(">HH", w, h) + lines
    palette = bytes([0, 0, 1, 235, 128, 128, 255, 2, 16, 128, 128, 255])
    out = b""
    for i in range(count):
        begin, end = i * share + 0.5, i * share + 0.5 + share * 2 / 3
        x, y = 460, 900
        pcs = struct.pack(">HHBHBBBB", 1920, 1080, 0x10, 2 * i, 0x80, 0, 0, 1) + struct.pack(">HBBHH", 0, 0, 0, x, y)
        wds = struct.pack(">BBHHHH", 1, 0, x, y, w, h)
        out += seg(begin, 0x16, pcs) + seg(begin, 0x17, wds) + seg(begin, 0x14, palette)
        if len(obj) > 65535:
            sys.exit("object too large for one segment")
        out += seg(begin, 0x15, obj) + seg(begin, 0x80, b"")
        clear = struct.pack(">HHBHBBBB", 1920, 1080, 0x10, 2 * i + 1, 0, 0, 0, 0)
        out += seg(end, 0x16, clear) + seg(end, 0x17, wds) + seg(end, 0x80, b"")
    with open(path, "wb") as f:
        f.write(out)


movie = os.path.join(work, "bitmap-bench.mkv")
if not os.path.exists(movie) or os.path.getsize(movie) == 0:
    sup = os.path.join(work, "bitmap-bench.sup")
    sup_stream(sup, opts.pictures, seconds)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=25:duration=%d" % seconds, "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%d" % seconds, "-i", sup, "-copyts", "-map", "0:v", "-map", "1:a",
                    "-map", "2:s", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-c:s", "copy", "-metadata:s:s:0", "language=eng", movie + ".part.mkv"], check=True)
    os.replace(movie + ".part.mkv", movie)

scratch = os.path.join(env["XDG_CACHE_HOME"], "lumivane")



def run(argv, watch):
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    start = None
    peak = 0
    if watch:
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if start is None and children(p.pid):
                start = time.monotonic() - t0
            peak = max(peak, overlay_bytes(scratch))
            time.sleep(0.01)
    else:
        _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    err = p.stderr.read().decode(errors="replace")
    if status != 0:
        sys.exit("failed (%d): %s\n%s" % (status, " ".join(argv), err[-2000:]))
    return {"wall": wall, "cpu": ru.ru_utime + ru.ru_stime, "start": start, "overlay": peak}


out_a = os.path.join(work, "a")


def run_a():
    shutil.rmtree(out_a, ignore_errors=True)
    os.makedirs(out_a)
    return run([cli, "export", movie, "--preset", "h264-720p", "--out", out_a], True)


def run_b():
    # The template's own scaling (-s) follows the overlay, as the export's graph scales after it.
    # ffmpeg 5.1's subtitle-to-video feed hands the graph one more frame after the movie's last,
    # which the MP4 muxer refuses ("Not yet implemented") after writing the whole movie: the
    # output is held to the movie's own frame count.
    out = os.path.join(work, "b.mp4")
    return run(ffmpeg_command(movie, out, ("-filter_complex", "[0:v][0:s]overlay[v]", "-map", "[v]", "-map", "0:a",
                                           "-frames:v", str(seconds * 25)), ("-nostdin", "-v", "error")), False)


print("movie: %d s 1920x1080 25 fps with audio, PGS track of %d pictures; preset h264-720p; %d cores; %d rounds"
      % (seconds, opts.pictures, os.cpu_count(), opts.rounds), flush=True)
results = {"a": [], "b": []}
for r in range(opts.rounds):
    order = "ab" if r % 2 == 0 else "ba"
    for k in order:
        results[k].append(run_a() if k == "a" else run_b())
    a, b = results["a"][-1], results["b"][-1]
    print("round %d (%s): a %7.2f s wall %7.1f s CPU (ffmpeg from %.2f s, overlay %s) | b %7.2f s %7.1f s"
          % (r + 1, order, a["wall"], a["cpu"], a["start"] or float("nan"), overlay_size(a["overlay"]), b["wall"],
             b["cpu"]),
          flush=True)

med = lambda k, f: statistics.median(x[f] for x in results[k])
print("medians:")
print("(a) lumivane-cli export, PGS burned in:        %8.2f s wall %8.1f s CPU" % (med("a", "wall"), med("a", "cpu")))
print("(b) ffmpeg, same template, [0:v][0:s]overlay:  %8.2f s wall %8.1f s CPU" % (med("b", "wall"), med("b", "cpu")))
print("wall a/b = %.3f (goal <= 1.0)   CPU a/b = %.3f" % (med("a", "wall") / med("b", "wall"),
                                                         med("a", "cpu") / med("b", "cpu")))
print("(a) before its ffmpeg starts (reading the pictures, rendering the overlay): %.2f s; overlay movie %s"
      % (med("a", "start"), overlay_size(med("a", "overlay"))))
