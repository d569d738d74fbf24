// Re-timing subtitles to a movie's speech, on a generated movie (2 hours by default) whose
// speech is at known times. For each kind of distortion (offset, frame-rate ratio, cuts, none):
// `lumivane-cli sync` end to end (wall clock and peak memory of the process), the share of cue
// starts put back within 150 ms, and, in this process, the time split into decoding, speech
// detection and alignment. The peer in the same run is `ffmpeg` decoding the same audio stream
// to 16 kHz mono and nothing else, the least any re-timing must spend; and the detector is
// measured against the known speech.
//
//   lumivane_bench_retiming [--duration SECONDS] [--media DIR]
#include "subtitles/retiming/SubtitleRetiming.h"
#include "support/SpeechMovie.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    bool ok = false;
    double wallSeconds = 0;
    double peakMegabytes = 0;
    QString out;
};

// Runs a program and measures it the way `time -v` does: wall clock and the child's peak
// resident memory.
Run measure(const QString &program, const QStringList &args)
{
    std::vector<QByteArray> owned{QFile::encodeName(program)};
    for (const QString &a : args)
        owned.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage { };
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    r.out = QString::fromUtf8(output).trimmed();
    return r;
}

QList<SpeechMovie::Cue> readSrt(const QString &path)
{
    // The lines "HH:MM:SS,mmm --> HH:MM:SS,mmm" in order; enough for what we write.
    QFile f(path);
    QList<SpeechMovie::Cue> cues;
    if (!f.open(QIODevice::ReadOnly))
        return cues;
    auto seconds = [](const QString &t) {
        return t.mid(0, 2).toInt() * 3600 + t.mid(3, 2).toInt() * 60 + t.mid(6, 2).toInt()
            + t.mid(9, 3).toInt() / 1000.0;
    };
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(" --> ")))
            cues.append(SpeechMovie::Cue{seconds(line.left(12)), seconds(line.mid(17, 12)), {}});
    }
    return cues;
}

QList<FFSubtitleItemPtr> items(const QList<SpeechMovie::Cue> &cues)
{
    QList<FFSubtitleItemPtr> list;
    for (const SpeechMovie::Cue &c : cues)
        list.append(FFSubtitleItem::initWithLine(c.text, c.start, c.end));
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*.info=false"));
    double duration = 7200;
    QString media = QDir::currentPath() + QStringLiteral("/bench-media");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--duration"))
            duration = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--media"))
            media = args[i + 1];
    }
    if (!SpeechMovie::available()) {
        std::printf("needs espeak-ng and ffmpeg\n");
        return 1;
    }
    QDir().mkpath(media);
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/lumivane-cli");

    QElapsedTimer timer;
    timer.start();
    SpeechMovie::Options options;
    options.duration = duration;
    options.seed = 2026;
    options.distinctTexts = 120;
    options.leadIn = 120; // opening titles without speech, so that cues can come early too
    QList<SpeechMovie::Cue> truth;
    QString why;
    const QString movie
        = SpeechMovie::make(media + QStringLiteral("/speech-%1.mp4").arg(int(duration)), options, &truth, &why);
    if (movie.isEmpty()) {
        std::printf("could not make the movie: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("movie: %s, %.0f s, %lld cues (ready in %.1f s)\n\n", qPrintable(movie), duration,
                qlonglong(truth.size()), double(timer.elapsed()) / 1000);

    // The peer: decoding the same audio stream to what the detector reads, nothing more.
    const Run peer
        = measure(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-i"), movie, QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                   QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-f"),
                   QStringLiteral("null"), QStringLiteral("-")});
    std::printf("peer: ffmpeg decoding the audio to 16 kHz mono: %.2f s, %.0f MB\n\n", peer.wallSeconds,
                peer.peakMegabytes);

    // The detector against the known speech (a cue's last 0.4 s hold none).
    {
        SpeechActivity speech;
        Error error;
        timer.restart();
        detectSpeechActivity(movie, SpeechActivityOptions(), &speech, &error);
        std::vector<std::uint8_t> known(speech.frames.size(), 0);
        for (const SpeechMovie::Cue &c : truth) {
            for (auto f = qint64(c.start / 0.01); f < qint64((c.end - 0.4) / 0.01) && f < qint64(known.size()); ++f)
                known[size_t(f)] = 1;
        }
        qint64 hits = 0, speechFrames = 0, falseAlarms = 0, quietFrames = 0;
        for (size_t i = 0; i < known.size(); ++i) {
            (known[i] ? speechFrames : quietFrames) += 1;
            (known[i] ? hits : falseAlarms) += speech.frames[i];
        }
        std::printf("detector (WebRTC VAD): %.1f %% of speech frames found, %.1f %% of quiet frames taken for speech "
                    "(%.2f s wall; %.2f s decoding + %.2f s detection over the threads)\n\n",
                    100.0 * double(hits) / double(std::max<qint64>(1, speechFrames)),
                    100.0 * double(falseAlarms) / double(std::max<qint64>(1, quietFrames)),
                    double(timer.elapsed()) / 1000, speech.decodingSeconds, speech.detectionSeconds);
    }

    // The cut case: the subtitles' copy has 12 s more at 40 % of the cues, and lacks the 30 s
    // before 75 % (whose speech then has no cues).
    const double at40 = truth[truth.size() * 2 / 5].start;
    const double at75 = truth[truth.size() * 3 / 4].start;
    const QList<SpeechMovie::Cue> shorter = SpeechMovie::without(truth, at75 - 30, at75);
    QList<double> truthStarts;
    for (const SpeechMovie::Cue &c : shorter)
        truthStarts.append(c.start);
    const struct {
        const char *name;
        QList<SpeechMovie::Cue> truth;
        std::function<double(int, double)> moved;
    } kinds[] = {
        {"offset (+3.7 s)", truth, [](int, double t) { return t + 3.7; }},
        {"offset (-94.2 s)", truth, [](int, double t) { return t - 94.2; }},
        {"ratio (25 for 23.976, +2 s)", truth, [](int, double t) { return t * (24000.0 / 1001) / 25 + 2; }},
        {"ratio (23.976 for 25, -1 s)", truth, [](int, double t) { return t * 25 / (24000.0 / 1001) - 1; }},
        {"cuts (+12 s at 40 %, -30 s at 75 %)", shorter,
         [&truthStarts, at40, at75](int i, double t) {
             const double start = truthStarts[i];
             return t + 0.5 + (start >= at40 ? 12 : 0) + (start >= at75 ? -30 : 0);
         }},
        {"in step", truth, [](int, double t) { return t; }},
    };
    std::printf("%-38s %8s %8s %9s %9s %9s %8s  %s\n", "kind", "share", "cli s", "peak MB", "decode", "detect", "align",
                "summary");
    for (const auto &kind : kinds) {
        const QList<SpeechMovie::Cue> moved = SpeechMovie::distort(kind.truth, kind.moved);
        const QString in = media + QStringLiteral("/in.srt");
        const QString out = media + QStringLiteral("/out.srt");
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        f.write(SpeechMovie::toSrt(moved));
        f.close();
        QFile::remove(out);
        const Run run = measure(cli, {QStringLiteral("sync"), movie, in, QStringLiteral("--out"), out});
        double share = SpeechMovie::shareWithin(kind.truth, readSrt(out), 0.15);

        RetimingResult result;
        Error error;
        retimeSubtitles(movie, items(moved), RetimingOptions(), &result, &error);
        if (!run.ok) {
            // Without the command (or when it failed), the share of this process's result.
            QList<SpeechMovie::Cue> found = result.alreadyInStep ? moved : QList<SpeechMovie::Cue>();
            for (const FFSubtitleItemPtr &c : result.subtitles)
                found.append(SpeechMovie::Cue{c->begin_time, c->end_time, c->line});
            share = SpeechMovie::shareWithin(kind.truth, found, 0.15);
        }
        std::printf("%-38s %7.1f%% %8.2f %9.0f %9.2f %9.2f %8.2f  %s\n", kind.name, share * 100, run.wallSeconds,
                    run.peakMegabytes, result.decodingSeconds, result.detectionSeconds, result.alignmentSeconds,
                    qPrintable(run.ok ? run.out.section(QLatin1Char('\n'), 0, 0) : error.localizedDescription()));
    }
    std::printf("\ndecode and detect: processor seconds added over the reading threads; align: wall seconds.\n");
    return 0;
}
