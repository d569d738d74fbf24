#!/usr/bin/env python3
"""Export benchmark at full length: a generated 45-minute 1280x720 movie with 900 two-line cues,
exported with the 720p preset by lumivane-cli (a), compared in the same run with ffmpeg on the
same template without subtitles (b) and with ffmpeg's libass filter (c).

Reports wall and CPU ratios a/b and a/c, the time before ffmpeg starts (overlay rendering),
the overlay's size, the time and peak disk use of finishing (after ffmpeg ends), the peak
memory of lumivane-cli itself (not its ffmpeg), and the frame counts of source and output.

    bench/export/long.py [WORKDIR] [--minutes N] [--together]

--together runs (a), (b) and (c) at the same time: on a machine shared with other work the
three then see the same load, so their CPU ratios stay comparable (wall ratios less so)."""
import os, resource, subprocess, sys, threading, time

from export_bench import (ROOT as root, children, comm, cpu_of, ffmpeg_command, hwm_kib, isolated_env, overlay_bytes,
                          overlay_size, take_option, work_folder, write_cues)

cli = os.environ.get("LUMIVANE_CLI", os.path.join(root, "build", "src", "lumivane-cli"))
args = sys.argv[1:]
minutes = float(take_option(args, "--minutes", "45"))
together = "--together" in args
if together:
    args.remove("--together")
work = work_folder(args, "/tmp/lumivane-bench-long", "bench/export/long.py [WORKDIR] [--minutes N] [--together]")
os.makedirs(work, exist_ok=True)
seconds = int(minutes * 60)
cues = max(1, seconds // 3)

env = isolated_env(work)
scratch = os.path.join(env["XDG_CACHE_HOME"], "lumivane")

movie = os.path.join(work, "long-%d.mkv" % seconds)
if not os.path.exists(movie):
    print("generating %s (%d s, 1280x720, 24 fps)..." % (movie, seconds), flush=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=24:duration=%d" % seconds, "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%d" % seconds, "-c:v", "libx264", "-preset", "veryfast",
                    "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", movie + ".part.mkv"], check=True)
    os.rename(movie + ".part.mkv", movie)

subs = os.path.join(work, "long.srt")
write_cues(subs, cues, "and a second line below it")

def filled(out, extra=()):
    return ffmpeg_command(movie, out, extra)

def disk_bytes(*folders, skip=lambda name: False):
    total = 0
    for folder in folders:
        for d, _, files in os.walk(folder):
            for name in files:
                if skip(name):
                    continue
                try:
                    st = os.lstat(os.path.join(d, name))
                    total += st.st_blocks * 512
                except OSError:
                    pass
    return total

results = {}

def run_ours():
    out = os.path.join(work, "a")
    subprocess.run(["rm", "-rf", out]); os.makedirs(out)
    r = {"cli_cpu": 0.0, "ffmpeg_start": None, "ffmpeg_end": None, "overlay": 0, "peak_disk": 0, "finish_peak_disk": 0,
         "hwm": 0, "ffmpeg_cpu": 0.0}
    t0 = time.monotonic()
    p = subprocess.Popen([cli, "export", movie, "--preset", "h264-720p", "--subtitles", subs, "--out", out],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ff = None
    while p.poll() is None:
        now = time.monotonic()
        r["hwm"] = max(r["hwm"], hwm_kib(p.pid))
        own = cpu_of(p.pid, own=True)
        if own is not None:
            r["cli_cpu"] = own
        kids = [k for k in children(p.pid) if comm(k) == "ffmpeg"]
        if kids and ff is None:
            ff = kids[0]; r["ffmpeg_start"] = now - t0
        if ff is not None and r["ffmpeg_end"] is None:
            c = cpu_of(ff)
            if c is not None:
                r["ffmpeg_cpu"] = c
            if not os.path.exists("/proc/%d" % ff) or ff not in children(p.pid):
                r["ffmpeg_end"] = now - t0
        r["overlay"] = max(r["overlay"], overlay_bytes(scratch))
        d = disk_bytes(out, scratch)
        r["peak_disk"] = max(r["peak_disk"], d)
        if r["ffmpeg_end"] is not None:
            # The overlay is deleted as ffmpeg ends; a sample taken before that must not
            # count it as finishing's.
            r["finish_peak_disk"] = max(r["finish_peak_disk"],
                                        disk_bytes(out, scratch, skip=lambda n: n.endswith(".ap4h")))
        time.sleep(0.05 if r["ffmpeg_end"] is not None or ff is None else 0.1)
    r["wall"] = time.monotonic() - t0
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    r["rc"] = p.returncode
    outs = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".mp4")]
    r["output"] = outs[0] if outs else None
    r["output_size"] = os.path.getsize(outs[0]) if outs else 0
    results["a"] = r

def run_peer(name, extra):
    out = os.path.join(work, name + ".mp4")
    t0 = time.monotonic()
    p = subprocess.Popen(filled(out, extra), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    results[name] = {"wall": time.monotonic() - t0, "cpu": ru.ru_utime + ru.ru_stime, "rc": status, "output": out}

def run_a_with_cpu():
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run_ours()
    # The CLI's own CPU and its ffmpeg's: RUSAGE_CHILDREN counts a waited-for process and the
    # children it waited for. Other runs of --together are waited for separately (wait4).
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    results["a"]["cpu_total"] = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)

jobs = [("a", run_a_with_cpu, ()), ("b", run_peer, ("b", ())), ("c", run_peer, ("c", ("-vf", "subtitles=" + subs)))]
print("movie: %d s 1280x720 24 fps with audio, %d two-line cues; preset h264-720p; %d cores%s"
      % (seconds, cues, os.cpu_count(), "; runs together" if together else ""), flush=True)
if together:
    threads = [threading.Thread(target=f, args=a) for _, f, a in jobs]
    for t in threads: t.start()
    for t in threads: t.join()
else:
    for _, f, a in jobs:
        f(*a)

def frames(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True)
    return r.stdout.strip()

a, b, c = results["a"], results["b"], results["c"]
# With --together, a's RUSAGE_CHILDREN delta would include b and c if they ended first; the
# ffmpeg CPU sampled from /proc plus the CLI's own is used then.
a_cpu = a["cpu_total"] if not together else None
if a_cpu is None or together:
    a_cpu = a["ffmpeg_cpu"] + a["cli_cpu"]
finish = a["wall"] - a["ffmpeg_end"] if a["ffmpeg_end"] else float("nan")
print("(a) lumivane-cli export, subtitles burned in: %8.1f s wall, %8.1f s CPU (with its ffmpeg)" % (a["wall"], a_cpu))
print("(b) ffmpeg, same template, no subtitles:      %8.1f s wall, %8.1f s CPU" % (b["wall"], b["cpu"]))
print("(c) ffmpeg, same template, -vf subtitles:     %8.1f s wall, %8.1f s CPU" % (c["wall"], c["cpu"]))
print("wall a/b = %.3f (goal <= 1.03)   a/c = %.3f" % (a["wall"] / b["wall"], a["wall"] / c["wall"]))
print("CPU  a/b = %.3f                  a/c = %.3f" % (a_cpu / b["cpu"], a_cpu / c["cpu"]))
print("before ffmpeg starts (overlay rendering): %.2f s = %.2f %% of the export (goal < 2 %%)"
      % (a["ffmpeg_start"] or float("nan"), 100 * (a["ffmpeg_start"] or 0) / a["wall"]))
print("overlay movie: %s" % overlay_size(a["overlay"]))
print("finishing after ffmpeg: %.2f s (goal < 2 s); peak disk then %.1f MB for a %.1f MB output = %.3fx (goal <= 1.05)"
      % (finish, a["finish_peak_disk"] / 1e6, a["output_size"] / 1e6,
         a["finish_peak_disk"] / a["output_size"] if a["output_size"] else float("nan")))
print("peak disk of the whole export (scratch + export folder): %.1f MB" % (a["peak_disk"] / 1e6))
print("peak memory of lumivane-cli itself: %.0f MB (goal < 300); its own CPU: %.1f s" % (a["hwm"] / 1024, a["cli_cpu"]))
print("video frames: source %s, (a) %s, (b) %s, (c) %s" % (frames(movie), frames(a["output"]) if a["output"] else "-",
                                                              frames(b["output"]), frames(c["output"])))
if a["rc"] != 0 or b["rc"] != 0 or c["rc"] != 0:
    sys.exit("a run failed: %s" % {k: v["rc"] for k, v in results.items()})
