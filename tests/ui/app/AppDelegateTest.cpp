// The application start: arguments, the scratch folder, the welcome window when nothing is open.
#include "ui/app/AppDelegate.h"
#include "BuildConfig.h"
#include "document/Document.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/Workspace.h"
#include "settings/Settings.h"
#include "support/TestMedia.h"
#include "ui/app/HandOffHandler.h"
#include "ui/app/WelcomeWindowController.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/TerminationSignals.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/InspectorPanelController.h"

#include <csignal>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Drives the application's start, idle check, menus, hand-off, feedback mail, about window and
// quit through the real shared controllers. A test makes its own AppDelegate and calls the launch
// and quit methods by hand, in the order the program would. Settings, open documents, the welcome
// window, the URL opener and the environment are shared by the whole process, so a test puts back
// what it changes beyond what SetUp and TearDown cover. Much of the work finishes in the event
// loop, hence the waits with an upper limit in milliseconds.
class AppDelegateTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without its own
    // cache folder. The variables are not restored afterwards; the next SetUp points the cache at
    // a new folder.
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // ScratchFolder lives in the cache folder: never touch the user's.
        qputenv("XDG_CACHE_HOME", runtime.path().toLocal8Bit());
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        // The recent list is kept in the settings, and the welcome window test counts on exactly
        // one row after adding one movie.
        Settings::instance().remove(SettingsKeys::recentDocuments);
        // The presenter does nothing, so an error passed to it opens no dialog that would block
        // the run. A failed open has to show in the test's own checks, such as a null document.
        DocumentController::sharedDocumentController().setErrorPresenter(
            [](QWidget *, const Error &, const QString &) {});
    }
    // Runs after the test's local AppDelegate is gone. Documents close while the silent presenter
    // is still in place, so an error during closing opens no dialog either.
    void TearDown() override
    {
        DocumentController::sharedDocumentController().closeAllDocuments();
        DocumentController::sharedDocumentController().setErrorPresenter({});
        WelcomeWindowController::releaseShared();
    }

    static bool welcomeVisible() { return WelcomeWindowController::sharedWelcomeWindowController().isVisible(); }

    // A new folder for each test, deleted with its contents when the fixture is destroyed. That is
    // after TearDown, so movies copied into it are closed before they disappear.
    QTemporaryDir runtime;
};

// Five arguments give three paths in the same order: the plain and the relative path pass
// unchanged, the file URL is decoded (%20 becomes a space), and the URL with the program's own
// scheme and the empty string are dropped.
TEST_F(AppDelegateTest, MoviePathsFromArguments)
{
    const QStringList arguments{QStringLiteral("/films/a.mkv"), QStringLiteral("file:///films/b%20c.mp4"),
                                QStringLiteral("lumivane3://dredgery-file?path=/x.srt"), QStringLiteral("relative.mkv"),
                                QString()};
    EXPECT_EQ(AppDelegate::moviePathsFromArguments(arguments),
              (QStringList{QStringLiteral("/films/a.mkv"), QStringLiteral("/films/b c.mp4"),
                           QStringLiteral("relative.mkv")}));
}

// The folder is filled twice because launch and quit each have to clear it; a single filling would
// leave the second check nothing to prove.
TEST_F(AppDelegateTest, ScratchFolderIsDeletedAtStartAndAtQuit)
{
    AppDelegate delegate;
    // ASSERT needs a function returning void, which this lambda is. The prefix check makes sure
    // the deletion under test works inside the temporary cache folder and not in the user's.
    auto fillScratch = [] {
        const QString folder = ScratchFolder::ensure();
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
        // A file inside makes the folder non-empty, so a removal that copes with empty folders
        // alone would not pass.
        QFile leftover(folder + QStringLiteral("/leftover.ap4h"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    };
    fillScratch();
    delegate.applicationWillFinishLaunching();
    EXPECT_FALSE(QDir(ScratchFolder::path()).exists());
    EXPECT_FALSE(delegate.reelcoreVersionText().isEmpty());

    fillScratch();
    delegate.applicationWillTerminate();
    EXPECT_FALSE(QDir(ScratchFolder::path()).exists());
}

TEST_F(AppDelegateTest, AMovieOpenedFromTheCommandLineTakesTheWelcomeWindowsPlace)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    AppDelegate delegate;
    // At start, and handed to the running program by a second start.
    delegate.showWelcomeWindow(&delegate);
    ASSERT_TRUE(welcomeVisible());
    // The welcome window has to be gone as soon as the call returns, so this is checked without
    // waiting.
    delegate.applicationDidFinishLaunching({TestMedia::standardMovie()});
    EXPECT_FALSE(welcomeVisible());
    DocumentController::sharedDocumentController().closeAllDocuments();
    ASSERT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 3000)) << "back when the movie closed";
    // The hand-off goes through a static function and not through the delegate, yet the welcome
    // window has to give way in the same manner.
    HandOffHandler::openArguments({TestMedia::standardMovie()});
    EXPECT_FALSE(welcomeVisible());
    ASSERT_EQ(DocumentController::sharedDocumentController().documents().size(), 1);
    // Longer than the half-second delay of the idle check, so a check still pending has had its
    // turn before the window is tested again.
    QTest::qWait(700); // the idle check after the launch
    EXPECT_FALSE(welcomeVisible());
}

TEST_F(AppDelegateTest, WelcomeWindowShowsOnlyWhenNothingIsOpen)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    AppDelegate delegate;
    DocumentController &controller = DocumentController::sharedDocumentController();
    // The test does not create this file; the row is expected from the recorded path alone.
    controller.noteNewRecentDocumentURL(QStringLiteral("/films/Some.Movie.2010.mkv"));

    // Without a sender this is the idle check, which gives way to open windows. With a sender, as
    // from the menu command, the window is shown whatever else is open.
    delegate.showWelcomeWindow();
    ASSERT_TRUE(welcomeVisible());
    const auto rows = WelcomeWindowController::sharedWelcomeWindowController().recentMovies();
    ASSERT_EQ(rows.size(), 1);
    // Just the last extension is cut off. Cutting at the first dot would leave "Some".
    EXPECT_EQ(rows.first().fileName, QStringLiteral("Some.Movie.2010"));
    EXPECT_EQ(rows.first().folder, QStringLiteral("/films"));
    // closeWin() puts the window away for the next step; close() counts as the user's own closing,
    // which ends the application when nothing else is open.
    WelcomeWindowController::sharedWelcomeWindowController().closeWin();

    // A movie window is open: the idle check shows nothing.
    Document *document = controller.openDocument(TestMedia::standardMovie());
    ASSERT_NE(document, nullptr);
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    // The application's menus are on the movie window.
    QStringList menus;
    for (QAction *action : DocumentController::sharedDocumentController()
                               .windowControllerFor(document)
                               ->docWindow()
                               ->menuBar()
                               ->actions())
        menus.append(action->text().remove(QLatin1Char('&')));
    // The titles were collected without their mnemonic ampersands, so moving a shortcut letter
    // does not break the comparison.
    for (const QString &menu :
         {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Window"), QStringLiteral("Help")})
        EXPECT_TRUE(menus.contains(menu)) << menu.toStdString();
    // indexOf gives -1 for a missing title, which would pass as coming first; the contains checks
    // before this report that case.
    EXPECT_LT(menus.indexOf(QStringLiteral("File")), menus.indexOf(QStringLiteral("Edit")));
    EXPECT_LT(menus.indexOf(QStringLiteral("Window")), menus.indexOf(QStringLiteral("Help")));

    // Closing the last movie window brings the welcome window back instead of leaving nothing.
    DocumentController::sharedDocumentController().windowControllerFor(document)->docWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 5000));
}

TEST_F(AppDelegateTest, EditMenuTogglesOnlyTheTextCommands)
{
    AppDelegate delegate;
    QMainWindow window;
    // A bare main window is enough: the menus need no document to be installed.
    delegate.installMenus(&window);
    // The menu is found by its title and then sent aboutToShow by hand, since that signal is what
    // brings the enabled states up to date and the menu is not popped up here.
    QMenu *edit = nullptr;
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Edit"))
            edit = action->menu();
    }
    ASSERT_NE(edit, nullptr);
    // Opened with no text field focused: the text commands are off, Preferences stays on.
    Q_EMIT edit->aboutToShow();
    // Comparing the whole list checks both sides at once: Preferences has to be there and enabled,
    // and any other enabled command makes the lists differ.
    QStringList enabled;
    for (QAction *action : edit->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            enabled.append(action->text().remove(QLatin1Char('&')));
    }
    EXPECT_EQ(enabled, QStringList{QStringLiteral("Preferences…")});
}

TEST_F(AppDelegateTest, IdleCheckAfterStartAndOnReactivation)
{
    AppDelegate delegate;
    int quits = 0;
    // Counts the requests to quit instead of ending the test program.
    delegate.setTerminator([&] { ++quits; });
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();

    // Half a second after start with nothing open, the welcome window comes.
    delegate.applicationDidFinishLaunching({});
    // The check is delayed, so nothing may show right after launch; a movie that arrives in the
    // meantime would otherwise find the welcome window flashing up.
    EXPECT_FALSE(welcomeVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 3000));

    // Closed by the user with nothing else open: the application ends.
    welcome.close();
    EXPECT_FALSE(welcomeVisible());
    EXPECT_EQ(quits, 1);

    // Coming back to the application brings it again...
    delegate.applicationDidBecomeActive();
    EXPECT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 3000));
    welcome.closeWin();

    // ...but not over the export queue window or an open panel.
    QMainWindow queue;
    // An empty window with this object name stands in for the queue window, so recognising it
    // cannot depend on its class.
    queue.setObjectName(QStringLiteral("ExportQueueWindow"));
    queue.show();
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    // Hidden before the panel opens, so that the panel alone has to hold the welcome window back.
    queue.hide();
    QFileDialog panel;
    // Qt's own dialog is a widget of this application and can be found as one; a native panel
    // would be drawn by the platform.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.show();
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    panel.hide();
    // The menu command shows it always.
    queue.show();
    // The queue window is showing again, so the idle check would hold back here; passing a sender
    // is what makes the difference.
    delegate.showWelcomeWindow(&delegate);
    EXPECT_TRUE(welcomeVisible());
}

TEST_F(AppDelegateTest, WelcomeWindowButtonsOpenTheirPages)
{
    QList<QUrl> opened;
    // Collects the addresses instead of starting a browser, and returns true to report them as
    // opened.
    Workspace::setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();
    QPushButton *home = nullptr;
    QPushButton *more = nullptr;
    // Buttons are found by their accessible names, and the loop also requires a name on every
    // button, so that a screen reader has something to say for it.
    for (QPushButton *button : welcome.findChildren<QPushButton *>()) {
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        if (button->accessibleName() == QStringLiteral("Visit the Lumivane home page"))
            home = button;
        if (button->accessibleName() == QStringLiteral("More Corvane apps..."))
            more = button;
    }
    ASSERT_TRUE(home && more);
    home->click();
    more->click();
    EXPECT_EQ(
        opened,
        (QList<QUrl>{QUrl(QStringLiteral(LUMIVANE_HOME_PAGE_URL)), QUrl(QStringLiteral(LUMIVANE_MORE_APPS_URL))}));
    Workspace::setURLOpener({});
}

TEST_F(AppDelegateTest, FeedbackMailCarriesTheApplicationsParameters)
{
    const QVariantMap parameters = AppDelegate::customParametersForFeedbackReport();
    EXPECT_EQ(parameters.value(QStringLiteral("identifier")).toString(), QStringLiteral(LUMIVANE_APP_ID));
    EXPECT_EQ(parameters.value(QStringLiteral("application")).toString(), QCoreApplication::applicationName());

    // With an empty version the key has to be left out rather than sent blank. The made-up version
    // set next can then be recognised in the mail body.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_FALSE(AppDelegate::customParametersForFeedbackReport().contains(QStringLiteral("version")));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));

    QList<QUrl> opened;
    Workspace::setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    AppDelegate delegate;
    delegate.sendFeedbackEmail();
    // The opener refers to the local list, so it is taken out while the list exists. It and the
    // version are put back before the checks, because a failing ASSERT leaves the test at once.
    Workspace::setURLOpener({});
    QCoreApplication::setApplicationVersion(savedVersion);
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral(LUMIVANE_FEEDBACK_EMAIL));
    // Full decoding turns the percent codes back into spaces and line breaks, so the checks see
    // the text as a mail program would show it.
    const QString body = QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains(QStringLiteral("version: 9.8.7"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("identifier: " LUMIVANE_APP_ID)));
    EXPECT_TRUE(body.contains(QStringLiteral("\n")));
    EXPECT_FALSE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).isEmpty());
}

TEST_F(AppDelegateTest, AboutWindowNamesVersionsAndLicences)
{
    AppDelegate delegate;
    delegate.showAboutWindow();
    QWidget *about = nullptr;
    // The window is looked up among the top-level widgets by object name; requiring it to be
    // visible rules out one that was created but not shown.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("AboutWindow") && window->isVisible())
            about = window;
    }
    ASSERT_NE(about, nullptr);
    QString text;
    // The line break after each label keeps the end of one text from joining the start of the next
    // into a false match.
    for (QLabel *label : about->findChildren<QLabel *>())
        text += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(text.contains(QStringLiteral(LUMIVANE_VERSION)));
    EXPECT_TRUE(text.contains(QStringLiteral("FFmpeg")));
    EXPECT_TRUE(text.contains(QStringLiteral("libmpv")));
    EXPECT_TRUE(text.contains(QStringLiteral("LGPL")));
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, OpenMovieWindowsComeBackAfterARelaunch)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    Settings &settings = Settings::instance();
    // Both kinds of subtitles have to load for the two tracks waited for below. Autoplay is off so
    // that the position stays at 15 s instead of running on past the tolerance.
    settings.setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    settings.setValue(SettingsKeys::loadExternalSubtitles, true);
    settings.setValue(SettingsKeys::autoPlayOnOpen, false);
    // Runs on an early return from a failed ASSERT too. The keys are removed rather than set back
    // to earlier values, so later tests start from the defaults.
    const auto restoreSettings = qScopeGuard([&] {
        for (const SettingKey &key : {SettingsKeys::loadEmbeddedSubtitles, SettingsKeys::loadExternalSubtitles,
                                      SettingsKeys::autoPlayOnOpen, SettingsKeys::restorableDocumentWindows})
            settings.remove(key);
    });
    // The movie (long enough to resume part-way) has an embedded track; a file beside it adds
    // one without a stream.
    const QString cues = TestMedia::scratchPath(QStringLiteral("harbour-embedded.srt"));
    {
        // The inner block closes the file, which writes it out before ffmpeg reads it.
        QFile file(cues);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\n00:00:01,000 --> 00:00:04,000\nInside the movie\n");
    }
    // The result is kept under its name and made once, so changed arguments need a new name to
    // take effect. With 25 frames a second, "-g 25" keeps key frames at most a second apart, which
    // makes the seek to 15 s short.
    const QString source = TestMedia::generate(QStringLiteral("harbour-30s.mkv"),
                                               {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30", "-i",
                                                cues, "-map", "0:v", "-map", "1", "-c:v", "libx264", "-preset",
                                                "ultrafast", "-g", "25", "-c:s", "srt"});
    ASSERT_FALSE(source.isEmpty());
    // The copy goes into the test's own folder so that a subtitle file of the same base name can
    // lie beside it without turning up in other tests that share the generated movie.
    const QString movie = runtime.filePath(QStringLiteral("Harbour.mkv"));
    ASSERT_TRUE(QFile::copy(source, movie));
    QFile srt(runtime.filePath(QStringLiteral("Harbour.srt")));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:01,000 --> 00:00:02,000\nBeside the movie\n");
    srt.close();

    DocumentController &documents = DocumentController::sharedDocumentController();
    // Gives null for no window and also for more than one, so a record entry that should have been
    // passed over fails the check as surely as a missing window.
    auto openedWindow = [&]() -> DocumentWindowController * {
        const QList<DocumentWindowController *> controllers = documents.windowControllers();
        return controllers.size() == 1 ? controllers.first() : nullptr;
    };
    Document *document = documents.openDocument(movie);
    ASSERT_NE(document, nullptr);
    DocumentWindowController *window = documents.windowControllerFor(document);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->playerIsSetUp() && document->asset()->subtitleTracks().size() == 2; }, 20000));
    FFSubtitleTrackPtr embedded;
    FFSubtitleTrackPtr beside;
    // An embedded track has a stream index of 0 or more, a track from a separate file a negative
    // one. The conditional picks the variable to assign to.
    for (const FFSubtitleTrackPtr &track : document->asset()->subtitleTracks())
        (track->streamIndex() >= 0 ? embedded : beside) = track;
    ASSERT_TRUE(embedded && beside);
    const int streamIndex = embedded->streamIndex();
    document->setCurrentSubtitleTrack(embedded);
    window->docWindow()->setGeometry(QRect(140, 90, 520, 410));
    window->playback()->setCurrentTime(15.0);
    // At 25 frames a second a frame lasts 0.04 s, so 0.05 allows the player to be about one frame
    // off.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(window->playerView()->session()->currentTime() - 15.0) < 0.05; }, 10000));
    // The frame once the live resize rule has held it to the picture.
    QRect frame;
    // Waits until two polls in a row read the same geometry. The first is compared with an empty
    // rectangle, so at least two are needed, and frame ends up holding the settled value.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = window->docWindow()->geometry();
            const bool settled = now == frame;
            frame = now;
            return settled;
        },
        5000));

    // Quitting writes the window down; a file that is gone and a window of another kind in the
    // record are passed over at the next launch.
    {
        AppDelegate quitting;
        quitting.applicationWillTerminate();
    }
    // The old window has to be gone, or the check after the relaunch could find it and take it for
    // a restored one.
    ASSERT_TRUE(documents.windowControllers().isEmpty());
    QJsonArray record
        = QJsonDocument::fromJson(settings.value(SettingsKeys::restorableDocumentWindows).toByteArray()).array();
    ASSERT_EQ(record.size(), 1);
    const QJsonObject written = record.first().toObject();
    EXPECT_EQ(written.value(QStringLiteral("identifier")).toString(), QStringLiteral("DocumentWindow"));
    EXPECT_NEAR(written.value(QStringLiteral("currentCMTimeValue")).toDouble(), 15.0, 0.05);
    EXPECT_EQ(written.value(QStringLiteral("currentSubtitleStreamIndex")).toInt(), streamIndex);
    EXPECT_TRUE(written.contains(QStringLiteral("volume")));
    // Both extra entries are copies of the valid one with a single field changed, so that field
    // must be the reason for passing them over. The second still names the existing movie.
    QJsonObject gone = written;
    gone.insert(QStringLiteral("file"), runtime.filePath(QStringLiteral("Gone.mkv")));
    QJsonObject other = written;
    other.insert(QStringLiteral("identifier"), QStringLiteral("InspectorWindow"));
    record.append(gone);
    record.append(other);
    settings.setValue(SettingsKeys::restorableDocumentWindows, QJsonDocument(record).toJson());

    AppDelegate relaunched;
    relaunched.applicationDidFinishLaunching({});
    ASSERT_NE(openedWindow(), nullptr) << documents.windowControllers().size() << " windows";
    // The pointers from before the quit belong to closed windows, so both are fetched anew; the
    // waits below capture them by reference.
    window = openedWindow();
    document = window->document();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->playerIsSetUp() && document->asset()->subtitleTracks().size() == 2; }, 20000));
    EXPECT_EQ(window->docWindow()->geometry(), frame) << "player set-up kept the restored frame";
    // The restored track is chosen once the track choices queued with the streams have run.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const FFSubtitleTrackPtr current = document->asset()->currentSubtitleTrack();
            return current && current->streamIndex() == streamIndex;
        },
        10000))
        << (document->asset()->currentSubtitleTrack() ? document->asset()->currentSubtitleTrack()->streamIndex() : -1);
    // Where it resumes comes from the playback-position record.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::abs(window->playerView()->session()->currentTime() - 15.0) < 0.05; }, 10000))
        << window->playerView()->session()->currentTime();
    // Checked before the second quit, which writes a record of its own.
    EXPECT_TRUE(settings.value(SettingsKeys::restorableDocumentWindows).toByteArray().isEmpty())
        << "the record is used once";
    relaunched.applicationWillTerminate();
}

// The ways a person ends the program, each run through the application's real event loop: what
// was on screen when the quit was asked for is what the next launch brings back.
TEST_F(AppDelegateTest, QuittingTheWaysAPersonDoesKeepsTheWindowsForTheNextLaunch)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    Settings &settings = Settings::instance();
    settings.setValue(SettingsKeys::autoPlayOnOpen, false);
    const auto restoreSettings = qScopeGuard([&] {
        for (const SettingKey &key : {SettingsKeys::autoPlayOnOpen, SettingsKeys::restorableDocumentWindows,
                                      SettingsKeys::inspectorWindowVisible})
            settings.remove(key);
    });
    const QString movie = runtime.filePath(QStringLiteral("Quay.mp4"));
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), movie));
    // Static, so it outlives the delegate of each case; every new delegate is attached to it in
    // turn.
    static TerminationSignals terminations; // one per process
    DocumentController &documents = DocumentController::sharedDocumentController();

    enum class Way { FileQuit, TerminationSignal, LastWindowClosed };
    struct Case {
        const char *name;
        Way way;
        bool withMovie;
    };
    const Case cases[] = {
        {"File > Quit", Way::FileQuit, true},
        {"a termination signal", Way::TerminationSignal, true},
        // The movie window closed first is gone on purpose; the inspector left open is not.
        {"the close button of the last window", Way::LastWindowClosed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a value found after the quit was written by that quit and not
        // by the case before.
        settings.remove(SettingsKeys::restorableDocumentWindows);
        settings.remove(SettingsKeys::inspectorWindowVisible);
        AppDelegate delegate;
        delegate.quitOnTerminationSignals(&terminations);
        delegate.applicationDidFinishLaunching({});
        DocumentWindowController *window = nullptr;
        if (c.withMovie) {
            Document *document = documents.openDocument(movie);
            ASSERT_NE(document, nullptr);
            window = documents.windowControllerFor(document);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->playerIsSetUp(); }, 20000));
        }
        InspectorPanelController::sharedInspectorPanelController().showInspectorPanel();
        // The inspector has to be really on screen when the quit comes, since its visibility is
        // part of what is saved.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&InspectorPanelController::sharedInspectorPanelController()));

        // A zero timer fires once exec() is running, because a request to quit made before the
        // loop starts has no effect. The captured locals stay alive, as exec() does not return
        // until the loop ends.
        QTimer::singleShot(0, &delegate, [&] {
            switch (c.way) {
            case Way::FileQuit: {
                QAction *quit = nullptr;
                // The window is set here because this case opens a movie. If the action is
                // missing, ASSERT leaves just the lambda, and the timer below ends the loop.
                for (QAction *action : window->docWindow()->menuBar()->findChildren<QAction *>())
                    if (action->text() == QStringLiteral("&Quit"))
                        quit = action;
                ASSERT_NE(quit, nullptr);
                quit->trigger();
                break;
            }
            // A real signal to this very process: with no handler installed, it would end the test
            // program itself.
            case Way::TerminationSignal: std::raise(SIGTERM); break;
            case Way::LastWindowClosed:
                // Passing a sender shows the window even with the inspector open. Closing it then
                // has to end the program although the inspector is still visible.
                delegate.showWelcomeWindow(&delegate);
                WelcomeWindowController::sharedWelcomeWindowController().close();
                break;
            }
        });
        // A quit that does not end the loop fails the case instead of hanging the test.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        stuck.start(30000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the program did not end";
        stuck.stop();

        // A missing or empty setting parses to an empty array, which is what the case without a
        // movie expects.
        const QJsonArray record
            = QJsonDocument::fromJson(settings.value(SettingsKeys::restorableDocumentWindows).toByteArray()).array();
        if (c.withMovie) {
            ASSERT_EQ(record.size(), 1);
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link, giving two spellings of one file.
            EXPECT_EQ(QFileInfo(record.first().toObject().value(QStringLiteral("file")).toString()).canonicalFilePath(),
                      QFileInfo(movie).canonicalFilePath());
        } else {
            EXPECT_TRUE(record.isEmpty());
        }
        EXPECT_TRUE(settings.boolValue(SettingsKeys::inspectorWindowVisible)) << "the inspector was open";
        EXPECT_TRUE(documents.windowControllers().isEmpty());
    }
}

} // namespace
