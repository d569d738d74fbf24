// lumivane-cli sync, run as the built program on movies whose speech is at known times: the
// cue times are moved as a subtitle file made for another copy of the movie would have them,
// and the command must put them back.
#include "subtitles/formats/SubtitleFormats.h"
#include "support/SpeechMovie.h"
#include "support/TestMedia.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Runs lumivane-cli sync on generated movies whose true cue times are known. A test moves those
// times with SpeechMovie::distort, writes them as SRT, syncs, and compares the cues read back with
// the true ones; expectPutBack does so for a table of Distortion rows and checks the printed
// summary as well. Other tests pin statuses and messages: 1 for input that can't be synced or an
// output that exists, 2 for a format that can't be written. Without the tools to make speech, the
// tests of the class are skipped.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Waits up to five minutes. A timeout or a failed start gives status -1 with empty texts, and a
// crash gives -1 too.
Result cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli"), args);
    Result r;
    if (!p.waitForFinished(300000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Reads SRT with the program's own parser. A file that can't be opened gives an empty list, which
// expectPutBack catches by comparing sizes.
QList<SpeechMovie::Cue> readCues(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<SpeechMovie::Cue> cues;
    for (const FFSubtitleItemPtr &c :
         parse_SRT_Subtitles(QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'))))
        cues.append(SpeechMovie::Cue{c->begin_time, c->end_time, c->line});
    return cues;
}

// How a subtitle file made for another copy of the movie has each true time t, and what the
// summary of putting it back says.
struct Distortion {
    const char *name;
    // Takes a cue's index and a true time in seconds, and gives the time to write instead. The
    // "cut" row is the one that uses the index, to move the two halves differently.
    std::function<double(int, double)> moved;
    // A piece of the expected output, looked for with contains(), so the text around it may vary.
    const char *summary;
};

class CliSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp ends the test before its body runs.
        if (!SpeechMovie::available())
            GTEST_SKIP() << "needs espeak-ng and ffmpeg";
    }
    // Two minutes of speech on quiet noise, made once for the whole suite.
    static QString speechMovie(QList<SpeechMovie::Cue> *cues)
    {
        // These options belong to the file name below. A test that needs others has to use another
        // name, as the music test does.
        SpeechMovie::Options options;
        options.duration = 120;
        options.seed = 7;
        QString why;
        const QString movie
            = SpeechMovie::make(TestMedia::scratchPath(QStringLiteral("speech-120.mp4")), options, cues, &why);
        // EXPECT, because ASSERT returns without a value and can't be used in a method that
        // returns a QString. The callers check the path themselves and stop there.
        EXPECT_FALSE(movie.isEmpty()) << why.toStdString();
        return movie;
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // The file is closed, and its buffer written out, when `f` goes out of scope at the
        // return, so the program started afterwards finds the full text.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Syncs a copy of `truth` moved each way to `movie`: the summary, and the cues back on the
    // speech with their texts.
    void expectPutBack(const QString &movie, const QList<SpeechMovie::Cue> &truth, const std::vector<Distortion> &rows)
    {
        for (const Distortion &row : rows) {
            SCOPED_TRACE(row.name);
            // Gives names such as "speech-120 later.srt" and "speech-120 later.out.srt". With one
            // output name for all rows the second row would fail, since sync refuses an existing
            // output.
            const QString name = QFileInfo(movie).completeBaseName() + QLatin1Char(' ') + QString::fromLatin1(row.name);
            const QString in
                = write(name + QStringLiteral(".srt"), SpeechMovie::toSrt(SpeechMovie::distort(truth, row.moved)));
            const QString out = dir.filePath(name + QStringLiteral(".out.srt"));
            const Result r = cli({QStringLiteral("sync"), movie, in, QStringLiteral("--out"), out});
            // ASSERT leaves this method, not the test that called it; the rows after a failing one
            // are not run.
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(r.out.contains(QString::fromLatin1(row.summary))) << r.out.toStdString();
            const QList<SpeechMovie::Cue> found = readCues(out);
            // The loop below indexes both lists together, so their sizes must agree first.
            ASSERT_EQ(found.size(), truth.size());
            // The times have some slack, 0.15 s for 95 % of the cues. The texts have none and must
            // come back unchanged and in order.
            EXPECT_GE(SpeechMovie::shareWithin(truth, found, 0.15), 0.95);
            for (int i = 0; i < truth.size(); ++i)
                EXPECT_EQ(found[i].text, truth[i].text);
        }
    }
    QTemporaryDir dir;
};

TEST_F(CliSyncTest, PutsMovedCuesBackOnTheSpeech)
{
    QList<SpeechMovie::Cue> truth;
    const QString movie = speechMovie(&truth);
    ASSERT_FALSE(movie.isEmpty());
    // With 20 cues the cut below still leaves 10 on either side of it.
    ASSERT_GE(truth.size(), 20);
    const int middle = int(truth.size()) / 2;
    // The summary names the correction, the opposite of the distortion: t + 4.3 is undone by
    // moving 4.3 s earlier. 24000/1001/25 is about 0.959, so 100 s is written as 95.9 + 1.5 = 97.4
    // s and the track must run about 4 % slower. 25/24 turns 96 s into 100 - 0.8 = 99.2 s, and it
    // must run 4 % faster. The cut needs two corrections, 1.0 s for the first half and 7.0 s for
    // the rest, and both must be named.
    expectPutBack(movie, truth,
                  {
                      {"later", [](int, double t) { return t + 4.3; }, "Moved 4.3 s earlier"},
                      {"earlier", [](int, double t) { return t - 1.1; }, "Moved 1.1 s later"},
                      {"far later", [](int, double t) { return t + 47.5; }, "Moved 47.5 s earlier"},
                      // Made for a 25 frames per second release of a 23.976 one, and a little late.
                      {"25 for 23.976", [](int, double t) { return t * (24000.0 / 1001) / 25 + 1.5; }, "4 % slower"},
                      {"24 for 25", [](int, double t) { return t * 25 / 24 - 0.8; }, "4 % faster"},
                      // A scene of 6 s more in the subtitles' cut, halfway through.
                      {"cut", [middle](int i, double t) { return i < middle ? t + 1.0 : t + 7.0; },
                       "Moved 1.0 s earlier; 7.0 s earlier from"},
                      {"in step", [](int, double t) { return t; }, "Already in step"},
                  });
}

TEST_F(CliSyncTest, FindsTheSpeechUnderMusic)
{
    // Music a little under the voices all through, in the gaps too: the detector must not take
    // it for speech, or the cues are moved by the music's rhythm and a track in step is moved.
    SpeechMovie::Options options;
    options.duration = 120;
    options.seed = 11;
    options.musicLevel = 0.08;
    QList<SpeechMovie::Cue> truth;
    QString why;
    // A file name of its own keeps this movie apart from the one speechMovie() makes with other
    // options.
    const QString movie
        = SpeechMovie::make(TestMedia::scratchPath(QStringLiteral("speech-music-120.mp4")), options, &truth, &why);
    ASSERT_FALSE(movie.isEmpty()) << why.toStdString();
    expectPutBack(movie, truth,
                  {
                      {"later", [](int, double t) { return t + 3.7; }, "Moved 3.7 s earlier"},
                      {"25 for 23.976", [](int, double t) { return t * (24000.0 / 1001) / 25 + 1.5; }, "4 % slower"},
                      {"in step", [](int, double t) { return t; }, "Already in step"},
                  });
}

TEST_F(CliSyncTest, WritesTheFormatOfTheOutputsExtension)
{
    QList<SpeechMovie::Cue> truth;
    const QString movie = speechMovie(&truth);
    ASSERT_FALSE(movie.isEmpty());
    const QString in = write(QStringLiteral("late.srt"),
                             SpeechMovie::toSrt(SpeechMovie::distort(truth, [](int, double t) { return t + 2; })));
    // The input is SRT, so WebVTT in the output can come from this name alone.
    const QString vtt = dir.filePath(QStringLiteral("out.vtt"));
    Result r = cli({QStringLiteral("sync"), movie, in, QStringLiteral("--out"), vtt});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QFile f(vtt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("WEBVTT"));
    // An existing output is kept without --force.
    r = cli({QStringLiteral("sync"), movie, in, QStringLiteral("--out"), vtt});
    // The command is the same as before; the file the first run wrote is what makes it fail.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("already exists"))) << r.err.toStdString();
}

TEST_F(CliSyncTest, BadInputSaysWhyAndWritesNothing)
{
    QList<SpeechMovie::Cue> truth;
    const QString movie = speechMovie(&truth);
    ASSERT_FALSE(movie.isEmpty());
    // A test picture of 20 s and no sound input, so the file has no audio track at all. The silent
    // movie below has sound but no speech, and the two must give different messages.
    const QString pictureOnly
        = TestMedia::generate(QStringLiteral("picture-only-20.mp4"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=160x90:rate=10:duration=20"), QStringLiteral("-c:v"),
                               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    ASSERT_FALSE(pictureOnly.isEmpty());
    QList<SpeechMovie::Cue> silentCues;
    SpeechMovie::Options silentOptions;
    silentOptions.duration = 60;
    silentOptions.speech = false;
    const QString silent
        = SpeechMovie::make(TestMedia::scratchPath(QStringLiteral("no-speech-60.mp4")), silentOptions, &silentCues);
    ASSERT_FALSE(silent.isEmpty());

    const QByteArray good = SpeechMovie::toSrt(truth);
    // A row's subtitles go into in.srt and its message is looked for in standard error.
    // --subtitles-gone and --out-folder-gone are markers for the loop below and don't reach the
    // program. Audio tracks count from 1, so track 2 is one too many for a movie with a single
    // track. In the row longer than the movie the last cue ends at 01:30:02, which is 5402 s
    // against 120 s.
    const struct {
        const char *name;
        QString movie;
        QByteArray subtitles;
        QStringList options;
        const char *message;
    } rows[] = {
        // Named by the movie, where the trouble is.
        {"no audio track", pictureOnly, good, {}, "picture-only-20.mp4: The movie has no audio track."},
        {"a second audio track",
         movie,
         good,
         {QStringLiteral("--audio-track"), QStringLiteral("2")},
         "speech-120.mp4: the movie has no audio track 2, only 1"},
        {"no speech",
         silent,
         SpeechMovie::toSrt(silentCues),
         {},
         "no-speech-60.mp4: No speech found. The movie's sound"},
        {"one cue", movie, "1\n00:00:05,000 --> 00:00:07,000\nAlone\n", {}, "too few cues"},
        {"cues all at 0",
         movie,
         "1\n00:00:00,000 --> 00:00:00,000\nA\n\n2\n00:00:00,000 --> 00:00:00,000\nB\n",
         {},
         "no times"},
        {"longer than the movie",
         movie,
         "1\n00:00:05,000 --> 00:00:07,000\nA\n\n2\n01:30:00,000 --> 01:30:02,000\nB\n",
         {},
         "longer than the movie"},
        {"not a movie",
         write(QStringLiteral("notes.mp4"), "just text\n"),
         good,
         {},
         "notes.mp4: The movie can't be read"},
        {"no subtitle file", movie, good, {QStringLiteral("--subtitles-gone")}, "in.srt: no such file"},
        {"no output folder", movie, good, {QStringLiteral("--out-folder-gone")}, "does not exist"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share both names. Opening for writing empties in.srt first, so nothing of the
        // row before remains in it.
        QString in = write(QStringLiteral("in.srt"), row.subtitles);
        QString out = dir.filePath(QStringLiteral("out.srt"));
        QStringList options = row.options;
        // removeAll returns how many entries it took out, so one call both finds the marker and
        // strips it from the options. The input is written before it is removed, which leaves a
        // good path with no file behind it.
        if (options.removeAll(QStringLiteral("--subtitles-gone")))
            QFile::remove(in);
        if (options.removeAll(QStringLiteral("--out-folder-gone")))
            out = dir.filePath(QStringLiteral("gone/out.srt"));
        const Result r
            = cli(QStringList{QStringLiteral("sync"), row.movie, in, QStringLiteral("--out"), out} + options);
        // 1 and not 2: the command line is well formed, and the trouble shows when it is applied
        // to these files and folders.
        EXPECT_EQ(r.status, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(row.message))) << r.err.toStdString();
        // A file left by a failed sync would also make the next row fail, as an existing output is
        // refused.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

TEST_F(CliSyncTest, ListensToTheAudioTrackAskedFor)
{
    QList<SpeechMovie::Cue> truth;
    const QString movie = speechMovie(&truth);
    ASSERT_FALSE(movie.isEmpty());
    // Two audio tracks, as `lumivane-cli tracks` numbers them: noise first, the speech second;
    // the picture is the last stream, so that the tracks' numbers are not their stream indices.
    const QString twoTracks = TestMedia::generate(
        QStringLiteral("speech-120-two-audio.mkv"),
        {QStringLiteral("-i"), movie, QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=a=0.01:r=48000:d=120"), QStringLiteral("-map"), QStringLiteral("1:a"),
         QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"), QStringLiteral("0:v"),
         QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    // The order of the -map options fixes the streams: noise is 0, speech 1, the picture 2. Track
    // 2 is therefore stream 1, and a number taken for a stream index would lead to the picture.
    ASSERT_FALSE(twoTracks.isEmpty());
    const QString in = write(QStringLiteral("late.srt"),
                             SpeechMovie::toSrt(SpeechMovie::distort(truth, [](int, double t) { return t + 2.5; })));
    const QString out = dir.filePath(QStringLiteral("out.srt"));
    Result r = cli({QStringLiteral("sync"), twoTracks, in, QStringLiteral("--out"), out,
                    QStringLiteral("--audio-track"), QStringLiteral("1")});
    // The failed run must leave no output, or the second run, with the same name and no --force,
    // would be refused.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No speech found"))) << r.err.toStdString();
    r = cli({QStringLiteral("sync"), twoTracks, in, QStringLiteral("--out"), out, QStringLiteral("--audio-track"),
             QStringLiteral("2")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Moved 2.5 s earlier"))) << r.out.toStdString();
    EXPECT_GE(SpeechMovie::shareWithin(truth, readCues(out), 0.15), 0.95);
}

TEST_F(CliSyncTest, RefusesAnUnknownOutputFormat)
{
    // Neither input is created here, and a missing subtitle file gives 1 in the table of bad
    // input. The 2 shows that the output's extension is judged first.
    const Result r = cli({QStringLiteral("sync"), QStringLiteral("movie.mkv"), QStringLiteral("in.srt"),
                          QStringLiteral("--out"), dir.filePath(QStringLiteral("out.docx"))});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("can't write \"docx\" files"))) << r.err.toStdString();
}

} // namespace
