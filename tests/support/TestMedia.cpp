/*
 * Supplies tests with media files that ffmpeg makes on first request and later calls reuse. The
 * movie functions only assemble arguments, with small cue and chapter files from writeText() as
 * inputs; generate() looks for a finished file, runs ffmpeg and renames the result into place. The
 * name alone identifies a generated movie, so changed arguments do not reach a file that already
 * exists. A failed ffmpeg run gives a warning and an empty path, and the calling test has to
 * react.
 */
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace TestMedia {

bool haveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

// The folder comes from the build as a string literal, which QStringLiteral requires. Nothing is
// created here; generate() makes the folder when it needs it.
QString scratchPath(const QString &name) { return QStringLiteral(LUMIVANE_TEST_MEDIA_DIR) + QLatin1Char('/') + name; }

// Unlike generate(), this marks the running test as failed when the file cannot be opened or is
// written short. ADD_FAILURE() does not stop the test, so callers still get the empty path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "could not write " << path.toStdString() << ": " << file.errorString().toStdString();
        return {};
    }
    return path;
}

QString fixturePath(const QString &relative)
{
    return QStringLiteral(LUMIVANE_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

// Runs ffmpeg with the common options first, `args` in the middle and the output path last, so
// `args` must hold the inputs and output options but no output name.
QString generate(const QString &name, const QStringList &args)
{
    const QString out = scratchPath(name);
    // The size is 0 for a missing file too, so this one test covers both missing and empty files.
    if (QFileInfo(out).size() > 0)
        return out;
    QDir().mkpath(QFileInfo(out).absolutePath());
    // Write under a unique name, then rename: parallel test processes never see half a file.
    const QString tmp = out + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QLatin1Char('.') + QFileInfo(name).suffix();
    QProcess p;
    // ffmpeg reports errors on standard error; merging the channels lets the warning below show
    // them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-y")}
                + args + QStringList{tmp});
    // The limit is two minutes. A missing ffmpeg ends here as well, since waiting fails for a
    // process that did not start.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s", qPrintable(name), p.readAll().constData());
        QFile::remove(tmp);
        return {};
    }
    // QFile::rename() refuses to replace an existing file. The path is returned either way, as the
    // other process made its file under the same name.
    if (!QFile::rename(tmp, out)) {
        QFile::remove(tmp); // another process won the race
    }
    return out;
}

// Writes a small input file for ffmpeg and returns its path, or an empty one if no temporary file
// can be opened. A file already there is kept when its size equals that of the text.
static QString writeText(const QString &name, const QByteArray &text)
{
    const QString path = scratchPath(name);
    if (QFileInfo(path).size() == text.size())
        return path;
    QTemporaryFile f(path + QStringLiteral(".XXXXXX"));
    // The file must survive this object, since it is renamed and read by ffmpeg later.
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    f.write(text);
    f.close();
    QFile::remove(path);
    QFile::rename(f.fileName(), path);
    return path;
}

// Two chapters that meet at 3 s and together fill a six-second movie. The time base of 1/1000
// makes START and END milliseconds.
static QString chaptersFile()
{
    return writeText(QStringLiteral("chapters.ffmeta"),
                     ";FFMETADATA1\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Opening\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=6000\ntitle=Ending\n");
}

// One cue in each chapter, at 1-2 s and 3-4 s.
static QString cuesFile()
{
    return writeText(QStringLiteral("standard-cues.srt"),
                     "1\n00:00:01,000 --> 00:00:02,000\nFirst cue\n\n"
                     "2\n00:00:03,000 --> 00:00:04,000\nSecond cue\n\n");
}

// Picture, two sound tracks, subtitles and chapters in Matroska. The -map numbers follow the order
// of the -i options: 0 picture, 1 and 2 tones, 3 cues, 4 chapters, so a new input in between
// shifts them. Pitch (440 and 880 Hz) and language tell the sound tracks apart.
QString standardMovie()
{
    return generate(QStringLiteral("standard.mkv"),
                    {QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=320x240:rate=25:duration=6"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=6"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=880:duration=6"),
                     QStringLiteral("-i"),
                     cuesFile(),
                     QStringLiteral("-i"),
                     chaptersFile(),
                     QStringLiteral("-map"),
                     QStringLiteral("0:v"),
                     QStringLiteral("-map"),
                     QStringLiteral("1:a"),
                     QStringLiteral("-map"),
                     QStringLiteral("2:a"),
                     QStringLiteral("-map"),
                     QStringLiteral("3:s"),
                     QStringLiteral("-map_chapters"),
                     QStringLiteral("4"),
                     QStringLiteral("-c:v"),
                     QStringLiteral("libx264"),
                     QStringLiteral("-preset"),
                     QStringLiteral("ultrafast"),
                     QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"),
                     QStringLiteral("-c:a"),
                     QStringLiteral("aac"),
                     QStringLiteral("-c:s"),
                     QStringLiteral("srt"),
                     QStringLiteral("-metadata:s:a:0"),
                     QStringLiteral("language=eng"),
                     QStringLiteral("-metadata:s:a:1"),
                     QStringLiteral("language=fre"),
                     QStringLiteral("-metadata:s:s:0"),
                     QStringLiteral("language=eng")});
}

// The smaller companion: one sound track, no subtitles. With fewer inputs, the chapters are number
// 2 here instead of 4.
QString standardMp4()
{
    return generate(QStringLiteral("standard.mp4"),
                    {QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=320x240:rate=25:duration=6"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=6"),
                     QStringLiteral("-i"),
                     chaptersFile(),
                     QStringLiteral("-map"),
                     QStringLiteral("0:v"),
                     QStringLiteral("-map"),
                     QStringLiteral("1:a"),
                     QStringLiteral("-map_chapters"),
                     QStringLiteral("2"),
                     QStringLiteral("-c:v"),
                     QStringLiteral("libx264"),
                     QStringLiteral("-preset"),
                     QStringLiteral("ultrafast"),
                     QStringLiteral("-pix_fmt"),
                     QStringLiteral("yuv420p"),
                     QStringLiteral("-c:a"),
                     QStringLiteral("aac")});
}

// A movie like the standard ones whose timestamps are moved on by 36,000 s, ten hours. The
// extension selects the container and the extras: mkv gets cues and chapters, mp4 chapters only,
// ts neither. Any other extension returns an empty path.
QString startOffsetMovie(const QString &extension)
{
    const bool mkv = extension == QLatin1String("mkv");
    const bool mp4 = extension == QLatin1String("mp4");
    if (!mkv && !mp4 && extension != QLatin1String("ts"))
        return {};
    // Inputs and output options are gathered in separate lists because ffmpeg wants all inputs
    // before the output's options, while the branches below add to both.
    QStringList inputs{QStringLiteral("-f"), QStringLiteral("lavfi"),
                       QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25:duration=6"),
                       QStringLiteral("-f"), QStringLiteral("lavfi"),
                       QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=6")};
    QStringList options{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a")};
    if (mkv) {
        // These chapters have the ten hours in them already: 36,000,000 ms is 36,000 s, where the
        // shifted picture begins. The mp4 branch passes the ordinary chapters starting at 0.
        const QString lateChapters
            = writeText(QStringLiteral("late-chapters.ffmeta"),
                        ";FFMETADATA1\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=36000000\nEND=36003000\ntitle=Opening\n"
                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=36003000\nEND=36006000\ntitle=Ending\n");
        inputs << QStringLiteral("-i") << cuesFile() << QStringLiteral("-i") << lateChapters;
        // The cues are input 2 and the chapters 3; in the mp4 branch, without cues, the chapters
        // are input 2.
        options << QStringLiteral("-map") << QStringLiteral("2:s") << QStringLiteral("-map_chapters")
                << QStringLiteral("3") << QStringLiteral("-c:s") << QStringLiteral("srt")
                << QStringLiteral("-metadata:s:s:0") << QStringLiteral("language=eng");
    } else if (mp4) {
        inputs << QStringLiteral("-i") << chaptersFile();
        options << QStringLiteral("-map_chapters") << QStringLiteral("2");
    }
    options << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
            << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
            << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-output_ts_offset")
            << QStringLiteral("36000");
    return generate(QStringLiteral("start-offset.") + extension, inputs + options);
}

// Averages the grey value of all pixels, from 0 for black to 255 for white.
double meanLuma(const QImage &image)
{
    // After the conversion each pixel is one 32-bit QRgb whatever the source format, so a scan
    // line can be read as an array.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += qGray(line[x]);
    }
    // A null image has no pixels to sum and would divide by zero, so it counts as 0. Widening the
    // width first keeps the product out of int arithmetic.
    return rgb.isNull() ? 0 : sum / (double(rgb.width()) * rgb.height());
}

} // namespace TestMedia
