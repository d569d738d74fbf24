// lumivane-cli export, run as the built program on a generated movie with a subtitle file
// beside it: a real export, the dry run, numbered names instead of overwriting, and Ctrl-C.
#include "support/TestMedia.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Drives the built program through whole exports and checks what is left on disk as well as what
// is printed. The fixture lays out one temporary folder with the movie, a Swedish subtitle file,
// an output folder and a cache folder, and the last is searched afterwards for overlays and logs
// left behind. start() launches the child with that cache, and run() adds the waiting and collects
// the streams. The interrupt test uses start() alone, so that it can send a signal while the child
// works. The free functions judge progress lines, look for surviving processes and read a finished
// file with ffprobe.
const QString kCli = QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli");

class CliExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir.isValid());
        movie = dir.filePath(QStringLiteral("Night Walk.mkv"));
        ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), movie));
        // The base name has to equal the movie's, or the file would not be taken as its subtitles.
        // The sv in the name is what later becomes swe in the output name.
        QFile srt(dir.filePath(QStringLiteral("Night Walk.sv.srt")));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:01,000 --> 00:00:03,000\nGod natt\n");
        srt.close();
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        runtime = dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Mode 0700. The execute bit has to be among them, or nothing could be created inside the
        // folder.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The caller owns p and has to keep it alive for as long as the child should run, since the
    // QProcess destructor kills a child that is still running.
    void start(QProcess &p, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), runtime); // the scratch folder's parent
        p.setProcessEnvironment(env);
        p.start(kCli, args);
        ASSERT_TRUE(p.waitForStarted());
    }

    // Starts the child and waits up to three minutes. A crash or a death by signal gives -1, and
    // the text in stdOut and stdErr is replaced, not added to.
    int run(const QStringList &args, QByteArray *stdOut = nullptr, QByteArray *stdErr = nullptr)
    {
        QProcess p;
        start(p, args);
        EXPECT_TRUE(p.waitForFinished(180000));
        if (stdOut)
            *stdOut = p.readAllStandardOutput();
        if (stdErr)
            *stdErr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Searches the cache folder to any depth, so the tests need not know where below it the
    // program keeps its scratch files. The pattern is a wildcard such as "Export Log*".
    QStringList filesLeft(const QString &pattern) const
    {
        QStringList found;
        QDirIterator it(runtime, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The same search for rendered overlays. They must be gone after a finished run and after a
    // cancelled one.
    QStringList overlaysLeft() const
    {
        QStringList found;
        QDirIterator it(runtime, {QStringLiteral("*.ap4h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QTemporaryDir dir;
    // Absolute paths below dir, filled in by SetUp. Scratch files go to runtime and not to out, so
    // a test can ask whether out is empty.
    QString movie, out, runtime;
};

// Whether a process still runs with `path` among its arguments.
bool ffmpegStillWriting(const QString &path)
{
    // /proc holds the arguments as raw bytes separated by NUL, hence the local encoding here and
    // the split below. A whole argument has to be equal; a longer path that begins with this one
    // does not count.
    const QByteArray needle = path.toLocal8Bit();
    // The folders are not filtered by number. One without a cmdline, or a process that ended after
    // the listing, fails to open and is passed over.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(needle))
            return true;
    }
    return false;
}

// The progress lines of a job as printed when standard error is not a terminal: the stages
// come in order (rendering, ffmpeg, tagging), each only once, and within a stage the per cent
// figure only grows and stays at most 100. Returns what is wrong, empty when nothing is.
QString progressLineFault(const QByteArray &printed, const QString &title)
{
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    // Both start at -1, below every stage and figure, so the first line of a job passes the
    // comparisons with what came before.
    int lastStage = -1;
    int lastPercent = -1;
    for (const QByteArray &raw : printed.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.startsWith(title + QStringLiteral(": ")))
            continue;
        // Cuts off the title and the two characters of ": ".
        const QString text = line.mid(title.size() + 2);
        int stage = -1;
        // "Exporting..." and "Completed: " share a stage, so they may follow each other in either
        // order as long as the figure does not fall.
        if (text.startsWith(QLatin1String("Rendering Subtitles...")))
            stage = 0;
        else if (text.startsWith(QLatin1String("Exporting...")) || text.startsWith(QLatin1String("Completed: ")))
            stage = 1;
        else if (text.startsWith(QLatin1String("Postprocessing...")))
            stage = 2;
        else
            return QStringLiteral("unexpected line: ") + line;
        const QRegularExpressionMatch m = percent.match(text);
        // A line without a figure gets -1. That is fine at the start of a stage, but after a line
        // with 40% it is below lastPercent and counts as out of order.
        const int p = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (stage < lastStage)
            return QStringLiteral("an earlier stage again: ") + line;
        // Each stage counts afresh, and the reset has to come before the comparison. After 100% of
        // rendering, 3% of exporting is then compared with -1 and passes. Equal figures pass as
        // well: 40, 40, 41 is in order, 40, 39 is not.
        if (stage > lastStage)
            lastPercent = -1;
        if (p > 100 || p < lastPercent)
            return QStringLiteral("per cent out of order: ") + line;
        lastStage = stage;
        lastPercent = std::max(lastPercent, p);
    }
    // The last line seen must belong to the tagging stage. Output with no line for this title
    // leaves lastStage at -1 and is a fault too.
    return lastStage == 2 ? QString() : QStringLiteral("not every stage was shown");
}

// Returns ffprobe's "format" object with the tags nested in it. If ffprobe prints no usable JSON
// the object is empty, and the checks on duration and title fail.
QJsonObject probeFormat(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"), QStringLiteral("-of"),
             QStringLiteral("json"), path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("format")).toObject();
}

TEST_F(CliExportTest, ExportsWithTheSubtitlesBesideTheMovieAndNeverOverwrites)
{
    const QStringList args = {QStringLiteral("export"), movie, QStringLiteral("--preset"), QStringLiteral("h264-480p"),
                              QStringLiteral("--out"),  out};
    QByteArray printed;
    ASSERT_EQ(run(args + QStringList{QStringLiteral("--dry-run")}, &printed), 0);
    const QString first = QDir(out).filePath(QStringLiteral("Night Walk.swe.mp4"));
    EXPECT_TRUE(printed.contains(first.toUtf8())) << printed.toStdString();
    // The overlay's x is 0 and its y is the height left above it, so it sits on the bottom edge: a
    // 100-pixel overlay on a 480-pixel picture starts at y = 380.
    EXPECT_TRUE(printed.contains("overlay=0:main_h-overlay_h")) << printed.toStdString();
    EXPECT_TRUE(QDir(out).isEmpty()) << "a dry run writes nothing";
    // The shown command is safe to paste: glob characters are quoted.
    const QString bracketed = dir.filePath(QStringLiteral("Walk[1].mkv"));
    ASSERT_TRUE(QFile::copy(movie, bracketed));
    ASSERT_EQ(run({QStringLiteral("export"), bracketed, QStringLiteral("--preset"), QStringLiteral("h264-480p"),
                   QStringLiteral("--no-subtitles"), QStringLiteral("--out"), out, QStringLiteral("--dry-run")},
                  &printed),
              0);
    // The spaces around the quotes show that the path stands as one argument. Without the quotes a
    // shell could take [1] as a pattern that matches Walk1.mkv.
    EXPECT_TRUE(printed.contains(" '" + bracketed.toUtf8() + "' ")) << printed.toStdString();

    QByteArray progress;
    ASSERT_EQ(run(args, nullptr, &progress), 0);
    ASSERT_GT(QFileInfo(first).size(), 0);
    // The fault is compared as text, so that a failed check prints what is wrong.
    EXPECT_EQ(progressLineFault(progress, QStringLiteral("Night Walk.swe.mp4")).toStdString(), "")
        << progress.toStdString();
    EXPECT_FALSE(progress.contains("lumivane.")) << "diagnostics among the progress lines:\n" << progress.toStdString();
    const QJsonObject format = probeFormat(first);
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 6.0, 0.2);
    // The title is the movie's name alone, without the swe that the output name carries.
    EXPECT_EQ(format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Night Walk"));
    // The whole content is kept for the comparison after the second run, as an equal size would
    // not prove an untouched file.
    const QByteArray before = [&] {
        QFile f(first);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    ASSERT_EQ(run(args), 0);
    // The same command again finds its name taken, and the number goes in before the ending.
    EXPECT_GT(QFileInfo(QDir(out).filePath(QStringLiteral("Night Walk.swe_1.mp4"))).size(), 0);
    QFile again(first);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before) << "the first export is untouched";
    EXPECT_TRUE(overlaysLeft().isEmpty());
    EXPECT_EQ(filesLeft(QStringLiteral("Export Log*")), QStringList()) << "logs of finished runs are not kept";

    // An unknown preset has to be an error and not a fall back to some other preset.
    EXPECT_NE(run({QStringLiteral("export"), movie, QStringLiteral("--preset"), QStringLiteral("no-such-preset"),
                   QStringLiteral("--out"), out}),
              0);
}

TEST_F(CliExportTest, AFailedRunNamesItsLog)
{
    // An ffmpeg that fails the way a broken encoder does: a message, then a non-zero exit.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_FALSE(
        TestMedia::writeFile(bin + QStringLiteral("/ffmpeg"),
                             "#!/bin/sh\necho 'Error initializing output stream: broken encoder' >&2\nexit 1\n")
            .isEmpty());
    // Without the execute bit a search of PATH would pass over the script and go on to the real
    // ffmpeg.
    QFile::setPermissions(bin + QStringLiteral("/ffmpeg"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Started by hand, because start() sets an environment of its own that would lack the changed
    // PATH.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), runtime);
    // The script's folder goes first, so its ffmpeg is found before an installed one. The old PATH
    // stays behind it for the other programs.
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.start(kCli,
            {QStringLiteral("export"), movie, QStringLiteral("--preset"), QStringLiteral("h264-480p"),
             QStringLiteral("--out"), out});
    ASSERT_TRUE(p.waitForFinished(180000));
    EXPECT_NE(p.exitCode(), 0);
    const QString printed = QString::fromUtf8(p.readAllStandardError());
    const QStringList logs = filesLeft(QStringLiteral("Export Log*"));
    // After a failure the one log is kept, unlike after a finished run. The ASSERT also guards
    // first() below.
    ASSERT_EQ(logs.size(), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("the export log is ") + logs.first())) << printed.toStdString();
    QFile log(logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The script wrote this to its error stream, so finding it here shows that the stream ends up
    // in the log.
    EXPECT_TRUE(log.readAll().contains("broken encoder"));
    EXPECT_TRUE(QDir(out).isEmpty()) << "a failed run leaves no output";
}

TEST_F(CliExportTest, InterruptCancelsAndLeavesNoPartialFiles)
{
    // A long movie, so that the run is still going when it is interrupted.
    const QString longMovie
        = TestMedia::generate(QStringLiteral("cli-export-long.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=1280x720:rate=25:duration=120"), QStringLiteral("-c:v"),
                               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    ASSERT_FALSE(longMovie.isEmpty());
    const QString copy = dir.filePath(QStringLiteral("Night Walk Long.mkv"));
    ASSERT_TRUE(QFile::copy(longMovie, copy));
    // Gives the long movie subtitles of its own. The swe in the target name depends on them, and
    // they make the run render an overlay that it then has to clear away.
    QFile::copy(dir.filePath(QStringLiteral("Night Walk.sv.srt")),
                dir.filePath(QStringLiteral("Night Walk Long.sv.srt")));

    const QString target = QDir(out).filePath(QStringLiteral("Night Walk Long.swe.mp4"));
    // Ctrl-C, a plain kill and a closed terminal all cancel the run.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // A new child for each signal. The target can keep its name only because the round before
        // removed the file; otherwise the next output would be numbered.
        QProcess p;
        start(p,
              {QStringLiteral("export"), copy, QStringLiteral("--preset"), QStringLiteral("h264-1080p"),
               QStringLiteral("--out"), out});
        // Wait until ffmpeg writes the output, then interrupt.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo(target).size() > 0 || p.state() == QProcess::NotRunning; }, 60000));
        // The wait above also ends when the child is gone, so as not to sit out the full minute.
        // This check tells the two endings apart.
        ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before it could be interrupted";
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(60000));
        // The program has to catch the signal and leave in good order with code 1. Death by an
        // unhandled signal would be reported as CrashExit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        // Looked up only after the program has ended, since an ffmpeg that outlived its parent
        // would still be writing.
        EXPECT_FALSE(ffmpegStillWriting(target)) << "ffmpeg is stopped with the program";
        EXPECT_FALSE(QFileInfo::exists(target)) << "the cancelled output is removed";
    }
    EXPECT_TRUE(overlaysLeft().isEmpty());
}

} // namespace
