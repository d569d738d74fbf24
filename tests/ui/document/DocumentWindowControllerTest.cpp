// Opening movies into documents: refusals, the window and player set-up, one document per
// file, window order, the recent list and closing.
#include "ui/document/DocumentWindowController.h"
#include "app/Defaults.h"
#include "document/Document.h"
#include "export/ExportPreset.h"
#include "export/ExportQueueItem.h"
#include "settings/Settings.h"
#include "support/MovieWindowTest.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/PlaybackMenus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Starts each test from the settings' defaults. The base class supplies the controller, the
// temporary folder, the helpers that make files and movies, and the list of errors that were
// presented.
class DocumentTest : public MovieWindowTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, so the removals below also clear what it may have stored
        // under these keys.
        MovieWindowTest::SetUp();
        // The registered defaults, as a user starts with them.
        Settings &settings = Settings::instance();
        // Tests that need a certain value write it themselves before opening a movie. The recent
        // list is cleared too, because some tests look at its first entry or expect it to be
        // empty.
        for (const SettingKey &key : {SettingsKeys::recentDocuments, SettingsKeys::autoPlayOnOpen,
                                      SettingsKeys::loadEmbeddedSubtitles, SettingsKeys::loadExternalSubtitles,
                                      SettingsKeys::automaticallyFetchMetadata, SettingsKeys::centerNewWindows})
            settings.remove(key);
    }
};

// Every refusal is checked at its three outlets: the returned null, the error handed back to the
// caller, and the error presented to the user.
TEST_F(DocumentTest, RefusedFilesGiveTheirErrorAndNoDocument)
{
    const QString subtitleHint = QStringLiteral("You need to open a video file before you can add subtitles to it.");
    struct Row {
        QString name;
        QByteArray content;
        QString domain;
        int code;
        QString recoverySuggestion; // empty: not checked
    };
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    // The subtitle names vary in case and one has a language before its extension; all three must
    // give the same refusal. The last three rows have content that is no movie and end with the
    // operating system domain and -4.
    const QList<Row> rows{
        {QStringLiteral("Movie.SRT"), srt, Error::mediaDomain(), 199, subtitleHint},
        {QStringLiteral("Movie.en.srt"), srt, Error::mediaDomain(), 199, subtitleHint},
        {QStringLiteral("Show.Ass"), "[Script Info]\n", Error::mediaDomain(), 199, subtitleHint},
        {QStringLiteral("Disc.VOB"), QByteArray(4096, '\0'), Error::mediaDomain(), 100,
         QStringLiteral("Reelcore failed to open the input file.")},
        {QStringLiteral("notes.mkv"),
         "These are not the frames you are looking for.\n",
         Error::osStatusDomain(),
         -4,
         {}},
        {QStringLiteral("empty.mkv"), QByteArray(), Error::osStatusDomain(), -4, {}},
        // No extension: not refused by name, so FFmpeg decides.
        {QStringLiteral("README"), "plain text\n", Error::osStatusDomain(), -4, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // The list gathers errors across calls; emptied for each row, it must hold exactly one
        // afterwards.
        presented.clear();
        const QString path = writeFile(row.name, row.content);
        Error error;
        // The same call fills the error and runs the presenter, so both are compared with the row
        // below.
        EXPECT_EQ(controller().openDocument(path, &error), nullptr);
        EXPECT_TRUE(controller().documents().isEmpty());
        EXPECT_EQ(error.domain, row.domain);
        EXPECT_EQ(error.code, row.code);
        // Where a suggestion is given it must be the only entry in the error's user info. Rows
        // with an empty suggestion skip both checks.
        if (!row.recoverySuggestion.isEmpty()) {
            EXPECT_EQ(error.userInfo.size(), 1);
            EXPECT_EQ(error.localizedRecoverySuggestion(), row.recoverySuggestion);
        }
        // For these rows only the presence of a description is required, not its wording.
        if (row.code == -4) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
        // Stops the test here if nothing was presented, because first() needs a list that isn't
        // empty.
        ASSERT_EQ(presented.size(), 1);
        EXPECT_EQ(presented.first().error.code, row.code);
        // Only the file names are compared, so the controller may spell the folder in another way.
        EXPECT_EQ(QFileInfo(presented.first().filePath).fileName(), row.name);
        // What the user reads names the file and says more than a number.
        const auto [message, informative] = DocumentController::messageForError(error, path);
        EXPECT_TRUE(message.contains(row.name));
        // Four letters in a row stand for "contains a word"; a bare "-4" would fail.
        EXPECT_TRUE(informative.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}"))))
            << informative.toStdString();
    }
    // Checked once after all rows: a file that was refused must not be offered again as a recent
    // one.
    EXPECT_TRUE(controller().recentDocumentURLs().isEmpty());
}

TEST_F(DocumentTest, MissingFileIsReportedReadably)
{
    Error error;
    // The file was never written. It must give the same code as unreadable content and be
    // presented once, not fail silently.
    EXPECT_EQ(controller().openDocument(dir.filePath(QStringLiteral("gone.mkv")), &error), nullptr);
    EXPECT_EQ(error.code, -4);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(DocumentTest, ErrorWithoutTextStillReadsAsASentence)
{
    // An error with only a domain and a code has no text of its own, so the message has to be put
    // together from the code and the path.
    Error bare;
    bare.domain = Error::osStatusDomain();
    bare.code = -4;
    // Nothing is opened here, so the path needn't exist; only its file name matters.
    const auto [message, informative] = DocumentController::messageForError(bare, QStringLiteral("/x/Film.mkv"));
    EXPECT_TRUE(message.contains(QStringLiteral("Film.mkv")));
    // The number must stay in the text next to the words, so that a user can still quote it.
    EXPECT_TRUE(informative.contains(QStringLiteral("-4")));
    EXPECT_TRUE(informative.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,}"))));
}

TEST_F(DocumentTest, OpeningAMovieSetsUpDocumentWindowAndPlayer)
{
    REQUIRE_FFMPEG();
    // The settings are written before the movie is opened, because opening and the set-up that
    // follows act on them. With the lookup off, the test needs no network.
    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, false);
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    Settings::instance().setValue(SettingsKeys::autoPlayOnOpen, true);
    const QString path = movieNamed(QStringLiteral("Some.Movie.2010.mkv"));

    Document *document = controller().openDocument(path);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(presented.isEmpty());
    // The identifier is upper case and has no braces, with groups of 8, 4, 4, 4 and 12 hexadecimal
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(document->uuid())
                    .hasMatch())
        << document->uuid().toStdString();
    EXPECT_EQ(document->operationQueue()->objectName(), QStringLiteral("operationQueue"));
    EXPECT_EQ(document->subtitlesTimeOffset(), 0.0);
    EXPECT_FALSE(document->forcedSizeValue().has_value());
    // The window must exist and be visible as soon as openDocument returns, before the player is
    // ready.
    ASSERT_NE(windowOf(document)->docWindow(), nullptr);
    EXPECT_TRUE(windowOf(document)->docWindow()->isVisible());
    EXPECT_EQ(windowOf(document)->docWindow()->windowTitle(), QStringLiteral("Some.Movie.2010.mkv"));

    // Without the online lookup the movie is an empty item named after the file.
    ASSERT_TRUE(document->currentTMDbItem());
    EXPECT_EQ(document->currentTMDbItem()->kind, 0);
    ASSERT_TRUE(document->currentTMDbInfoItem());
    // Only the last extension is dropped: the dots inside "Some.Movie.2010" stay.
    EXPECT_EQ(document->currentTMDbInfoItem()->title, QStringLiteral("Some.Movie.2010"));
    EXPECT_TRUE(document->metadataLookupTitle().isEmpty());

    // What was checked so far holds right after opening. The asset's status, the player view and
    // the slider are checked only after this wait, since the set-up finishes later in the event
    // loop.
    ASSERT_TRUE(waitForSetUp(document));
    EXPECT_EQ(document->asset()->status(), int(FFAsset::ReadyToPlay));
    EXPECT_EQ(windowOf(document)->playerView()->asset(), document->asset());
    EXPECT_TRUE(windowOf(document)->playerView()->useRelativeFontSize());
    // The encoded length can differ slightly from the nominal one, so 5900 to 6100 is accepted.
    EXPECT_NEAR(windowOf(document)->docWindow()->currentTimeSlider()->maximum(), 6000, 100);

    // Embedded subtitles are read half a second after set-up; playback starts by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !document->asset()->subtitleTracks().isEmpty(); }, 20000));
    EXPECT_TRUE(document->asset()->subtitleTracks().first()->embedded());
    // A rate above 0 shows that the player is running although the test never pressed play. The
    // time observer has a wait of its own, as it may start after the rate changes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(document)->playerView()->session()->rate() > 0; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowOf(document)->playback()->timeObserverRunning(); }, 5000));

    // The list keeps the canonical path, with links and dots resolved. value(0) gives an empty
    // string for an empty list, so a missing entry shows up as a plain mismatch.
    EXPECT_EQ(controller().recentDocumentURLs().value(0), QFileInfo(path).canonicalFilePath());
}

TEST_F(DocumentTest, MetadataLookupStartsWithTheFileNameWhenAutomatic)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, true);
    Document *document = controller().openDocument(movieNamed(QStringLiteral("Some.Movie.2010.mkv")));
    ASSERT_NE(document, nullptr);
    // Read right after opening and without waiting for an answer, so the test checks what is asked
    // for and doesn't depend on a reply.
    EXPECT_EQ(document->metadataLookupTitle(), QStringLiteral("Some.Movie.2010"));
}

// Each movie lacks something the set-up might take for granted: a picture, sound, or an extension
// to recognise the file by.
TEST_F(DocumentTest, MoviesWithoutVideoOrAudioOrExtensionOpen)
{
    REQUIRE_FFMPEG();
    const QString audioOnly = TestMedia::generate(QStringLiteral("audio-only.mka"),
                                                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("sine=frequency=440:duration=2"),
                                                   QStringLiteral("-c:a"), QStringLiteral("flac")});
    const QString videoOnly
        = TestMedia::generate(QStringLiteral("video-only.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=160x120:rate=25:duration=2"), QStringLiteral("-c:v"),
                               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    for (const QString &path : {audioOnly, videoOnly, movieNamed(QStringLiteral("NoExtension"))}) {
        SCOPED_TRACE(path.toStdString());
        // An empty path means that the test movie could not be made, which is told apart here from
        // a movie that doesn't open.
        ASSERT_FALSE(path.isEmpty());
        Document *document = controller().openDocument(path);
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(waitForSetUp(document));
        EXPECT_EQ(windowOf(document)->playerView()->asset(), document->asset());
    }
    // No document was closed in the loop, so all three are open side by side.
    EXPECT_EQ(controller().documents().size(), 3);
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(DocumentTest, AnyFileNameOpensAndTitlesItsWindowAsItStands)
{
    REQUIRE_FFMPEG();
    // Qt reads "[*]" in a window title as the place of the "modified" mark and removes it, and a
    // doubled "[*][*]" becomes a single one. A name containing either reaches the title bar
    // unchanged only if the markers are escaped first.
    const QStringList names{QStringLiteral("A movie with spaces.mkv"),
                            QStringLiteral("Quotes \"double\" and 'single'.mkv"), QStringLiteral("Ünïcödé – 映画.mkv"),
                            QStringLiteral("Draft [*] cut.mkv"), QStringLiteral("Two [*][*] marks.mkv")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        Document *document = openMovie(name);
        ASSERT_NE(document, nullptr);
        // The native window exists only once the widget has been created on screen, hence the
        // check before its title is read.
        QWindow *shown = windowOf(document)->docWindow()->windowHandle();
        ASSERT_NE(shown, nullptr);
        // The title the window system gets, after Qt's own markers are worked out.
        EXPECT_EQ(shown->title(), name);
        // The movie's title comes from the same name without the extension, and must not pick up
        // any of the escaping used for the window.
        EXPECT_EQ(document->currentTMDbInfoItem()->title, QFileInfo(name).completeBaseName());
    }
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(DocumentTest, OneDocumentPerFileAndFrontWindowFirst)
{
    REQUIRE_FFMPEG();
    const QString first = movieNamed(QStringLiteral("First.mkv"));
    const QString second = movieNamed(QStringLiteral("Second.mkv"));
    Document *a = controller().openDocument(first);
    Document *b = controller().openDocument(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // The window opened last comes first. The extra parentheses keep the comma inside the braces
    // from being read as another macro argument.
    EXPECT_EQ(controller().documents(), (QList<Document *>{b, a}));

    // The same file by another spelling of its path, and through a link: the open document
    // comes to the front.
    const QString sameFile = dir.path() + QStringLiteral("/./") + QStringLiteral("First.mkv");
    // Returning the same pointer proves that the file was recognised; a comparison of path strings
    // alone would have opened a second document for "/./First.mkv".
    EXPECT_EQ(controller().openDocument(sameFile), a);
    EXPECT_EQ(controller().documents(), (QList<Document *>{a, b}));
    const QString link = dir.filePath(QStringLiteral("Link to Second.mkv"));
    // The link sits in the same folder under another name, so only following it to its target
    // finds the open document.
    ASSERT_TRUE(QFile::link(second, link));
    EXPECT_EQ(controller().openDocument(link), b);
    EXPECT_EQ(controller().documents(), (QList<Document *>{b, a}));
    EXPECT_EQ(controller().openDocument(first), a);
    EXPECT_EQ(controller().documents(), (QList<Document *>{a, b}));
    // A plain lookup by path must find the same document that opening returned.
    EXPECT_EQ(controller().documentForURL(first), a);
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(DocumentTest, RecentListIsMostRecentFirstWithoutDuplicatesAndCappedAtTen)
{
    // Twelve paths are noted, 0 to 11. With room for ten, 0 and 1 have fallen off and the list
    // runs from 11 down to 2. The files don't exist, so the list must not depend on that.
    for (int i = 0; i < 12; ++i)
        controller().noteNewRecentDocumentURL(QStringLiteral("/movies/%1.mkv").arg(i));
    // Noting 5 again moves it to the front. Its old place has to go before the list is cut to ten,
    // otherwise 2 would be lost from the end.
    controller().noteNewRecentDocumentURL(QStringLiteral("/movies/5.mkv"));
    const QStringList expected{QStringLiteral("/movies/5.mkv"),  QStringLiteral("/movies/11.mkv"),
                               QStringLiteral("/movies/10.mkv"), QStringLiteral("/movies/9.mkv"),
                               QStringLiteral("/movies/8.mkv"),  QStringLiteral("/movies/7.mkv"),
                               QStringLiteral("/movies/6.mkv"),  QStringLiteral("/movies/4.mkv"),
                               QStringLiteral("/movies/3.mkv"),  QStringLiteral("/movies/2.mkv")};
    EXPECT_EQ(controller().recentDocumentURLs(), expected);
    // The stored setting has to match as well, since that is what the next start would read.
    EXPECT_EQ(Settings::instance().stringListValue(SettingsKeys::recentDocuments), expected);
    controller().clearRecentDocuments();
    EXPECT_TRUE(controller().recentDocumentURLs().isEmpty());
}

TEST_F(DocumentTest, ClosingTheWindowDestroysTheDocumentAndCancelsImports)
{
    REQUIRE_FFMPEG();
    Document *opened = controller().openDocument(movieNamed(QStringLiteral("First.mkv")));
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(waitForSetUp(opened));
    // The guarded pointer turns null when the document is deleted; the plain pointer would be left
    // dangling and couldn't be tested.
    QPointer<Document> document(opened);

    // A running import that waits for the cancel signal.
    std::atomic_bool started{false};
    // The flags the job uses after the document is gone are held by shared handles copied into the
    // job, so neither depends on the document's lifetime.
    auto sawCancel = std::make_shared<std::atomic_bool>(false);
    auto cancelled = document->operationsCancelled();
    document->operationQueue()->start([&started, sawCancel, cancelled] {
        started = true;
        // The loop gives up after 1000 rounds of 10 ms, about ten seconds. If the cancel never
        // comes, the job ends and reports false instead of hanging the test run.
        for (int i = 0; i < 1000 && !cancelled->load(); ++i)
            QThread::msleep(10);
        sawCancel->store(cancelled->load());
    });
    // The window may close only once the job is running, otherwise the test could pass with a job
    // that was still waiting in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));

    windowOf(document)->docWindow()->close();
    // The controller forgets the document at once, even before the object itself is deleted.
    EXPECT_TRUE(controller().documents().isEmpty());
    // Deletion is deferred to the event loop, which doesn't run by itself inside a test, so the
    // pending deletes are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(document.isNull());
    // Fifteen seconds outlast the job's own limit of about ten, so a missed cancel is seen as a
    // false flag after the job has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sawCancel->load(); }, 15000));
}

TEST(DocumentTimeTextTest, FormatsHoursMinutesSeconds)
{
    struct Row {
        double seconds;
        const char *prefix;
        const char *text;
    };
    // Fractions are cut off, not rounded: 3725.9 becomes 3725, which is 1 hour, 2 minutes and 5
    // seconds, and 59.99 stays at 59. Hours aren't padded, minutes and seconds have two digits,
    // and the prefix goes in front.
    const Row rows[] = {{3725.9, "", "1:02:05"},
                        {3474.1, "-", "-0:57:54"},
                        {0, "", "0:00:00"},
                        {59.99, "", "0:00:59"},
                        {36000, "", "10:00:00"}};
    for (const Row &row : rows)
        EXPECT_EQ(playbackTimeString(static_cast<qint64>(row.seconds), QString::fromLatin1(row.prefix)),
                  QString::fromLatin1(row.text));
}

} // namespace

// A document hands a snapshot of itself to the queue: the job shares its asset, takes the
// current subtitle track's language into the output name and runs to completion in the
// chosen export folder, even after the document has gone away.
TEST_F(DocumentTest, ExportFromADocumentOutlivesTheDocument)
{
    REQUIRE_FFMPEG();
    // The export goes to a folder of its own, apart from the movie's, which shows that the setting
    // decides the place.
    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    Settings::instance().setValue(SettingsKeys::exportDirURLAsData, encodeExportDirURL(exportDir.path()));
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);

    Document *document = controller().openDocument(movieNamed(QStringLiteral("Exported Movie.mkv")));
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(waitForSetUp(document));
    // Embedded tracks are read after the set-up, so the list has to fill before its first track
    // can be chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->asset()->subtitleTracks().isEmpty(); }, 20000));
    // The current track gives the output name its language, so it must be set before the job is
    // made.
    document->setCurrentSubtitleTrack(document->asset()->subtitleTracks().first());
    document->setSubtitlesTimeOffset(0.5);

    const ExportPresetPtr preset = presetWithIdentifier(presetsArray(), QStringLiteral("h264-480p"));
    ASSERT_TRUE(preset);
    Error error;
    // The queue's side may delete the job, so the test watches it through a guarded pointer and
    // the wait below checks it on every round.
    QPointer<ExportQueueItem> job = document->exportWithPreset(preset, &error);
    ASSERT_TRUE(job) << error.localizedDescription().toStdString();
    // The name is built from the movie's base name, the track's language "eng" and the extension
    // "mp4", in the folder from the settings.
    EXPECT_EQ(job->outfilePath(), QDir(exportDir.path()).filePath(QStringLiteral("Exported Movie.eng.mp4")));

    // Closed straight after the hand-over, so the export has to go on without its window.
    windowOf(document)->close();
    // Encoding a whole movie can be slow on a busy machine, hence the limit of three minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job && job->complete(); }, 180000));
    EXPECT_FALSE(job->failed()) << job->progressInfo().toStdString();
    EXPECT_GT(QFileInfo(job->outfilePath()).size(), 0);
    // The folder is deleted when the test ends, so the setting must not go on pointing to it.
    Settings::instance().remove(SettingsKeys::exportDirURLAsData);
}
