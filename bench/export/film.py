#!/usr/bin/env python3
"""Export benchmark, the common case: a generated 10-minute 1920x1080 25 fps film with grain (so
that x264 works as it does on a real film) and 200 two-line cues, burned in with the 720p and the
1080p presets. Four sides, in alternating rounds (a b c d, then d c b a, ...):

  (a) lumivane-cli export --preset P --subtitles FILM.srt
  (b) ffmpeg with the preset's template, no subtitles (the plain transcode)
  (c) ffmpeg with the template and -vf subtitles=FILM.srt (ffmpeg's libass route)
  (d) HandBrakeCLI with matched settings: x264 medium, constant quality 21, the same size, the
      same audio bitrate, no filters, the SRT burned in

It prints every side's command once (so anyone can re-run them), every round, then per preset
the medians and ranges of wall and CPU time, the ratios of (a) to each peer, and the peak memory
of lumivane-cli itself, of the ffmpeg it runs, and of the plain transcode.

    bench/export/film.py [WORKDIR] [--minutes N] [--rounds N] [--presets ID,ID] [--sides abcd]

HandBrakeCLI is a peer here, never a dependency of the program: when it is missing the benchmark
installs Debian's handbrake-cli if it can (root or sudo), and otherwise leaves (d) out."""
import os, plistlib, resource, shutil, statistics, subprocess, sys, time

from export_bench import (ROOT as root, children, comm, cpu_of, ffmpeg_command, hwm_kib, isolated_env, preset_path,
                          take_option, work_folder, write_cues)


minutes = float(take_option(sys.argv, "--minutes", "10"))
rounds = int(take_option(sys.argv, "--rounds", "3"))
presets = take_option(sys.argv, "--presets", "h264-720p,h264-1080p").split(",")
sides = take_option(sys.argv, "--sides", "abcd")
work = work_folder(sys.argv[1:], "/tmp/lumivane-bench-film",
                   "bench/export/film.py [WORKDIR] [--minutes N] [--rounds N] [--presets ID,ID] [--sides abcd]")
os.makedirs(work, exist_ok=True)
cli = os.environ.get("LUMIVANE_CLI", os.path.join(root, "build", "src", "lumivane-cli"))
if "a" in sides and not os.access(cli, os.X_OK):
    sys.exit("build lumivane-cli first (scripts/build.sh), or set LUMIVANE_CLI")
env = isolated_env(work)

if "d" in sides and not shutil.which("HandBrakeCLI"):
    install = ["apt-get", "install", "-y", "-q", "handbrake-cli"]
    if os.geteuid() != 0:
        install = ["sudo", "-n"] + install
    subprocess.run(install, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not shutil.which("HandBrakeCLI"):
        print("HandBrakeCLI is missing and could not be installed: (d) is left out", flush=True)
        sides = sides.replace("d", "")

seconds = int(minutes * 60)
movie = os.path.join(work, "film-%d.mkv" % seconds)
if not os.path.exists(movie):
    print("generating %s (%d s, 1920x1080, 25 fps, with grain)..." % (movie, seconds), flush=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=25:duration=%d,noise=alls=6:allf=t" % seconds, "-f", "lavfi",
                    "-i", "sine=frequency=440:duration=%d" % seconds, "-c:v", "libx264", "-preset", "veryfast",
                    "-b:v", "12M", "-maxrate", "16M", "-bufsize", "24M", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-b:a", "192k", movie + ".part.mkv"], check=True)
    os.rename(movie + ".part.mkv", movie)
subs = os.path.join(work, "film.srt")
write_cues(subs, max(1, seconds // 3), "and a second line below it")


def template_value(preset, flag, default):
    with open(preset_path(preset), "rb") as f:
        tokens = plistlib.load(f)["ffmpegArguments"].split(" ")
    return tokens[tokens.index(flag) + 1] if flag in tokens else default


def commands(preset):
    size = template_value(preset, "-s", "1920x1080")
    width, height = size.split("x")
    bitrate = template_value(preset, "-b:a", "160k").rstrip("k")
    out = lambda side: os.path.join(work, "%s-%s" % (preset, side))
    leading = ("-nostdin", "-v", "error")
    return {
        "a": [cli, "export", movie, "--preset", preset, "--subtitles", subs, "--out", out("a")],
        "b": ffmpeg_command(movie, out("b") + ".mp4", (), leading, preset_path(preset)),
        "c": ffmpeg_command(movie, out("c") + ".mp4", ("-vf", "subtitles=" + subs), leading, preset_path(preset)),
        "d": ["HandBrakeCLI", "-i", movie, "-o", out("d") + ".mp4", "--format", "av_mp4", "-e", "x264",
              "--encoder-preset", "medium", "-q", "21", "-w", width, "-l", height, "--crop", "0:0:0:0",
              "--non-anamorphic", "--no-comb-detect", "--no-deinterlace", "--no-decomb", "--no-detelecine",
              "--no-hqdn3d", "--no-nlmeans", "--no-chroma-smooth", "--no-unsharp", "--no-lapsharp",
              "--no-deblock", "-E", "av_aac", "-B", bitrate, "--mixdown", "stereo", "--srt-file", subs,
              "--srt-burn=1"],
    }


def run(side, argv):
    """Wall and CPU time of one run (the process and the children it waited for); for (a) also
    the peak memory of lumivane-cli itself and of its ffmpeg, sampled from /proc."""
    if side == "a":
        shutil.rmtree(argv[-1], ignore_errors=True)
        os.makedirs(argv[-1])
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    own_peak = ffmpeg_peak = 0
    if side == "a":
        while p.poll() is None:
            own_peak = max(own_peak, hwm_kib(p.pid))
            for kid in children(p.pid):
                if comm(kid) == "ffmpeg":
                    ffmpeg_peak = max(ffmpeg_peak, hwm_kib(kid))
            time.sleep(0.1)
    p.wait()
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.exit("failed (%d): %s" % (p.returncode, " ".join(argv)))
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    peak = after.ru_maxrss / 1024 if side != "a" else ffmpeg_peak / 1024
    return {"wall": wall, "cpu": cpu, "peak": peak, "own": own_peak / 1024}


names = {"a": "lumivane-cli export, subtitles burned in", "b": "ffmpeg, the template, no subtitles",
         "c": "ffmpeg, the template, -vf subtitles (libass)", "d": "HandBrakeCLI, x264 medium, q 21, SRT burned in"}
print("film: %d s 1920x1080 25 fps with grain and audio, %d two-line cues; %d cores (of %d); %d rounds; load %.1f"
      % (seconds, max(1, seconds // 3), len(os.sched_getaffinity(0)), os.cpu_count(), rounds, os.getloadavg()[0]),
      flush=True)
for preset in presets:
    cmds = {k: v for k, v in commands(preset).items() if k in sides}
    print("\n== preset %s" % preset)
    for k, argv in cmds.items():
        print("(%s) %s" % (k, " ".join(argv)))
    res = {k: [] for k in cmds}
    for r in range(rounds):
        order = list(cmds) if r % 2 == 0 else list(reversed(list(cmds)))
        for k in order:
            res[k].append(run(k, cmds[k]))
        print("round %d (%s): " % (r + 1, "".join(order))
              + " | ".join("%s %.1f s %.0f s CPU" % (k, res[k][-1]["wall"], res[k][-1]["cpu"]) for k in cmds)
              + "  (load %.1f)" % os.getloadavg()[0], flush=True)
    med = {k: {f: statistics.median(x[f] for x in v) for f in ("wall", "cpu", "peak", "own")} for k, v in res.items()}
    rng = {k: (min(x["wall"] for x in v), max(x["wall"] for x in v)) for k, v in res.items()}
    print("medians (wall range):")
    for k in cmds:
        print("(%s) %-48s %7.1f s wall (%.1f-%.1f) %7.0f s CPU" % (k, names[k], med[k]["wall"], *rng[k], med[k]["cpu"]))
    if "a" in cmds:
        goals = {"b": "<= 1.03", "c": "<= 0.95", "d": "<= 1.00, CPU below"}
        for k in cmds:
            if k != "a":
                print("a/%s: wall %.3f  CPU %.3f   (goal %s)" % (k, med["a"]["wall"] / med[k]["wall"],
                                                                 med["a"]["cpu"] / med[k]["cpu"], goals[k]))
        line = "peak memory: lumivane-cli itself %.0f MB (goal < 150), its ffmpeg %.0f MB" % (med["a"]["own"],
                                                                                             med["a"]["peak"])
        if "b" in cmds:
            line += ", the plain transcode %.0f MB: ratio %.3f (goal <= 1.10)" % (med["b"]["peak"],
                                                                               med["a"]["peak"] / med["b"]["peak"])
        print(line, flush=True)
