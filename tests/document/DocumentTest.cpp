// The document model without a window: subtitle files found and added, the hand-back, and the
// export snapshot.
#include "document/Document.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleImportOperation.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Two cues of one second each, so a track read from this text holds exactly two entries in
// subtitlesArray().
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n";

// gtest builds a new fixture object for each test, so every test has its own folder and its own
// copy of the movie; files written by one are not found by the folder search of another.
class DocumentModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp() makes gtest skip the test body, so the tests can rely on the
        // folder and the movie being there.
        ASSERT_TRUE(dir.isValid());
        movie = dir.filePath(QStringLiteral("Film.mp4"));
        // The movie is copied because the folder search looks beside it: in the temporary folder
        // the neighbours are just what the test wrote.
        ASSERT_TRUE(QFile::copy(TestMedia::standardMp4(), movie));
        // The settings are reached through one shared instance, so a preferred language stored
        // earlier could otherwise decide which track becomes current.
        Settings::instance().remove(SettingsKeys::preferredSubtitleLanguageCode);
    }

    // Writing under a name already used replaces the content, which is how the tests below change
    // a subtitle file on disk. The result is used as the file's path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return TestMedia::writeFile(dir.filePath(name), bytes);
    }

    // Reads whatever `movie` names at the time of the call, so a test may point it elsewhere
    // first. A failed read is recorded with EXPECT, since ASSERT needs a function returning void,
    // and the document is returned even then.
    std::unique_ptr<Document> open()
    {
        auto document = std::make_unique<Document>();
        Error error;
        EXPECT_TRUE(document->readFromURL(movie, &error)) << error.localizedDescription().toStdString();
        return document;
    }

    // Runs the queued imports to their hand-back.
    static bool waitForHandBack(QSignalSpy &spy, int count = 1)
    {
        // The count is the total since the spy was made, not the number of new signals: a test
        // waiting for its third import passes 3. Events are processed meanwhile, for at most ten
        // seconds.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000);
    }

    QTemporaryDir dir;
    QString movie;
};

// Four of the six names match. The comparison ignores case in name and suffix, and what follows
// "Film" is free, so "Films.srt" counts; "Other.srt" fails on its name and "Film.txt" on its
// suffix.
TEST_F(DocumentModelTest, FolderSearchImportsTheMatchingFilesInOneOperation)
{
    for (const char *name : {"Film.srt", "film.EN.SRT", "Film - extended.srt", "Films.srt", "Other.srt", "Film.txt"})
        write(QString::fromLatin1(name), kSrt);
    auto document = open();
    // The spy has to exist before the search starts, or the notice could be missed.
    QSignalSpy added(document.get(), &Document::subtitleTracksAdded);
    document->checkFolderForSubtitleFiles();
    ASSERT_TRUE(waitForHandBack(added));
    // One notice carries the number of tracks; four files do not give four notices.
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).toInt(), 4);
    EXPECT_FALSE(added.first().at(1).toBool()) << "found beside the movie, not added by hand";
    QStringList names;
    for (const FFSubtitleTrackPtr &track : document->asset()->subtitleTracks())
        names << QFileInfo(track->filePath()).fileName();
    // Sorted because the order of the tracks is not part of the check. The sort is case-sensitive
    // by character code: space comes before the dot, the dot before "s", and "F" before "f", which
    // gives the order expected below.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Film - extended.srt", "Film.srt", "Films.srt", "film.EN.SRT"}));
    EXPECT_NE(document->asset()->currentSubtitleTrack(), nullptr);
}

TEST_F(DocumentModelTest, OneFileBecomesCurrentAndReaddingReplacesItsTrack)
{
    const QString a = write(QStringLiteral("a.srt"), kSrt);
    const QString b = write(QStringLiteral("b.srt"), kSrt);
    auto document = open();
    QSignalSpy added(document.get(), &Document::subtitleTracksAdded);

    // Both files go in as one import, so a single hand-back brings two tracks.
    document->importSubtitleFiles({a, b});
    ASSERT_TRUE(waitForHandBack(added, 1));
    EXPECT_EQ(document->asset()->subtitleTracks().size(), 2);
    EXPECT_TRUE(added.last().at(1).toBool()) << "added by hand";

    // The second import names a file that is already a track. The list must stay at two entries,
    // not grow to three, and the file's track must end up last and current.
    document->importSubtitleFiles({b});
    ASSERT_TRUE(waitForHandBack(added, 2));
    const auto &tracks = document->asset()->subtitleTracks();
    ASSERT_EQ(tracks.size(), 2) << "a file already a track replaces it";
    EXPECT_EQ(tracks.last()->filePath(), b);
    EXPECT_EQ(document->asset()->currentSubtitleTrack(), tracks.last());
    EXPECT_EQ(tracks.last()->subtitlesArray().size(), 2);
}

TEST_F(DocumentModelTest, AFileChangedOnDiskIsDecodedAgainUnlessTheUserChoseItsEncoding)
{
    // Wraps one line of text in a single cue with ASCII around it, so the encoding of that line is
    // what differs between the versions of the file.
    auto srt = [](const QByteArray &line) { return "1\n00:00:01,000 --> 00:00:02,000\n" + line + "\n"; };
    // The literal is split after some escapes because a hex escape takes in every hex digit that
    // follows: in "d\xe9" "cid" the "c" would otherwise become part of the number.
    const QByteArray frenchLatin1
        = "Le caf\xe9 est tr\xe8s chaud, d\xe9j\xe0 pr\xeat pour l'\xe9t\xe9 et l'h\xf4tel. "
          "Les enfants ont d\xe9"
          "cid\xe9 de partir \xe0 la for\xeat apr\xe8s le d\xe9jeuner, "
          "o\xf9 ils ont trouv\xe9 une biche tr\xe8s \xe2g\xe9"
          "e pr\xe8s de la rivi\xe8re. "
          "Fran\xe7ois a pr\xe9par\xe9 le th\xe9 et les cr\xeapes pour le go\xfbter de No\xebl.";
    const QString path = write(QStringLiteral("Film.srt"), srt(frenchLatin1));
    auto document = open();
    QSignalSpy added(document.get(), &Document::subtitleTracksAdded);
    document->checkFolderForSubtitleFiles();
    ASSERT_TRUE(waitForHandBack(added, 1));
    // Fetches the current track on each call, because a re-read puts a new version in its place
    // and a track kept from before would still show the old text. It needs a current track with at
    // least one cue.
    auto firstLine = [&] { return document->asset()->currentSubtitleTrack()->subtitlesArray().first()->line; };
    ASSERT_EQ(firstLine(), QString::fromLatin1(frenchLatin1));
    ASSERT_EQ(document->asset()->currentSubtitleTrack()->encoding(), 5) << "detected with confidence";

    // Converted to UTF-8 in an editor: read as what it now is.
    const QString french = QString::fromLatin1(frenchLatin1);
    // The text is the same and just its bytes change. Had the earlier Latin-1 reading been kept,
    // the two UTF-8 bytes of "é" would show as "Ã©" and the comparison below would fail.
    write(QStringLiteral("Film.srt"), srt(french.toUtf8()));
    // The change is reported by a direct call, and the re-read ends in the same signal as an
    // import, which brings the total to 2.
    document->subtitleFileChanged(path);
    ASSERT_TRUE(waitForHandBack(added, 2));
    EXPECT_EQ(firstLine(), french) << document->asset()->currentSubtitleTrack()->encoding();

    // An encoding the user chose stays chosen.
    const QByteArray czech1250 = "P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xfap\xecl \xef\xe1"
                                 "belsk\xe9 \xf3"
                                 "dy.";
    // Written before the encoding is set, because setting it reads the file again by itself; no
    // change is reported here.
    write(QStringLiteral("Film.srt"), srt(czech1250));
    document->setCurrentSubtitleTrackEncoding(15); // Windows-1250
    ASSERT_TRUE(waitForHandBack(added, 3));
    const QString czech = QStringLiteral("P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 "
                                         "\u00fap\u011bl \u010f\u00e1belsk\u00e9 \u00f3dy.");
    ASSERT_EQ(firstLine(), czech);
    // The added byte tells the encodings apart: 0xE8 is "č" in Windows-1250 but "è" in Latin-1.
    // The last character therefore shows whether the choice outlived the re-read.
    write(QStringLiteral("Film.srt"), srt(czech1250 + " \xe8"));
    document->subtitleFileChanged(path);
    ASSERT_TRUE(waitForHandBack(added, 4));
    EXPECT_EQ(firstLine(), czech + QStringLiteral(" \u010d"));
}

TEST_F(DocumentModelTest, RejectionsGiveOneFilesErrorOrTheSummary)
{
    const QString good = write(QStringLiteral("good.srt"), kSrt);
    QStringList bad;
    // The text holds no cue number or time line, so nothing can be read from it as SRT and the
    // import rejects the file.
    for (int i = 0; i < 3; ++i)
        bad << write(QStringLiteral("bad%1.srt").arg(i), "not subtitles");
    auto document = open();
    QSignalSpy failed(document.get(), &Document::subtitleImportFailed);
    QSignalSpy added(document.get(), &Document::subtitleTracksAdded);

    // One rejection in a mixed import is reported as that file's own error, with its path, and
    // does not hold back the good file.
    document->importSubtitleFiles({bad[0], good});
    ASSERT_TRUE(waitForHandBack(added));
    // Checked without another wait, so the failure must have been announced by the time the
    // track's hand-back has been handled.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.last().at(0).value<Error>().filePath(), bad[0]);
    EXPECT_EQ(document->asset()->subtitleTracks().size(), 1) << "the file that read still becomes a track";

    // Three rejections in one import are folded into one summary error. The total goes from 1 to
    // 2; an error per file would have made it 4.
    document->importSubtitleFiles(bad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 2; }, 10000));
    const Error summary = failed.last().at(0).value<Error>();
    EXPECT_EQ(summary.code, 100);
    EXPECT_EQ(summary.localizedDescription(), QStringLiteral("Multiple files failed to import"));
    EXPECT_EQ(summary.localizedRecoverySuggestion(), QStringLiteral("3 subtitle files failed to import."));
}

// Closing cancels the imports: one whose hand-back is still on its way adds no track and reports
// no failure, though the document still exists when it would arrive.
TEST_F(DocumentModelTest, CancelledImportsHandNothingBack)
{
    const QString good = write(QStringLiteral("good.srt"), kSrt);
    const QString bad = write(QStringLiteral("bad.srt"), "not subtitles");
    auto document = open();
    QSignalSpy failed(document.get(), &Document::subtitleImportFailed);
    QSignalSpy added(document.get(), &Document::subtitleTracksAdded);

    // One file that reads and one that does not, so a hand-back that slipped through would show up
    // as a track or as a failure.
    document->importSubtitleFiles({good, bad});
    // Run to its end without delivering events, so the hand-back waits in the queue.
    ASSERT_TRUE(document->operationQueue()->waitForDone(10000));
    // The work is already finished at this point, so cancelling has to void a delivery that is
    // queued, not stop a running operation.
    document->cancelAllOperations();
    QCoreApplication::processEvents(); // where the hand-back would be delivered
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(document->asset()->subtitleTracks().isEmpty());
}

TEST_F(DocumentModelTest, SnapshotCarriesTheDocumentsValues)
{
    auto document = open();
    // The values set here differ from what a new document is expected to hold, so a field left out
    // of the snapshot would show.
    document->setSubtitlesTimeOffset(-1.5);
    document->setUseTitleSafeArea(true);
    document->setTitleSafeAreaVerticalSpacingPercent(0.1);
    document->setForcedSizeValue(QSizeF(640, 480));
    document->metadata()->makeEmptyMovieItem(QStringLiteral("Film"));
    const ExportSnapshot snapshot = document->exportSnapshot(nullptr);
    EXPECT_EQ(snapshot.moviePath, movie);
    // The snapshot shares the document's asset: both pointers name the same object, not a copy of
    // it.
    EXPECT_EQ(snapshot.asset, document->sharedAsset());
    EXPECT_DOUBLE_EQ(snapshot.subtitlesTimeOffset, -1.5);
    EXPECT_TRUE(snapshot.useTitleSafeArea);
    EXPECT_DOUBLE_EQ(snapshot.titleSafeAreaVerticalSpacingPercent, 0.1);
    // Never set above, so this is the value a document starts with; setting the vertical spacing
    // must leave it alone.
    EXPECT_DOUBLE_EQ(snapshot.titleSafeAreaHorizontalSpacingPercent, 0.02);
    EXPECT_EQ(snapshot.forcedSizeValue, QSizeF(640, 480));
    ASSERT_NE(snapshot.currentTMDbInfoItem, nullptr);
    EXPECT_EQ(snapshot.currentTMDbInfoItem->title, QStringLiteral("Film"));
}

// The document is the only writer of the tracks: every operation announces its change once,
// through the notice of the value's owner, and changes nothing it does not name.
TEST_F(DocumentModelTest, EachTrackOperationAnnouncesItsChangeOnce)
{
    // The part before the suffix gives the track its language: "en" here and "fr" below. The rows
    // that set a language or select the preferred one depend on it.
    const QString english = write(QStringLiteral("Film.en.srt"), kSrt);
    const QString french = write(QStringLiteral("Film.fr.srt"), kSrt);
    auto other = open();
    // Imports before returning, without the queue, so the track can be read in the next statement.
    // The result lists the rejected files, and empty means that both the file was found and its
    // text was read.
    ASSERT_TRUE(other->importSubtitleFilesNow({english}, true).isEmpty());
    // Comes from the same file as the English track of each document below, yet belongs to another
    // document. Operations given this track must do nothing, so a matching path must not be enough
    // to identify a track.
    const FFSubtitleTrackPtr foreignTrack = other->asset()->currentSubtitleTrack();

    using Tracks = QList<FFSubtitleTrackPtr>;
    // One operation with the exact number of notices it may cause. In the operations t[0] is the
    // English track, current at the start, and t[1] the French one.
    struct Row {
        const char *what;
        // Some of the lambdas capture locals of this test by reference, so the rows must not
        // outlive it.
        std::function<void(Document &document, const Tracks &tracks)> operation;
        int tracksChanged;
        int currentChanged;
        int styleChanged;
    } rows[] = {
        {"another track current", [](Document &d, const Tracks &t) { d.setCurrentSubtitleTrack(t[1]); }, 0, 1, 0},
        {"the current track again", [](Document &d, const Tracks &t) { d.setCurrentSubtitleTrack(t[0]); }, 0, 0, 0},
        {"no track current", [](Document &d, const Tracks &) { d.setCurrentSubtitleTrack(nullptr); }, 0, 1, 0},
        {"a track of another document", [&](Document &d, const Tracks &) { d.setCurrentSubtitleTrack(foreignTrack); },
         0, 0, 0},
        {"the preferred track",
         [](Document &d, const Tracks &) {
             // The three-letter "fre" has to find the track whose file name says "fr". The row's
             // single notice covers both calls together.
             d.setPreferredSubtitleLanguageCode(QStringLiteral("fre"));
             d.selectPreferredSubtitleTrack();
         },
         0, 1, 0},
        {"a language", [](Document &d, const Tracks &t) { d.setSubtitleTrackLanguage(t[0], QStringLiteral("de")); }, 1,
         0, 0},
        {"the same language",
         [](Document &d, const Tracks &t) { d.setSubtitleTrackLanguage(t[0], QStringLiteral("en")); }, 0, 0, 0},
        {"a writing direction", [](Document &d, const Tracks &t) { d.setSubtitleTrackWritingDirection(t[1], 1); }, 0, 0,
         1},
        {"a size", [](Document &d, const Tracks &) { d.changeFontSize(4); }, 0, 0, 1},
        {"a colour", [](Document &d, const Tracks &) { d.changeFontColor(Qt::yellow); }, 0, 0, 1},
        {"the current track removed", [](Document &d, const Tracks &t) { d.removeSubtitleTrack(t[0]); }, 1, 1, 0},
        {"another track removed", [](Document &d, const Tracks &t) { d.removeSubtitleTrack(t[1]); }, 1, 0, 0},
        {"a track of another document removed",
         [&](Document &d, const Tracks &) { d.removeSubtitleTrack(foreignTrack); }, 0, 0, 0},
        {"the current file read again",
         [&](Document &d, const Tracks &) { d.importSubtitleFilesNow({english}, false); }, 1, 0, 0},
        {"a file added again by hand", [&](Document &d, const Tracks &) { d.importSubtitleFilesNow({english}, true); },
         1, 1, 0},
    };
    // Each row starts from a new document, so the effect of one operation cannot add to the counts
    // of the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto document = open();
        ASSERT_TRUE(document->importSubtitleFilesNow({english, french}, true).isEmpty());
        // A copy, so sorting it leaves the document's own order untouched.
        Tracks tracks = document->asset()->subtitleTracks();
        ASSERT_EQ(tracks.size(), 2);
        // "Film.en.srt" sorts before "Film.fr.srt", which fixes the indexes the rows use whatever
        // order the import gave.
        std::sort(tracks.begin(), tracks.end(), [](const FFSubtitleTrackPtr &a, const FFSubtitleTrackPtr &b) {
            return a->filePath() < b->filePath();
        });
        // Done before the spies are made, so the notices of the set-up are not counted.
        document->setCurrentSubtitleTrack(tracks[0]); // English
        QSignalSpy tracksChanged(document->asset(), &FFAsset::subtitleTracksChanged);
        QSignalSpy currentChanged(document->asset(), &FFAsset::currentSubtitleTrackChanged);
        QSignalSpy styleChanged(document.get(), &Document::subtitleStyleChanged);
        row.operation(*document, tracks);
        EXPECT_EQ(tracksChanged.count(), row.tracksChanged);
        // Reading the current file again replaces its track without a notice here, since it is
        // still the same track; adding it by hand does announce the current track, and both change
        // the list once.
        EXPECT_EQ(currentChanged.count(), row.currentChanged);
        EXPECT_EQ(styleChanged.count(), row.styleChanged);
    }

    // The document's own values: one notice per change, none when nothing changes.
    auto document = open();
    QSignalSpy offset(document.get(), &Document::subtitlesTimeOffsetChanged);
    QSignalSpy titleSafe(document.get(), &Document::titleSafeAreaChanged);
    document->setSubtitlesTimeOffset(1.5);
    document->setSubtitlesTimeOffset(1.5);
    document->setUseTitleSafeArea(true);
    document->setTitleSafeAreaVerticalSpacingPercent(0.1);
    document->setTitleSafeAreaVerticalSpacingPercent(0.1);
    EXPECT_EQ(offset.count(), 1);
    // One notice for switching the area on and one for the new spacing; the repeated spacing adds
    // none.
    EXPECT_EQ(titleSafe.count(), 2);
}

// A track handed out is never changed afterwards: a change makes a new version of the track
// (the same id), and whoever holds the old one (a window, an export job) keeps what it read.
TEST_F(DocumentModelTest, TracksHandedOutStayAsTheyWere)
{
    const QString english = write(QStringLiteral("Film.en.srt"), kSrt);
    auto document = open();
    ASSERT_TRUE(document->importSubtitleFilesNow({english}, true).isEmpty());
    const FFSubtitleTrackPtr before = document->asset()->currentSubtitleTrack();
    ASSERT_TRUE(before);
    // The pointer shows later whether the old track still refers to the same style object.
    const FFSubtitleStyleConstPtr styleBefore = before->subtitleStyle();
    // A copy by value is needed too: a style changed in place would keep its address, so comparing
    // pointers alone would miss it.
    const FFSubtitleStyle styleAsRead = *styleBefore;
    const QList<FFSubtitleItemPtr> cuesBefore = before->subtitlesArray();

    // This already makes a newer version, so `before` is out of date in the next call. The
    // document must find the version it holds by identity and build on that, or the language set
    // here would be lost.
    document->setSubtitleTrackLanguage(before, QStringLiteral("he"));
    document->setSubtitleTrackWritingDirection(before, 1); // named by the old version
    document->changeFontSize(5);
    document->changeFontColor(Qt::red);
    // One cue instead of two and a different text, so the new version can be told from the old by
    // its size and its line.
    write(QStringLiteral("Film.en.srt"), "1\n00:00:05,000 --> 00:00:06,000\nRewritten\n");
    document->importSubtitleFilesNow({english}, false); // read again after a change on disk

    EXPECT_EQ(before->languageCode(), QStringLiteral("en"));
    EXPECT_EQ(before->subtitleStyle(), styleBefore);
    EXPECT_TRUE(*styleBefore == styleAsRead);
    EXPECT_EQ(before->subtitlesArray(), cuesBefore);

    const FFSubtitleTrackPtr after = document->asset()->currentSubtitleTrack();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isSameTrack(*before));
    // An old version still leads to the current one, which lets a holder of the old track name it
    // in later calls.
    EXPECT_EQ(document->heldVersionOf(before), after);
    // The file name still says "en", so reading it again must not replace the language the
    // document was given.
    EXPECT_EQ(after->languageCode(), QStringLiteral("he")) << "kept over the re-read";
    EXPECT_EQ(after->subtitleStyle()->writingDirection, 1);
    EXPECT_EQ(after->subtitleStyle()->fontColor, QColor(Qt::red));
    ASSERT_EQ(after->subtitlesArray().size(), 1);
    EXPECT_EQ(after->subtitlesArray().first()->line, QStringLiteral("Rewritten"));
    // The new version takes the place of the old one in the list; versions do not pile up.
    EXPECT_EQ(document->asset()->subtitleTracks(), QList<FFSubtitleTrackPtr>{after});
}

// The streams inside the movie are read by the asset and added by the document, which makes
// the preferred one current when none is.
TEST_F(DocumentModelTest, EmbeddedStreamsAreAddedByTheDocument)
{
    // Set before open(), which reads this member. This movie carries a subtitle stream, which the
    // later checks count as one track.
    movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    auto document = open();
    QSignalSpy tracksChanged(document->asset(), &FFAsset::subtitleTracksChanged);
    QSignalSpy currentChanged(document->asset(), &FFAsset::currentSubtitleTrackChanged);
    document->loadEmbeddedSubtitles();
    // wait() counts just signals that arrive after it is called, so the streams must be reported
    // through the event loop and not from within loadEmbeddedSubtitles().
    ASSERT_TRUE(tracksChanged.wait(20000));
    ASSERT_EQ(document->asset()->subtitleTracks().size(), 1);
    const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
    EXPECT_TRUE(track->embedded());
    EXPECT_EQ(document->asset()->currentSubtitleTrack(), track) << "the only track is chosen";
    EXPECT_EQ(tracksChanged.count(), 1);
    // There is no second wait, so the current track must be chosen in the same turn that adds the
    // tracks.
    EXPECT_EQ(currentChanged.count(), 1);
}

} // namespace
