// The application start: arguments, the scratch folder, the welcome window when nothing is open.
#include "ui/app/AppDelegate.h"
#include "settings/Settings.h"
#include "ui/app/WelcomeWindowController.h"
#include "document/Document.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/DocumentWindow.h"
#include "platform/system/ScratchFolder.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // ScratchFolder lives in the runtime folder: never touch the user's.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        Settings::instance().remove(SettingsKeys::recentDocuments);
        DocumentController::sharedDocumentController().setErrorPresenter([](QWidget *, const Error &, const QString &) {});
    }
    void TearDown() override
    {
        DocumentController::sharedDocumentController().closeAllDocuments();
        DocumentController::sharedDocumentController().setErrorPresenter({});
        WelcomeWindowController::releaseShared();
    }

    static bool welcomeVisible()
    {
        return WelcomeWindowController::sharedWelcomeWindowController().isVisible();
    }

    QTemporaryDir runtime;
};

TEST_F(AppDelegateTest, MoviePathsFromArguments)
{
    const QStringList arguments{QStringLiteral("/films/a.mkv"), QStringLiteral("file:///films/b%20c.mp4"),
                                QStringLiteral("lumivane3://dredgery-file?path=/x.srt"), QStringLiteral("relative.mkv"),
                                QString()};
    EXPECT_EQ(AppDelegate::moviePathsFromArguments(arguments),
              (QStringList{QStringLiteral("/films/a.mkv"), QStringLiteral("/films/b c.mp4"),
                           QStringLiteral("relative.mkv")}));
}

TEST_F(AppDelegateTest, ScratchFolderIsDeletedAtStartAndAtQuit)
{
    AppDelegate delegate;
    auto fillScratch = [] {
        const QString folder = ScratchFolder::ensure();
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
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

TEST_F(AppDelegateTest, WelcomeWindowShowsOnlyWhenNothingIsOpen)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    AppDelegate delegate;
    DocumentController &controller = DocumentController::sharedDocumentController();
    controller.noteNewRecentDocumentURL(QStringLiteral("/films/Some.Movie.2010.mkv"));

    delegate.showWelcomeWindow();
    ASSERT_TRUE(welcomeVisible());
    const auto rows = WelcomeWindowController::sharedWelcomeWindowController().recentMovies();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().fileName, QStringLiteral("Some.Movie.2010"));
    EXPECT_EQ(rows.first().folder, QStringLiteral("/films"));
    WelcomeWindowController::sharedWelcomeWindowController().closeWin();

    // A movie window is open: the idle check shows nothing.
    Document *document = controller.openDocument(TestMedia::standardMovie());
    ASSERT_NE(document, nullptr);
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    // The application's menus are on the movie window.
    QStringList menus;
    for (QAction *action : DocumentController::sharedDocumentController().windowControllerFor(document)->docWindow()->menuBar()->actions())
        menus.append(action->text().remove(QLatin1Char('&')));
    EXPECT_EQ(menus, (QStringList{QStringLiteral("File"), QStringLiteral("Subtitles"), QStringLiteral("Help")}));

    // Closing the last movie window brings the welcome window back instead of leaving nothing.
    DocumentController::sharedDocumentController().windowControllerFor(document)->docWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 5000));
}

} // namespace
