// The import operation: format table, rejections, tidying, language guess, hand-back and
// cancellation, and real-world files (line ends, marks, UTF-16, a large file).
#include "subtitles/SubtitleImportOperation.h"
#include "support/PgsWriter.h"
#include "support/TestMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Runs the subtitle import over small files written to a temporary directory and checks the files,
// cues and rejections that come back. Most cases write bytes with write(), run the operation on
// the calling thread through run() and inspect the returned result. The hand-back and cancellation
// cases mostly start their operations on a thread pool instead, where a result reaches its
// receiver only when the main thread processes events. A few tables call the static helpers for
// tidying and for the language in a file name directly. The two cues of kSrt are the expected
// content of many cases, so a change to its texts or times must be carried into their
// expectations.
const QByteArray kSrt
    = "1\n00:00:01,000 --> 00:00:02,500\nFirst line\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond\nline\n";

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// directory. Within one test the files share that directory and need different names.
class ImportTest : public ::testing::Test {
protected:
    // The returned path is what tests give to run() and later compare with the filePath of files
    // and rejections.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return TestMedia::writeFile(dir.filePath(name), bytes);
    }
    // Runs the operation synchronously and without an owner, so there is no hand-back to wait for
    // and the result is read straight from the operation on the stack. The true argument shows up
    // as manuallyAdded in the files; without an encoding the text encoding is detected.
    static SubtitleImportResult run(const QStringList &paths, std::optional<int> encoding = std::nullopt)
    {
        SubtitleImportOperation op(nullptr, paths, true, encoding);
        op.run();
        return op.result();
    }
    // Removes the directory with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

// Which reader (or rejection) the first line and the extension pick.
TEST_F(ImportTest, FormatTable)
{
    const QByteArray vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n";
    const QByteArray ass = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                           "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello\n";
    const QByteArray sub
        = "[INFORMATION]\n[TITLE]x\n[END INFORMATION]\n[SUBTITLE]\n00:00:01.00,00:00:02.00\nHello[br]there\n";
    const QByteArray microDvd = "{25}{50}Hello|there\n";
    const QByteArray sbv = "0:00:01.000,0:00:02.000\nHello\n";
    const QByteArray itt
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div>"
          "<p begin=\"00:00:01:00\" end=\"00:00:02:00\">Hello</p></div></body></tt>\n";
    // The reason defaults to UnknownFormat, so only rows rejected for something else spell it out,
    // and accepted rows never look at it. Compare empty.srt with empty.stl: the first is rejected
    // as Empty, the second as NoSubtitles, because the stl extension leads to a reader even when
    // there is no first line to judge.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *rejection; // null: an imported file with cues
        Rejection::Reason reason = Rejection::Reason::UnknownFormat;
    } cases[] = {
        {"bare.txt", kSrt, nullptr},
        {"space.srt", "1 \n00:00:01,000 --> 00:00:02,000\nA\n", nullptr},
        {"signed.srt", " +1\n00:00:01,000 --> 00:00:02,000\nA\n", nullptr},
        {"hash.srt", "#1\n00:00:01,000 --> 00:00:02,000\nA\n", "Unknown subtitle file format"},
        {"vtt-as.srt", vtt, nullptr},
        {"ass.txt", ass, nullptr},
        {"sub.srt", sub, nullptr},
        {"qt.sub", "{QTtext}{font:Tahoma}\n[00:00:01.00]\nHello\n", "Unknown subtitle file format"},
        {"micro.txt", microDvd, nullptr},
        {"youtube.sbv", sbv, nullptr},
        {"youtube.txt", sbv, "Unknown subtitle file format"},
        {"no-first-number.srt", "00:00:01,000 --> 00:00:02,000\nA\n", nullptr},
        {"empty.srt", "", "The subtitle file is empty", Rejection::Reason::Empty},
        {"blank.srt", " \t\r\n\n  \r\n", "The subtitle file is empty", Rejection::Reason::Empty},
        {"nul.srt", QByteArray(16, '\0'), "The subtitle file is empty", Rejection::Reason::Empty},
        {"empty.stl", "", "Couldn't find any subtitles", Rejection::Reason::NoSubtitles},
        {"empty.SBV", "", "Couldn't find any subtitles", Rejection::Reason::NoSubtitles},
        {"nocues.srt", "1\nno times here\n", "Couldn't find any subtitles", Rejection::Reason::NoSubtitles},
        // The extension "itt" alone picks the timed-text reader, which reads the file itself.
        {"timed.itt", itt, nullptr},
        {"timed.ITT", itt, nullptr},
        {"srt-as.itt", kSrt, "Couldn't find any subtitles", Rejection::Reason::NoSubtitles},
        {"timed.srt", itt, "Unknown subtitle file format"},
    };
    // A failed ASSERT returns from the whole test function, so the rows after it don't run. The
    // trace names the row that failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const SubtitleImportResult result = run({path});
        const QList<Error> rejected = result.rejectionErrors();
        if (c.rejection) {
            // Must stay an ASSERT, since the lines below index the first rejection.
            ASSERT_EQ(rejected.size(), 1);
            EXPECT_TRUE(result.files.isEmpty());
            EXPECT_EQ(result.rejections[0].reason, c.reason);
            EXPECT_EQ(result.rejections[0].filePath, path);
            EXPECT_EQ(rejected[0].localizedDescription(), QString::fromLatin1(c.rejection));
            // The suggestion has to name the file, so that a user importing several can tell which
            // one was refused.
            EXPECT_TRUE(rejected[0].localizedRecoverySuggestion().contains(QString::fromLatin1(c.name)));
            EXPECT_EQ(rejected[0].filePath(), path);
            EXPECT_EQ(rejected[0].domain, Error::appDomain());
            EXPECT_EQ(rejected[0].code, 100);
        } else {
            EXPECT_TRUE(rejected.isEmpty())
                << (rejected.isEmpty() ? "" : rejected[0].localizedDescription().toStdString());
            ASSERT_EQ(result.files.size(), 1);
            EXPECT_FALSE(result.files[0].subtitles.isEmpty());
        }
    }
}

TEST_F(ImportTest, RecordsRejectionsAndTexts)
{
    // The "fr" part of the name is what gives this file its language below; c.srt has no such part
    // and falls back to "en".
    const QString good1 = write("a.fr.srt", kSrt);
    const QString bad = write("b.srt", "garbage\n");
    const QString good2 = write("c.srt", kSrt);
    const QString scc = write("d.scc", "Scenarist_SCC V1.0\n");
    // Never written, so the path points at nothing.
    const QString missing = dir.filePath("missing.srt");

    // Five paths give two files and one rejection: the scc file and the missing one leave no trace
    // in the result, while b.srt is reported because its text matches no format.
    const SubtitleImportResult result = run({good1, bad, good2, scc, missing});
    // The files in the order given.
    ASSERT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.files[0].filePath, good1);
    EXPECT_EQ(result.files[1].filePath, good2);
    const QList<Error> rejected = result.rejectionErrors();
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected[0].localizedRecoverySuggestion(), "Can't figure out the subtitle file format for b.srt");
    for (const ImportedFile &file : result.files) {
        EXPECT_TRUE(file.manuallyAdded);
        EXPECT_EQ(file.encodingUsed, 4); // plain ASCII counts as UTF-8
        EXPECT_EQ(file.formatName, "SRT");
        EXPECT_EQ(file.kind, SubtitleKind::TextCues);
        ASSERT_EQ(file.subtitles.size(), 2);
        // The line break inside a cue is kept as a plain newline.
        EXPECT_EQ(file.subtitles[1]->line, "Second\nline");
        EXPECT_EQ(file.languageTwoCharCode, file.filePath == good1 ? "fr" : "en");
    }

    // Only unreadable and "scc" files: nothing at all.
    EXPECT_TRUE(run({scc, missing}).isEmpty());

    // A custom encoding that can't decode the bytes.
    const QString latin = write("Caf\xC3\xA9.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n");
    // Encoding 4 is UTF-8, as the check above shows. In UTF-8 the byte E9 opens a three-byte
    // sequence, but a newline follows it here, so decoding has to fail. The file name itself is
    // valid UTF-8 and appears intact in the message.
    const SubtitleImportResult customResult = run({latin}, 4);
    const QList<Error> custom = customResult.rejectionErrors();
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(customResult.rejections[0].reason, Rejection::Reason::CouldNotRead);
    EXPECT_EQ(custom[0].localizedDescription(), "Couldn't read file");
    EXPECT_EQ(custom[0].localizedRecoverySuggestion(), QStringLiteral("Café.srt doesn't seem to be a text file."));
    // ... is read by the detector without one, and with the right one reports it.
    ASSERT_EQ(run({latin}).files.size(), 1);
    // Under encoding 12 the same byte E9 is a whole character, é.
    const QList<ImportedFile> western = run({latin}, 12).files;
    ASSERT_EQ(western.size(), 1);
    EXPECT_EQ(western[0].encodingUsed, 12);
    EXPECT_EQ(western[0].subtitles[0]->line, QStringLiteral("Café"));
    // A custom encoding the table doesn't know, and a missing file with a custom encoding.
    EXPECT_EQ(run({good2}, 123456).rejections.size(), 1);
    // The missing file is a rejection here although it was passed over silently above: with a
    // custom encoding a failed read is reported.
    EXPECT_EQ(run({missing}, 4).rejections.size(), 1);
}

// Picture files: a .sup, a VobSub pair (read once, through its index, whichever of the two
// is given), a VobSub picture file without its index, and a text .sub beside them.
TEST_F(ImportTest, BitmapFilesAreReadAsPictures)
{
    // The skip leaves the test at once, so without ffmpeg the .sup and text rows don't run either.
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Returns the path of the index file, or an empty string on failure. The matching picture file
    // is fetched below from the scratch directory as import-pair.sub, so the name given here and
    // the names there must stay the same.
    const QString idx = PgsWriter::writeVobSub(QStringLiteral("import-pair"));
    ASSERT_FALSE(idx.isEmpty());
    // The index and the picture file get the same base name, which lets the import find one from
    // the other. Lone.sub holds the same bytes as Pair.sub but has no index beside it.
    ASSERT_TRUE(QFile::copy(idx, dir.filePath(QStringLiteral("Pair.idx"))));
    ASSERT_TRUE(QFile::copy(TestMedia::scratchPath(QStringLiteral("import-pair.sub")),
                            dir.filePath(QStringLiteral("Pair.sub"))));
    ASSERT_TRUE(QFile::copy(TestMedia::scratchPath(QStringLiteral("import-pair.sub")),
                            dir.filePath(QStringLiteral("Lone.sub"))));
    const QString sup = write(QStringLiteral("Film.de.sup"),
                              PgsWriter::supStream(PgsWriter::standardCanvas(), PgsWriter::standardPictures()));
    const QString text = write(QStringLiteral("Text.sub"), "{25}{50}Hello|there\n");

    // A null kind has two meanings, told apart by the rejection: with a rejection nothing is read,
    // without one the file is text.
    const struct {
        QStringList files;
        const char *kind; // of the one file read; null: text
        const char *language;
        const char *rejection; // null: none
    } cases[] = {
        {{sup}, "PGS", "de", nullptr},
        {{dir.filePath(QStringLiteral("Pair.idx")), dir.filePath(QStringLiteral("Pair.sub"))}, "VobSub", "en", nullptr},
        {{dir.filePath(QStringLiteral("Pair.sub"))}, "VobSub", "en", nullptr},
        {{dir.filePath(QStringLiteral("Lone.sub"))}, nullptr, nullptr, "its index file"},
        {{text}, nullptr, "en", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        const SubtitleImportResult result = run(c.files);
        // Handled first because a rejected row has no kind or language to compare.
        if (c.rejection) {
            EXPECT_TRUE(result.files.isEmpty());
            ASSERT_EQ(result.rejections.size(), 1);
            const QString why = result.rejections.first().error.localizedRecoverySuggestion();
            EXPECT_TRUE(why.contains(QLatin1String(c.rejection))) << why.toStdString();
            continue;
        }
        EXPECT_TRUE(result.rejections.isEmpty());
        // For the row that lists both Pair.idx and Pair.sub this is the check that the pair isn't
        // imported twice.
        ASSERT_EQ(result.files.size(), 1);
        const ImportedFile &file = result.files.first();
        // "de" comes from the name Film.de.sup; the other names hold no language and give "en".
        EXPECT_EQ(file.languageTwoCharCode, QLatin1String(c.language));
        if (!c.kind) {
            EXPECT_EQ(file.kind, SubtitleKind::TextCues);
            EXPECT_EQ(file.bitmapSubtitles, nullptr);
            EXPECT_FALSE(file.subtitles.isEmpty());
            continue;
        }
        EXPECT_EQ(file.kind, SubtitleKind::BitmapPictures);
        // An ASSERT, because the next line follows the pointer.
        ASSERT_NE(file.bitmapSubtitles, nullptr);
        EXPECT_EQ(file.bitmapSubtitles->pictures.size(), 3);
        EXPECT_EQ(file.kindName, QLatin1String(c.kind));
        EXPECT_FALSE(file.trackInit().forced); // one picture of three is
        // The track is built from the file's own settings and has to carry over both the kind and
        // its displayed name.
        const FFSubtitleTrackPtr track = file.makeTrack(file.trackInit());
        EXPECT_EQ(track->kind(), SubtitleKind::BitmapPictures);
        EXPECT_EQ(track->kindName(), QLatin1String(c.kind));
    }
}

TEST_F(ImportTest, TidyTrimsOverlapsAndKeepsZeroLengthCues)
{
    const QString path = write("overlap.srt",
                               "1\n00:00:01,000 --> 00:00:05,000\nA\n\n"
                               "2\n00:00:04,000 --> 00:00:06,000\nB\n\n"
                               "3\n00:00:05,000 --> 00:00:05,000\nC\n\n"
                               "4\n00:00:08,000 --> 00:00:09,000\nD\n");
    const QList<ImportedFile> files = run({path}).files;
    ASSERT_EQ(files.size(), 1);
    const QList<FFSubtitleItemPtr> cues = files[0].subtitles;
    ASSERT_EQ(cues.size(), 4);
    // A runs from 1 to 5 and is cut to 4, where B starts. B is cut from 6 to 5, where C starts. C
    // has no length and stays at 5 instead of being dropped, and D touches nothing. Whole seconds
    // are exact in a double, so plain equality works.
    const double ends[] = {4.0, 5.0, 5.0, 9.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cues[i]->end_time, ends[i]) << i;
}

// Cues that start together keep every text: one cue holds them while they show together.
TEST_F(ImportTest, TidyMendsSharedStarts)
{
    // A cue as it goes into tidying, in the order a reader would deliver it.
    struct In {
        const char *text;
        double begin, end;
    };
    // A cue as it should come out; there can be more or fewer of these than went in.
    struct Out {
        const char *text;
        double begin, end;
    };
    // Take "the rest overlaps the next cue": A and B share the start 1, so one cue holds both
    // texts until A ends at 2. B alone then goes on from 2 and would last until 5, but C starts at
    // 3, so B ends there. Joined texts keep the order of the input and not that of the end times,
    // as "Sign\nDialogue" shows.
    const struct {
        const char *what;
        QList<In> in;
        QList<Out> out;
    } rows[] = {
        {"same start, same end", {{"Dialogue", 1, 3}, {"Sign", 1, 3}}, {{"Dialogue\nSign", 1, 3}}},
        {"same start, the first ends first",
         {{"Dialogue", 1, 3}, {"Sign", 1, 5}, {"Next", 6, 7}},
         {{"Dialogue\nSign", 1, 3}, {"Sign", 3, 5}, {"Next", 6, 7}}},
        {"same start, the second ends first",
         {{"Sign", 1, 5}, {"Dialogue", 1, 3}},
         {{"Sign\nDialogue", 1, 3}, {"Sign", 3, 5}}},
        {"three at once", {{"A", 1, 2}, {"B", 1, 2}, {"C", 1, 4}}, {{"A\nB\nC", 1, 2}, {"C", 2, 4}}},
        {"the rest overlaps the next cue",
         {{"A", 1, 2}, {"B", 1, 5}, {"C", 3, 4}},
         {{"A\nB", 1, 2}, {"B", 2, 3}, {"C", 3, 4}}},
        {"a first cue without length stays", {{"A", 1, 1}, {"B", 1, 3}}, {{"A", 1, 1}, {"B", 1, 3}}},
        {"overlaps without a shared start are cut", {{"A", 1, 4}, {"B", 2, 3}}, {{"A", 1, 2}, {"B", 2, 3}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, because tidy() changes the list in place.
        QList<FFSubtitleItemPtr> cues;
        for (const In &c : row.in)
            cues.append(FFSubtitleItem::initWithLine(QString::fromUtf8(c.text), c.begin, c.end));
        SubtitleImportOperation::tidy(cues);
        // Joining removes cues and splitting adds them, so the count is settled before the loop
        // indexes the expected rows.
        ASSERT_EQ(cues.size(), row.out.size());
        for (qsizetype i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i]->line, QString::fromUtf8(row.out[i].text)) << i;
            EXPECT_EQ(cues[i]->begin_time, row.out[i].begin) << i;
            EXPECT_EQ(cues[i]->end_time, row.out[i].end) << i;
        }
    }
}

// The file of the report: a dialogue line and a sign starting together. Neither is lost, and
// the dialogue keeps its italics for the text layer.
TEST_F(ImportTest, AssFileWithSharedStartKeepsBothLinesAndItsScript)
{
    // Both Dialogue lines run from 1 to 4 seconds, so the import has to join them into a single
    // cue.
    const QString path
        = write("shared-start.ass",
                "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\n\n"
                "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
                "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                "Style: Default,DejaVu "
                "Sans,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,20,20,20,1\n\n"
                "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,A {\\i1}slanted{\\i0} word\n"
                "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\an8\\b1\\c&H00FFFF&}SIGN\n");
    const QList<ImportedFile> files = run({path}).files;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].kind, SubtitleKind::StyledScript);
    const QList<FFSubtitleItemPtr> cues = files[0].subtitles;
    ASSERT_EQ(cues.size(), 1);
    // Each tag in braces is replaced by a space. Around "slanted" these add to the spaces already
    // there and give two on either side, while the one left in front of SIGN is gone.
    EXPECT_EQ(cues[0]->line, QStringLiteral("A  slanted  word\nSIGN"));
    // The styled text is joined in the same order as the plain one but keeps its tags.
    EXPECT_EQ(cues[0]->styledLine, QStringLiteral("A {\\i1}slanted{\\i0} word\n{\\an8\\b1\\c&H00FFFF&}SIGN"));
    EXPECT_EQ(cues[0]->end_time, 4.0);
    const StyledScriptPtr script = files[0].styledScript;
    ASSERT_NE(script, nullptr);
    // Joining the cues must not alter the stored script: the sign still has its own Dialogue line
    // there.
    EXPECT_TRUE(script->scriptText.contains("Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\an8"));

    // Other formats have no script.
    const QList<ImportedFile> srt = run({write("plain.srt", kSrt)}).files;
    ASSERT_EQ(srt.size(), 1);
    EXPECT_EQ(srt[0].kind, SubtitleKind::TextCues);
    EXPECT_EQ(srt[0].styledScript, nullptr);
}

TEST(ImportLanguage, FromFileName)
{
    // An empty language and "en" are different answers. "Film.xx" has a part that looks like a
    // code but names no language, which gives an empty string, while "Film" has no such part and
    // falls back to "en". Dots in a directory name, as in "/x.y/Movie", must not count.
    const struct {
        const char *path;
        const char *language;
    } cases[] = {
        {"/x/Movie.en.srt", "en"},
        {"en.srt", "en"},
        {"/x/Movie.eng.srt", "en"},
        {"/x/Movie.FRE.srt", "fr"},
        {"/x/Film.fr.srt", "fr"},
        {"/x/Film.de.SRT", "de"},
        {"/x/Film.720.srt", ""}, // a code, but no language
        {"/x/Film.xx.srt", ""},
        {"/x/Film.srt", "en"},
        {"/x/movie.srt", "en"},
        {"/x/Movie.Swedish.srt", "sv"},
        {"/x/Movie (German).srt", "de"},
        {"/x/movie.greek.subs.srt", "el"},
        {"/x.y/Movie", "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubtitleImportOperation::getLanguageFromFilename(QString::fromUtf8(c.path)),
                  QString::fromLatin1(c.language))
            << c.path;

    // Names in the user's language count too.
    const QLocale saved;
    // The default locale belongs to the whole process, so it has to be put back before the test
    // ends. The check in between is an EXPECT, which doesn't return early and so can't skip the
    // restoring. "allemand" is French for German.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(SubtitleImportOperation::getLanguageFromFilename("/x/Film.allemand.srt"), "de");
    QLocale::setDefault(saved);
}

// A stand-in document: its operations hand back to it, and it cancels them as a document does.
class FakeDocument : public QObject {
public:
    // Filled by the hand-back while the main thread processes events, one entry for each operation
    // that was allowed to deliver.
    QList<SubtitleImportResult> received;
    // One flag for all operations this document creates, so a single store reaches each of them.
    // It is atomic because the main thread sets it while a pool thread may be running an
    // operation.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    // The caller takes over the returned operation: either it goes to a pool, which deletes it
    // after the run, or the caller deletes it.
    SubtitleImportOperation *operation(const QStringList &files)
    {
        auto *op = new SubtitleImportOperation(this, files, false);
        op->setCancelFlag(cancelled);
        // The function captures the document, so it must not be called once the document is gone.
        // Naming the document as the owner above is what ties the two lifetimes together.
        op->setHandBack([this](const SubtitleImportResult &result) { received.append(result); });
        return op;
    }
};

TEST_F(ImportTest, HandBackOnTheMainThread)
{
    const QString good = write("a.srt", kSrt);
    const QString bad = write("b.srt", "x");
    // A pool of its own, so that waitForDone() waits for the operations of this test and no
    // others.
    QThreadPool pool;

    FakeDocument doc;
    pool.start(doc.operation({good, bad}));
    pool.waitForDone();
    EXPECT_TRUE(doc.received.isEmpty()); // queued, not sent from the worker
    // The worker has finished by now, yet its result is still an event in the queue; this call
    // delivers it.
    QCoreApplication::processEvents();
    ASSERT_EQ(doc.received.size(), 1);
    ASSERT_EQ(doc.received[0].files.size(), 1);
    EXPECT_EQ(doc.received[0].rejections.size(), 1);
    // FakeDocument passes false where run() passes true.
    EXPECT_FALSE(doc.received[0].files[0].manuallyAdded);

    // Only rejections: still handed back.
    pool.start(doc.operation({bad}));
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(doc.received.size(), 2);
    EXPECT_TRUE(doc.received[1].files.isEmpty());
    EXPECT_EQ(doc.received[1].rejections.size(), 1);

    // The document went away before the hand-back arrived, or before the run.
    auto *gone = new FakeDocument;
    pool.start(gone->operation({good}));
    pool.waitForDone();
    // Deleted after the run but before events are processed, so the queued hand-back finds its
    // receiver gone.
    delete gone;
    QCoreApplication::processEvents(); // must not touch the deleted document
    bool called = false;
    // Here the owner disappears before the operation has even started.
    auto *early = new FakeDocument;
    auto *orphan = new SubtitleImportOperation(early, {good}, false);
    // Records a call in a local variable. The function FakeDocument installs writes into the
    // document itself, so it couldn't report a wrong call without touching freed memory.
    orphan->setHandBack([&](const SubtitleImportResult &) { called = true; });
    delete early;
    pool.start(orphan);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);

    // A hand-back function instead of a document.
    SubtitleImportResult viaFunction;
    auto *op = new SubtitleImportOperation(nullptr, {good}, true);
    // Captures viaFunction by reference, so the variable has to live until the events below are
    // processed.
    op->setHandBack([&](const SubtitleImportResult &result) { viaFunction = result; });
    pool.start(op);
    pool.waitForDone();
    // Even without an owner the function is not expected to have run before this point.
    QCoreApplication::processEvents();
    EXPECT_EQ(viaFunction.files.size(), 1);
}

// The owner's flag stops an operation: no further file is read and nothing is handed back,
// whatever it had read.
TEST_F(ImportTest, CancelledOperationsReadNoFurtherFileAndHandNothingBack)
{
    const QString good = write("a.srt", kSrt);
    FakeDocument doc;

    // Cancelled before it runs: not one file read.
    doc.cancelled->store(true);
    SubtitleImportOperation *before = doc.operation({good, good});
    // This operation never goes to a pool: run() is called directly, its result is read
    // afterwards, and the test deletes it itself.
    before->setAutoDelete(false);
    before->run();
    EXPECT_TRUE(before->result().isEmpty());
    delete before;

    // Cancelled while it runs, or after it ended but before its hand-back arrived: whichever
    // it was, nothing arrives.
    doc.cancelled->store(false);
    QThreadPool pool;
    // Fifty paths stretch the run so that the store below can land in the middle of it. The test
    // doesn't depend on the timing: an operation that finishes first still has its hand-back
    // waiting in the queue, and that must be dropped too.
    pool.start(doc.operation(QStringList(50, good)));
    doc.cancelled->store(true);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc.received.isEmpty());
}

TEST_F(ImportTest, RealWorldFiles)
{
    // replace() changes the array it is called on, so each variant starts from a copy of kSrt.
    const QByteArray crlf = QByteArray(kSrt).replace("\n", "\r\n");
    const QByteArray cr = QByteArray(kSrt).replace("\n", "\r");
    const QByteArray trailing = "1   \n00:00:01,000 --> 00:00:02,500   \nFirst line\n\n2 \n00:00:03,000 --> "
                                "00:00:04,000\nSecond\nline\n\n\n  \n";
    const QByteArray crcrlf = QByteArray(kSrt).replace("\n", "\r\r\n");
    // After "First line" come CR CR LF, which count as one line end, and then a lone CR, which
    // makes the blank line between the cues.
    const QByteArray mixed
        = "1\r\n00:00:01,000 --> 00:00:02,500\nFirst line\r\r\n\r2\r00:00:03,000 --> 00:00:04,000\r\nSecond\nline\r\n";
    // Gaps in the numbering, the first number missing, tabs after the times.
    const QByteArray numbering
        = "00:00:01,000 --> 00:00:02,500\t\nFirst line\n\n7\n00:00:03,000 --> 00:00:04,000 \t\nSecond\nline\n";
    // A period before the milliseconds, hours of one digit.
    const QByteArray looseTimes
        = "1\n00:00:01.000 --> 00:00:02,500\nFirst line\n\n2\n0:00:03,000 --> 0:00:04.000\nSecond\nline\n";
    const QString text = QString::fromUtf8(kSrt);
    // Both start with the byte order mark U+FEFF, written in their own byte order.
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    for (const QChar c : text) {
        // Little-endian puts the low byte first: the digit 1, U+0031, becomes 31 00 here and 00 31
        // in the big-endian copy.
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // One bad unit (in the second cue's number line): an unpaired surrogate, a stray byte.
    const qsizetype numberTwo = text.indexOf(QStringLiteral("\n2\n")) + 1;
    QByteArray badUtf16le = utf16le;
    // Skips the two bytes of the mark, then counts two bytes for each unit. The bytes 00 DC make
    // the unit DC00, the second half of a surrogate pair with no first half before it.
    badUtf16le[2 + 2 * numberTwo] = '\x00';
    badUtf16le[2 + 2 * numberTwo + 1] = '\xDC';
    QByteArray badUtf8 = QByteArray("\xEF\xBB\xBF") + kSrt;
    // Skips the three bytes of the mark. kSrt is plain ASCII, so a character position in the text
    // is also its byte position. FF never occurs in valid UTF-8.
    badUtf8[3 + numberTwo] = '\xFF';
    // The damaged rows lose only the number of the second cue, which must not cost the cue itself.
    // In nul-inside.srt the length 3 is needed, since a literal without it would end at the NUL.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"crlf.srt", crlf},
        {"cr.srt", cr},
        {"bom.srt", QByteArray("\xEF\xBB\xBF") + kSrt},
        {"bom-crlf.srt", QByteArray("\xEF\xBB\xBF") + crlf},
        {"trailing.srt", trailing},
        {"no-final-newline.srt", kSrt.chopped(1)},
        {"utf16le.srt", utf16le},
        {"utf16be.srt", utf16be},
        {"crcrlf.srt", crcrlf},
        {"mixed-endings.srt", mixed},
        {"numbering.srt", numbering},
        {"loose-times.srt", looseTimes},
        {"utf16le-bad-unit.srt", badUtf16le},
        {"utf16le-bad-unit-no-mark.srt", badUtf16le.mid(2)},
        {"utf8-bom-bad-byte.srt", badUtf8},
        {"nul-padded.srt", kSrt + QByteArray(64, '\0')},
        {"nul-inside.srt", QByteArray(kSrt).replace("\n\n", QByteArray("\n\0\n", 3))},
    };
    // However the bytes are laid out, every row has to give the same two cues as kSrt.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ImportedFile> files = run({write(QString::fromLatin1(c.name), c.bytes)}).files;
        ASSERT_EQ(files.size(), 1);
        const QList<FFSubtitleItemPtr> cues = files[0].subtitles;
        ASSERT_EQ(cues.size(), 2);
        EXPECT_EQ(cues[0]->line, "First line");
        EXPECT_EQ(cues[1]->line, "Second\nline");
        EXPECT_EQ(cues[1]->end_time, 4.0);
    }
}

// A file whose timing lines mix the forms tools write (no fraction, one, two or three digits,
// comma or period, coordinates or cue settings after the end) reads as all its cues; a timing
// line in no form is passed over, counted, and the rest still read.
TEST_F(ImportTest, TimingFormsMixedInOneFile)
{
    const QList<ImportedFile> files = run({TestMedia::fixturePath(QStringLiteral("subtitles/timing-forms.srt"))}).files;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].unreadTimingLines, 0);
    // A reference into the list above, which stays alive until the test ends.
    const QList<FFSubtitleItemPtr> &cues = files[0].subtitles;
    ASSERT_EQ(cues.size(), 6);
    const struct {
        float start;
        float end;
        const char *text;
    } expected[] = {
        {99.0f, 101.004f, "No fraction at the start"}, {124.008f, 127.012f, "Display coordinates after the end"},
        {132.016f, 135.02f, "Periods and two digits"}, {148.032f, 151.036f, "Two digits at the end of the line"},
        {160.005f, 162.75f, "One digit, then three"},  {170.0f, 173.0f, "Cue settings after the end"},
    };
    // Times such as 101.004 have no exact binary form, so they are compared as floats with a small
    // tolerance.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cues[i]->line, QLatin1String(expected[i].text));
        EXPECT_FLOAT_EQ(float(cues[i]->begin_time), expected[i].start);
        EXPECT_FLOAT_EQ(float(cues[i]->end_time), expected[i].end);
    }

    // The second cue has four digits after the comma, a form that isn't accepted.
    const QString oneUnread = write("one-unread.srt",
                                    "1\n00:00:01,000 --> 00:00:02,000\nA\n\n"
                                    "2\n00:00:03,0000 --> 00:00:04,000\nB\n\n"
                                    "3\n00:00:05,000 --> 00:00:06,000\nC\n");
    const QList<ImportedFile> read = run({oneUnread}).files;
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].subtitles.size(), 2);
    // The count is how a caller learns that a cue was dropped although the import succeeded.
    EXPECT_EQ(read[0].unreadTimingLines, 1);
}

TEST_F(ImportTest, LargeFiles)
{
    // About 5 MB of SRT with non-ASCII text, every cue read.
    QByteArray big;
    int n = 0;
    // Each cue takes fewer than 80 bytes, which makes more than 65,000 of them. Their times reach
    // roughly 37 hours, so the hours still fit two digits and the milliseconds stay far below the
    // limit of an int.
    while (big.size() < 5 * 1024 * 1024) {
        ++n;
        // Cues start two seconds apart and last half a second, so tidying has nothing to join or
        // cut and the count stays at n. For n = 31 this is 62000 ms, written as 00:01:02,000 to
        // 00:01:02,500.
        const int ms = n * 2000;
        big += QStringLiteral("%1\n%2 --> %3\nCue %1: Ça déjà vu, naïve façade\n\n")
                   .arg(n)
                   .arg(QStringLiteral("%1:%2:%3,000")
                            .arg(ms / 3600000, 2, 10, QChar('0'))
                            .arg(ms / 60000 % 60, 2, 10, QChar('0'))
                            .arg(ms / 1000 % 60, 2, 10, QChar('0')))
                   .arg(QStringLiteral("%1:%2:%3,500")
                            .arg(ms / 3600000, 2, 10, QChar('0'))
                            .arg(ms / 60000 % 60, 2, 10, QChar('0'))
                            .arg(ms / 1000 % 60, 2, 10, QChar('0')))
                   .toUtf8();
    }
    const QList<ImportedFile> files = run({write("big.srt", big)}).files;
    ASSERT_EQ(files.size(), 1);
    const QList<FFSubtitleItemPtr> cues = files[0].subtitles;
    // A cue lost or split anywhere in the file shows up here.
    ASSERT_EQ(cues.size(), n);
    EXPECT_EQ(cues.last()->line, QStringLiteral("Cue %1: Ça déjà vu, naïve façade").arg(n));

    // Beyond the size limit: refused without reading it into memory.
    const QString huge = dir.filePath("huge.srt");
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(SubtitleImportOperation::MaximumFileSize + 1)); // sparse
    // Closed before the import opens the same path. The file is one byte over the limit, the
    // smallest size that must be refused.
    f.close();
    const QList<Error> rejected = run({huge}).rejectionErrors();
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected[0].localizedDescription(), "Couldn't read file");

    // Not a regular file: skipped quietly.
    EXPECT_TRUE(run({dir.path()}).isEmpty());
}

} // namespace
