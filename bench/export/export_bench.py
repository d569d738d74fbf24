"""What the export benchmarks (run.sh, long.py and film.py) share: the cue file they burn in, the
preset's ffmpeg template filled the way the export fills it for the peers they run beside
lumivane-cli, and finding the ffmpeg that lumivane-cli starts."""
import os, plistlib, sys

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


def take_option(argv, name, default):
    """The value after `name` in `argv` (both taken out of it), or `default` when it is absent."""
    if name in argv:
        i = argv.index(name)
        value = argv[i + 1]
        del argv[i:i + 2]
        return value
    return default


def work_folder(args, default, usage):
    """The work folder named by `args` (what is left once the options are taken out), or
    `default`; an unknown option or a second folder ends the script with `usage`."""
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit("usage: " + usage)
    return os.path.abspath(args[0] if args else default)


def isolated_env(work):
    """The environment for lumivane-cli in a benchmark: its settings and scratch folder inside
    `work` (made here), so runs start alike and leave the user's own alone."""
    env = dict(os.environ, LUMIVANE_CONFIG_DIR=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    os.makedirs(env["LUMIVANE_CONFIG_DIR"], exist_ok=True)
    return env


def preset_path(identifier):
    return os.path.join(ROOT, "resources", "Presets", identifier + ".plist")


def ffmpeg_command(movie, out, extra=(), leading=("-nostdin", "-v", "error"), preset=PRESET):
    """ffmpeg reading `movie` and writing `out` with the preset's arguments; `extra` goes just
    before the output (a -vf filter, say)."""
    with open(preset, "rb") as f:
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


def cpu_of(pid, own=False):
    """utime+stime of the process (and, unless `own`, of its waited-for children), in seconds."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        tick = os.sysconf("SC_CLK_TCK")
        return sum(int(fields[i]) for i in ((11, 12) if own else (11, 12, 13, 14))) / tick
    except (OSError, IndexError, ValueError):
        return None


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def overlay_bytes(scratch):
    """Bytes of the overlay movies in the scratch folder now (an overlay streamed through a pipe
    holds none)."""
    try:
        return sum(os.path.getsize(os.path.join(scratch, n)) for n in os.listdir(scratch) if n.endswith(".ap4h"))
    except OSError:
        return 0


def overlay_size(size):
    """The overlay movie's largest size seen in the scratch folder, as text: an export streams it
    to ffmpeg through a pipe, which holds nothing on disk."""
    return "%.1f MB" % (size / 1e6) if size else "streamed to ffmpeg (no file)"
