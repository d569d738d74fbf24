// lumivane-cli on movies with bitmap subtitle tracks: `tracks` lists them (saying why a file beside
// the movie was refused), `cues` lists a picture file's pictures, `export` takes one as
// it takes a text track (by the preferred-language rule, or --subtitle-track N), keeps only its
// forced pictures with --forced-only, says when it leaves a track out, and exports a movie whose
// subtitle stream claims a length of 1,193 hours at the length of its picture.
#include "support/PgsWriter.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the built command-line program as a child process and judges it by its exit code and by
// what it prints on its two output streams. The fixture gives each test a temporary folder of its
// own; the test puts generated movies or picture files there under names of its choice and then
// calls run(), which keeps the child's cache and settings in that same folder. Most checks stop at
// the printed text or at a dry run. The last test makes a real file and measures it with ffprobe.
const QString kCli = QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli");

class CliBitmapTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can rely
    // on ffmpeg, dir and out being there.
    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // The copy gets the name the test wants, because files beside a movie are matched by name:
    // Harbour.fr.sup is listed for Harbour.mkv. Trouble is recorded with EXPECT, since ASSERT
    // cannot be used in a function that returns a value; the path comes back all the same.
    QString copyMovie(const QString &kind, const QString &name)
    {
        const QString source = PgsWriter::bitmapMovie(kind);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(!source.isEmpty() && QFile::copy(source, path));
        return path;
    }

    // Returns the exit code, or -1 when the child crashed, which a check for 0 cannot take for
    // success. A stream is handed over only if the caller passes an address for it.
    int run(const QStringList &args, QByteArray *stdOut = nullptr, QByteArray *stdErr = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps the child away from the cache and settings of whoever runs the tests. A preferred
        // language stored there could change which track is chosen.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.start(kCli, args);
        // Five minutes leave room for the real export as well as the dry runs. QProcess gathers
        // both streams while it waits, so a child that prints a lot does not block on a full pipe.
        EXPECT_TRUE(p.waitForFinished(300000));
        if (stdOut)
            *stdOut = p.readAllStandardOutput();
        if (stdErr)
            *stdErr = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Removed with all its content when the fixture is destroyed, which is after each test.
    QTemporaryDir dir;
    QString out;
};

} // namespace

TEST_F(CliBitmapTest, TracksListsEmbeddedAndBesideTracksWithKindCodecLanguageAndForcedMark)
{
    const QString movie = copyMovie(QStringLiteral("vobsub"), QStringLiteral("Harbour.mkv"));
    // A file of forced pictures alone beside it: a forced track.
    QList<PgsWriter::Picture> forced = PgsWriter::standardPictures();
    // The standard set marks only one of its three pictures as forced, so the mark has to be put
    // on each of them here.
    for (PgsWriter::Picture &p : forced)
        p.forced = true;
    QFile sup(dir.filePath(QStringLiteral("Harbour.fr.sup")));
    ASSERT_TRUE(sup.open(QIODevice::WriteOnly));
    sup.write(PgsWriter::supStream(PgsWriter::standardCanvas(), forced));
    // Closing writes out what QFile still buffers; the child must find the whole stream on disk.
    sup.close();
    // And one that is no subtitle stream at all: refused, saying which file and why.
    QFile broken(dir.filePath(QStringLiteral("Harbour.de.sup")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // 4096 equal bytes: the file is neither missing nor empty, so the refusal has to come from its
    // content.
    broken.write(QByteArray(4096, '\x5a'));
    broken.close();

    QByteArray printed, said;
    ASSERT_EQ(run({QStringLiteral("tracks"), movie}, &printed, &said), 0);
    // A refused neighbour costs no more than a message: the exit code above is still 0, and the
    // list below has no row for the file.
    EXPECT_TRUE(said.contains("Harbour.de.sup: ")) << said.toStdString();
    EXPECT_TRUE(said.contains("holds no subtitle pictures")) << said.toStdString();
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    // An ASSERT, because the lines are indexed next. The first of the three is counted but not
    // compared.
    ASSERT_EQ(lines.size(), 3) << printed.toStdString();
    // Fields are separated by tabs, with "-" where there is no forced mark. The numbering runs on
    // from the embedded track to the file beside the movie, whose language is the fr in its name.
    EXPECT_EQ(lines[1], "subtitle\t1\tVobSub\tdvd_subtitle\ten\t-\tstream 1");
    EXPECT_EQ(lines[2], "subtitle\t2\tPGS\tsup\tfr\tforced\tHarbour.fr.sup (chosen)");

    EXPECT_NE(run({QStringLiteral("tracks"), dir.filePath(QStringLiteral("missing.mkv"))}), 0);
}

// `cues` on a picture file: no "Cues: 0", but its pictures with their times, places and marks.
TEST_F(CliBitmapTest, CuesListsThePicturesOfABitmapFile)
{
    const QString sup = dir.filePath(QStringLiteral("Lighthouse.sup"));
    QFile file(sup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PgsWriter::supStream(PgsWriter::standardCanvas(), PgsWriter::standardPictures()));
    file.close();
    QByteArray printed, said;
    ASSERT_EQ(run({QStringLiteral("cues"), sup}, &printed, &said), 0) << said.toStdString();
    EXPECT_FALSE(printed.contains("Cues:")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Pictures: 3 (PGS, 1 forced, canvas 1280x720)\n")) << printed.toStdString();
    // The one forced picture of the three: number 2, shown from 3 s to 4 s, 300 by 60 pixels at
    // 700,40. The newline at the end makes sure that nothing follows the mark.
    EXPECT_TRUE(printed.contains("    2 00:00:03.000 --> 00:00:04.000  300x60 at 700,40  forced\n"))
        << printed.toStdString();
}

TEST_F(CliBitmapTest, ExportTakesABitmapTrackAndSaysWhenItLeavesOneOut)
{
    const QString movie = copyMovie(QStringLiteral("pgs"), QStringLiteral("Pier.mkv"));
    const QStringList dryRun
        = {QStringLiteral("export"), movie, QStringLiteral("--preset"), QStringLiteral("same-size"),
           QStringLiteral("--out"),  out,   QStringLiteral("--dry-run")};
    // One command line and what it should bring. The options are added to dryRun, and overlay
    // tells whether the printed plan should name an overlay file.
    struct Row {
        QStringList options;
        const char *printed; // in the output; empty: none
        const char *said; // on the error stream; empty: nothing about subtitles
        bool overlay;
    };
    // The same track is taken whole with its 3 pictures, then cut down to its 1 forced picture,
    // then left out, which the program has to mention.
    const Row rows[] = {
        {{}, "(PGS, 3 pictures), overlay 640x360", "", true},
        {{QStringLiteral("--subtitle-track"), QStringLiteral("1"), QStringLiteral("--forced-only")},
         "(PGS, 1 forced pictures)",
         "",
         true},
        {{QStringLiteral("--no-subtitles")}, "", "without subtitles, although it has 1 subtitle track", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.options.join(QLatin1Char(' ')).toStdString());
        QByteArray printed, said;
        ASSERT_EQ(run(dryRun + row.options, &printed, &said), 0) << said.toStdString();
        if (*row.printed)
            EXPECT_TRUE(printed.contains(row.printed)) << printed.toStdString();
        // Checked both ways: *row.said is the first character, 0 for an empty text. So the first
        // two rows need these words to be absent and the third needs them to be there.
        EXPECT_EQ(said.contains("without subtitles"), *row.said != 0) << said.toStdString();
        if (*row.said)
            EXPECT_TRUE(said.contains(row.said)) << said.toStdString();
        EXPECT_EQ(printed.contains(".ap4h"), row.overlay) << printed.toStdString();
    }
    QByteArray said;
    // The movie has one subtitle track, so 2 is just past the end. It has to fail by name and not
    // fall back to track 1.
    EXPECT_NE(run(dryRun + QStringList{QStringLiteral("--subtitle-track"), QStringLiteral("2")}, nullptr, &said), 0);
    EXPECT_TRUE(said.contains("no track 2")) << said.toStdString();

    // DVB keeps no forced marks: "Forced Only" would burn an empty overlay in without a word.
    const QString dvb = copyMovie(QStringLiteral("dvb"), QStringLiteral("Quay.ts"));
    QByteArray printed;
    ASSERT_EQ(run({QStringLiteral("export"), dvb, QStringLiteral("--preset"), QStringLiteral("same-size"),
                   QStringLiteral("--out"), out, QStringLiteral("--dry-run"), QStringLiteral("--forced-only")},
                  &printed, &said),
              0)
        << said.toStdString();
    // The export still succeeds. One message gives the reason, the other the result, and the plan
    // must name no overlay.
    EXPECT_TRUE(said.contains("the chosen track (DVB) has no pictures marked forced")) << said.toStdString();
    EXPECT_TRUE(said.contains("without subtitles, although it has 1 subtitle track")) << said.toStdString();
    EXPECT_FALSE(printed.contains(".ap4h")) << printed.toStdString();
}

TEST_F(CliBitmapTest, AMovieWithARunawaySubtitleStreamExportsAtItsPicturesLength)
{
    const QString movie = copyMovie(QStringLiteral("vobsub-endless"), QStringLiteral("Endless.mkv"));
    QByteArray said;
    ASSERT_EQ(run({QStringLiteral("export"), movie, QStringLiteral("--preset"), QStringLiteral("same-size"),
                   QStringLiteral("--out"), out},
                  nullptr, &said),
              0)
        << said.toStdString();
    // The output name is not part of this test, so whatever single .mp4 was made is the one
    // measured.
    const QStringList made = QDir(out).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("json"),
                 QDir(out).filePath(made.first())});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const double duration = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("format"))
                                .toObject()
                                .value(QStringLiteral("duration"))
                                .toString()
                                .toDouble();
    // The picture lasts 6 seconds. The margin of 0.2 allows for small differences in the
    // container, while 1,193 hours would be 4,294,800 seconds.
    EXPECT_NEAR(duration, 6.0, 0.2);
}
