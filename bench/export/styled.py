#!/usr/bin/env python3
"""Export benchmark for a styled ASS script: a generated 10-minute 1920x1080 movie and a script
with signs placed with \\pos, a sign moving with \\move each minute, karaoke lines (\\k and \\kf)
and dialogue, burned in with the 720p H.264 preset by lumivane-cli (a) and, in the same run, by
ffmpeg's libass filter on the same template (c: -vf ass=SCRIPT).

Reports wall and CPU time of both and their ratio a/c (goal <= 1.0 in wall time), the part of
(a) before its ffmpeg starts (the overlay rendering), the overlay movie's size, lumivane-cli's
own peak memory and the frame counts of source and outputs.

    bench/export/styled.py [WORKDIR] [--minutes N] [--rounds N]"""
import os, shutil, statistics, subprocess, sys, time

from export_bench import (ROOT as root, children, ffmpeg_command, isolated_env, overlay_bytes, overlay_size, take_option,
                          work_folder)

cli = os.environ.get("LUMIVANE_CLI", os.path.join(root, "build", "src", "lumivane-cli"))
argv = sys.argv[1:]
minutes = float(take_option(argv, "--minutes", "10"))
rounds = int(take_option(argv, "--rounds", "1"))
work = work_folder(argv, "/tmp/lumivane-bench-styled", "bench/export/styled.py [WORKDIR] [--minutes N] [--rounds N]")
os.makedirs(work, exist_ok=True)
seconds = int(minutes * 60)

env = isolated_env(work)
scratch = os.path.join(env["XDG_CACHE_HOME"], "lumivane")

movie = os.path.join(work, "styled-%d.mkv" % seconds)
if not os.path.exists(movie):
    print("generating %s (%d s, 1920x1080, 24 fps)..." % (movie, seconds), flush=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=24:duration=%d" % seconds, "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%d" % seconds, "-c:v", "libx264", "-preset", "veryfast",
                    "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", movie + ".part.mkv"],
                   check=True)
    os.rename(movie + ".part.mkv", movie)

def ts(t):
    cs = int(round(t * 100))
    return "%d:%02d:%02d.%02d" % (cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)

script = os.path.join(work, "styled.ass")
with open(script, "w") as f:
    f.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nScaledBorderAndShadow: yes\n\n"
            "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
            "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
            "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,2,60,60,50,1\n"
            "Style: Sign,DejaVu Serif,56,&H0000FFFF,&H000000FF,&H00202020,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,8,40,40,40,1\n"
            "Style: Karaoke,DejaVu Sans,60,&H00FFFFFF,&H00FF8000,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,3,0,8,40,40,120,1\n\n"
            "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
    for i in range(seconds // 3):
        b = i * 3 + 0.5
        f.write("Dialogue: 0,%s,%s,Default,,0,0,0,,Line %d of the dialogue, {\\i1}with a slanted word{\\i0}\\N"
                "and a second line\n" % (ts(b), ts(b + 2.0), i + 1))
    for m in range(int(minutes)):
        base = m * 60
        f.write("Dialogue: 1,%s,%s,Sign,,0,0,0,,{\\pos(400,120)}Sign %d: a shop front\n" % (ts(base + 2), ts(base + 12), m + 1))
        f.write("Dialogue: 1,%s,%s,Sign,,0,0,0,,{\\an5\\move(200,540,1700,540)\\fad(300,300)}Moving sign %d\n"
                % (ts(base + 20), ts(base + 24), m + 1))
        for k in range(2):
            kb = base + 30 + k * 15
            f.write("Dialogue: 2,%s,%s,Karaoke,,0,0,0,,{\\k40}Sing {\\k40}a{\\kf80}long {\\k60}with {\\K80}the {\\k50}song\n"
                    % (ts(kb), ts(kb + 5)))

def run(cmd, watch=False):
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    start = end = None
    child = None
    overlay = 0
    while True:
        pid, status, ru = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if watch:
            now = time.monotonic() - t0
            kids = children(p.pid)
            if child is None and kids:
                child, start = kids[0], now
            elif child is not None and end is None and child not in kids:
                end = now
            overlay = max(overlay, overlay_bytes(scratch))
        time.sleep(0.02)
    wall = time.monotonic() - t0
    err = p.stderr.read().decode(errors="replace")
    if status != 0:
        sys.exit("failed (%d): %s\n%s" % (status, " ".join(cmd), err[-2000:]))
    return {"wall": wall, "cpu": ru.ru_utime + ru.ru_stime, "start": start, "end": end, "overlay": overlay,
            "peak": ru.ru_maxrss / 1024}

out_a = os.path.join(work, "a")
def run_a():
    shutil.rmtree(out_a, ignore_errors=True)
    os.makedirs(out_a)
    return run([cli, "export", movie, "--preset", "h264-720p", "--subtitles", script, "--out", out_a], True)
escaped = script.replace("\\", "\\\\").replace(":", "\\:").replace("'", "\\'")
out_c = os.path.join(work, "c.mp4")
jobs = {"a": run_a, "c": lambda: run(ffmpeg_command(movie, out_c, ("-vf", "ass=" + escaped), ("-nostdin", "-v", "error", "-y")))}

print("movie: %d s 1920x1080 24 fps with audio; script: %d dialogue lines, %d signs, %d moving signs, %d karaoke "
      "lines; preset h264-720p; %d cores; %d round(s)"
      % (seconds, seconds // 3, int(minutes), int(minutes), 2 * int(minutes), os.cpu_count(), rounds), flush=True)
results = {k: [] for k in jobs}
for r in range(rounds):
    order = "ac" if r % 2 == 0 else "ca"
    for k in order:
        results[k].append(jobs[k]())
    a, c = results["a"][-1], results["c"][-1]
    print("round %d (%s): a %7.2f s wall %7.1f s CPU | c %7.2f s wall %7.1f s CPU" % (r + 1, order, a["wall"], a["cpu"],
                                                                                     c["wall"], c["cpu"]), flush=True)

med = lambda k, field: statistics.median(x[field] for x in results[k])
wa, wc, ca, cc = med("a", "wall"), med("c", "wall"), med("a", "cpu"), med("c", "cpu")
print("(a) lumivane-cli export, styled script burned in: %7.2f s wall %7.1f s CPU" % (wa, ca))
print("(c) ffmpeg, same template, -vf ass=:              %7.2f s wall %7.1f s CPU" % (wc, cc))
print("wall a/c = %.3f (goal <= 1.0)   CPU a/c = %.3f" % (wa / wc, ca / cc))
before = statistics.median((x["start"] or 0) for x in results["a"])
print("(a) before its ffmpeg starts (start-up, reading, overlay rendering): %.2f s = %.1f %% of the export"
      % (before, 100 * before / wa))
print("overlay movie: %s; peak memory of lumivane-cli or its ffmpeg: %.0f MB"
      % (overlay_size(med("a", "overlay")), med("a", "peak")))

def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets:format=duration", "-of", "default=nw=1:nk=1", path],
                       capture_output=True, text=True)
    return " ".join(r.stdout.split())
overlay_bench = os.path.join(root, "build", "bench", "export", "lumivane_bench_styled_overlay")
if os.path.exists(overlay_bench):
    print("the overlay alone (libass picture source, 1280x720, 24 fps), written to a file:", flush=True)
    subprocess.run([overlay_bench, script, str(seconds), "1280", "720", "24"], check=False)
outs = [os.path.join(out_a, n) for n in os.listdir(out_a) if n.endswith(".mp4")]
print("video frames and duration: source %s; (a) %s; (c) %s" % (probe(movie), probe(outs[0]) if outs else "-", probe(out_c)))
