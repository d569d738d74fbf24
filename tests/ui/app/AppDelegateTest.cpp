// The application start: arguments, the scratch folder, the welcome window when nothing is open.
#include "ui/app/AppDelegate.h"
#include "settings/Settings.h"
#include "ui/app/WelcomeWindowController.h"
#include "document/Document.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/DocumentWindow.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/Workspace.h"
#include "BuildConfig.h"
#include "support/TestMedia.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QMenuBar>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // ScratchFolder lives in the cache folder: never touch the user's.
        qputenv("XDG_CACHE_HOME", runtime.path().toLocal8Bit());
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
        ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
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
    for (const QString &menu : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Window"),
                                QStringLiteral("Help")})
        EXPECT_TRUE(menus.contains(menu)) << menu.toStdString();
    EXPECT_LT(menus.indexOf(QStringLiteral("File")), menus.indexOf(QStringLiteral("Edit")));
    EXPECT_LT(menus.indexOf(QStringLiteral("Window")), menus.indexOf(QStringLiteral("Help")));

    // Closing the last movie window brings the welcome window back instead of leaving nothing.
    DocumentController::sharedDocumentController().windowControllerFor(document)->docWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return welcomeVisible(); }, 5000));
}

TEST_F(AppDelegateTest, IdleCheckAfterStartAndOnReactivation)
{
    AppDelegate delegate;
    int quits = 0;
    delegate.setTerminator([&] { ++quits; });
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();

    // Half a second after start with nothing open, the welcome window comes.
    delegate.applicationDidFinishLaunching({});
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
    queue.setObjectName(QStringLiteral("ExportQueueWindow"));
    queue.show();
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    queue.hide();
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.show();
    delegate.showWelcomeWindow();
    EXPECT_FALSE(welcomeVisible());
    panel.hide();
    // The menu command shows it always.
    queue.show();
    delegate.showWelcomeWindow(&delegate);
    EXPECT_TRUE(welcomeVisible());
}

TEST_F(AppDelegateTest, WelcomeWindowButtonsOpenTheirPages)
{
    QList<QUrl> opened;
    Workspace::setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();
    QPushButton *home = nullptr;
    QPushButton *more = nullptr;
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
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral(LUMIVANE_HOME_PAGE_URL)), QUrl(QStringLiteral(LUMIVANE_MORE_APPS_URL))}));
    Workspace::setURLOpener({});
}

TEST_F(AppDelegateTest, FeedbackMailCarriesTheApplicationsParameters)
{
    const QVariantMap parameters = AppDelegate::customParametersForFeedbackReport();
    EXPECT_EQ(parameters.value(QStringLiteral("identifier")).toString(), QStringLiteral(LUMIVANE_APP_ID));
    EXPECT_EQ(parameters.value(QStringLiteral("application")).toString(), QCoreApplication::applicationName());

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
    Workspace::setURLOpener({});
    QCoreApplication::setApplicationVersion(savedVersion);
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened.first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral(LUMIVANE_FEEDBACK_EMAIL));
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
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("AboutWindow") && window->isVisible())
            about = window;
    }
    ASSERT_NE(about, nullptr);
    QString text;
    for (QLabel *label : about->findChildren<QLabel *>())
        text += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(text.contains(QStringLiteral(LUMIVANE_VERSION)));
    EXPECT_TRUE(text.contains(QStringLiteral("FFmpeg")));
    EXPECT_TRUE(text.contains(QStringLiteral("libmpv")));
    EXPECT_TRUE(text.contains(QStringLiteral("LGPL")));
    delegate.applicationWillTerminate();
}

} // namespace
