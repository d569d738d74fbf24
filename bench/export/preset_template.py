"""The 720p preset's ffmpeg template filled the way the export fills it, for the peers the
export benchmarks run beside lumivane-cli (run.sh and long.py)."""
import os, plistlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PRESET = os.path.join(ROOT, "resources", "Presets", "h264-720p.plist")


def ffmpeg_command(movie, out, extra=(), leading=("-nostdin", "-v", "error")):
    """ffmpeg reading `movie` and writing `out` with the preset's arguments; `extra` goes just
    before the output (a -vf filter, say)."""
    with open(PRESET, "rb") as f:
        template = plistlib.load(f)["ffmpegArguments"]
    args = []
    for t in template.split(" "):
        if t == "{INFILE}":
            args.append(movie)
        elif t.startswith("{OUTFILE}"):
            args += list(extra) + [out]
        else:
            args.append(t)
    return ["ffmpeg"] + list(leading) + args
