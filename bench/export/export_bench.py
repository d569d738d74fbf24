"""What the export benchmarks (run.sh and long.py) share: the cue file they burn in, the
preset's ffmpeg template filled the way the export fills it for the peers they run beside
lumivane-cli, and finding the ffmpeg that lumivane-cli starts."""
import os, plistlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PRESET = os.path.join(ROOT, "resources", "Presets", "h264-720p.plist")


def write_cues(path, count, second_line):
    """`count` two-line SRT cues of 2 s, one every 3 s from 0.5 s."""
    def ts(t):
        ms = int(round(t * 1000))
        return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
    with open(path, "w") as f:
        for i in range(count):
            b = i * 3 + 0.5
            f.write("%d\n%s --> %s\nCue number %d, a line of subtitle text\n%s\n\n"
                    % (i + 1, ts(b), ts(b + 2.0), i + 1, second_line))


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


def children(pid):
    """The process ids of `pid`'s children; none once it has gone."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []
