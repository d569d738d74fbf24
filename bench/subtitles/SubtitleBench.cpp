// Subtitle import throughput: generated SRT (100,000 cues) and ASS (20,000 cues) files read by
// the import operation, beside `ffmpeg -i FILE -f null -` reading the same file in the same
// run, and the time to import a feature-length file (1,500 cues).
//
//   lumivane_bench_subtitles [--runs N]
#include "subtitles/SubtitleDecoding.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The lines mix tags, line breaks and non-ASCII letters, so the import meets markup and multi-byte
// UTF-8 as well as plain text. Both generators pick with `i % 5`, so that number has to follow the
// count of entries here.
const char *const kLines[] = {
    "I didn't think you'd come back tonight.", "The train was late again, so I walked\nfrom the station.",
    "<i>Ça va ? Je vais préparer du thé.</i>", "Es war eine lange Woche.\nEine sehr lange Woche.",
    "¿Hablaste con tu hermana sobre la casa?",
};

// The separator is a parameter. With a comma, 3,661,005 ms becomes "01:01:01,005". Hours are
// padded to two digits but not wrapped at 24, which the large file needs: its last cue starts at
// 66:39:58,600.
QString clock(qint64 ms, QChar sep)
{
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(sep)
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

QByteArray makeSrt(int cues)
{
    QString s;
    for (int i = 0; i < cues; ++i) {
        // Cues start 2,400 ms apart and last 2,000 ms, so they are in order and never overlap: the
        // first runs from 1,000 to 3,000 ms, the second from 3,400 to 5,400 ms.
        const qint64 start = 1000 + qint64(i) * 2400;
        // The number is filled in first; the three strings then go in with a single call, which
        // does not search the inserted text for further place markers. SRT numbering starts at 1,
        // hence `i + 1`.
        s += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
                 .arg(i + 1)
                 .arg(clock(start, u','), clock(start + 2000, u','), QString::fromUtf8(kLines[i % 5]));
    }
    return s.toUtf8();
}

QByteArray makeAss(int cues)
{
    QString s = QStringLiteral(
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
        "Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
        "MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu "
        "Sans,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    for (int i = 0; i < cues; ++i) {
        const qint64 start = 1000 + qint64(i) * 2400;
        // ASS times have hundredths of a second and unpadded hours, so `clock` does not fit: 3,400
        // ms becomes "0:00:03.40" here.
        const auto cs = [](qint64 ms) {
            return QStringLiteral("%1:%2:%3.%4")
                .arg(ms / 3600000)
                .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
                .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
                .arg(ms / 10 % 100, 2, 10, QChar(u'0'));
        };
        QString text = QString::fromUtf8(kLines[i % 5]);
        // An ASS event takes exactly one line of the file. A real line break would cut the cue in
        // two, so it is written as the format's own \N.
        text.replace(u'\n', QStringLiteral("\\N"));
        // Cues 0, 7, 14 and so on begin with an override tag, so the reader also has to deal with
        // tags in the text.
        s += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,%3%4\n")
                 .arg(cs(start), cs(start + 2000), i % 7 == 0 ? QStringLiteral("{\\an8}") : QString(), text);
    }
    return s.toUtf8();
}

// Takes a copy, so sorting leaves the caller's list as it was. With an even count it returns the
// upper of the two middle values: of four, the third. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median milliseconds of our import; `cues` gets the number of cues read.
double timeImport(const QString &path, int runs, qsizetype *cues)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // The clock covers both making and running the operation. The cues are counted after the
        // time is taken, and the count restarts in each run, so `cues` ends as the number from the
        // last run and not a sum.
        QElapsedTimer t;
        t.start();
        SubtitleImportOperation op(nullptr, {path}, true);
        op.run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        *cues = 0;
        for (const ImportedFile &file : op.result().files)
            *cues += file.subtitles.size();
    }
    return median(times);
}

// ffmpeg 5.1 maps no subtitle stream to the null muxer by itself ("Output file #0 does not
// contain any stream"), so the stream is mapped: copied (demuxing only: every event read and
// timed) or decoded to ASS events and encoded again (closest to our reading into cues).
const QStringList kFfmpegCopy = {"-map", "0:s", "-c:s", "copy"};
const QStringList kFfmpegDecode = {"-map", "0:s", "-c:s", "ass"};

// Median milliseconds of one `ffmpeg -i FILE <mapping> -f null -`; negative without ffmpeg.
double timeFfmpeg(const QString &ffmpeg, const QString &path, const QStringList &mapping, int runs)
{
    if (ffmpeg.isEmpty())
        return -1;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        // A new process is started for each run, so the start-up of ffmpeg is part of its time.
        // That weighs most on the smallest file. The null output discards what was read or
        // encoded.
        p.start(ffmpeg, QStringList{"-nostdin", "-v", "error", "-i", path} + mapping + QStringList{"-f", "null", "-"});
        // One failed run, or one longer than ten minutes, gives up the whole measurement instead
        // of taking a median of fewer runs. The negative result is what `row` prints as "n/a".
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return -1;
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

void row(const char *who, const char *file, double ms, qint64 bytes, qsizetype cues)
{
    if (ms < 0) {
        std::printf("%-15s %-11s %10s\n", who, file, "n/a");
        return;
    }
    // Rates use decimal megabytes and seconds: 10,000,000 bytes with 100,000 cues in 500 ms print
    // as 20.0 MB/s and 200000 cues/s.
    std::printf("%-15s %-11s %10.1f ms %10.1f MB/s %12.0f cues/s\n", who, file, ms, double(bytes) / 1e6 / (ms / 1e3),
                double(cues) / (ms / 1e3));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.subtitles.info=false"));
    int runs = 5;
    const QStringList args = app.arguments();
    // Text that is not a number reads as 0 and is raised to 1, so there is always a run to take
    // the median of. A last argument "--runs" without a value leaves the 5.
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    struct Case {
        const char *name;
        QByteArray bytes;
        int cues;
    };
    // The contents are generated before the first measurement and stay in memory, because the
    // decoding step below reads them from there.
    const Case cases[] = {
        {"100000.srt", makeSrt(100000), 100000},
        {"20000.ass", makeAss(20000), 20000},
        {"1500.srt", makeSrt(1500), 1500},
    };
    std::printf("Subtitle import, median of %d runs (ffmpeg: %s)\n", runs,
                ffmpeg.isEmpty() ? "not found" : qPrintable(ffmpeg));
    std::printf("ffmpeg copy:   ffmpeg -i FILE %s -f null -\n", qPrintable(kFfmpegCopy.join(u' ')));
    std::printf("ffmpeg decode: ffmpeg -i FILE %s -f null -\n", qPrintable(kFfmpegDecode.join(u' ')));
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes) != c.bytes.size())
            return 1;
        // Closing writes out what QFile still buffers. Without it the import and ffmpeg, which
        // open the file by its path, could read a shortened one.
        f.close();
        qsizetype cues = 0;
        const double ours = timeImport(path, runs, &cues);
        row("import", c.name, ours, c.bytes.size(), cues);
        std::vector<double> decodeTimes;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            // Decoding is timed alone, on the bytes in memory, so this row shows its share of the
            // import time without any file access.
            const SubtitleDecoding d = SubtitleDecoding::decode(c.bytes);
            decodeTimes.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        row("  of it decode", c.name, median(decodeTimes), c.bytes.size(), cues);
        // The ffmpeg rows use the generated number of cues, since nothing is counted from its
        // output; the import rows use the number really read.
        row("ffmpeg copy", c.name, timeFfmpeg(ffmpeg, path, kFfmpegCopy, runs), c.bytes.size(), c.cues);
        row("ffmpeg decode", c.name, timeFfmpeg(ffmpeg, path, kFfmpegDecode, runs), c.bytes.size(), c.cues);
        // A difference in the count is printed under the rows but does not change the exit code.
        if (cues != c.cues)
            std::printf("         (import read %lld of %d cues)\n", static_cast<long long>(cues), c.cues);
    }
    return 0;
}
