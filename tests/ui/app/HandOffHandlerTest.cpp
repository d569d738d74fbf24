// The hand-off with Dredgery on the desktop: call-backs arriving through a second `lumivane`
// process and the running instance, matched to their documents; the outgoing search.
#include "ui/app/HandOffHandler.h"
#include "app/HandOff.h"
#include "document/Document.h"
#include "platform/system/SingleInstance.h"
#include "settings/Settings.h"
#include "support/MovieWindowTest.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/SubtitleSearch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Starts the built GUI program as real child processes against a SingleInstance living in the test
// process, then checks what arrives there and in the open documents. A child hands its arguments
// over and ends; the instance's argumentsReceived signal feeds HandOffHandler::openArguments, a
// spy, or both. The test is itself the receiving side, so waits for a hand-over must keep the
// event loop turning, or the child would get no answer. Outgoing searches launch nothing: the
// static query and opener of SubtitleSearch are replaced, and the fixture empties them after each
// test.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

QMessageBox *visibleAlert(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The name decides before the cast does, so a visible widget of another class with this
        // name ends the search with null.
        if (widget->isVisible() && widget->objectName() == name)
            return qobject_cast<QMessageBox *>(widget);
    }
    return nullptr;
}

void closeAlerts()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget))
            widget->close();
    }
    // A box that deletes itself on closing does so through a DeferredDelete event. Delivering
    // those events here keeps such a box from surviving into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the real program as a second process with `arguments` (in `workingFolder` when given)
// and the settings and runtime folders of this test; true when it ended by itself with status 0.
// `started` runs once the process is under way.
bool runSecondProcess(const QStringList &arguments, int timeoutMs = 20000, const QString &workingFolder = QString(),
                      const std::function<void()> &started = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(LUMIVANE_GUI_PROGRAM));
    process.setArguments(arguments);
    // The child's error output goes straight to the test's own, so its messages appear in the test
    // log.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    // Runs between the start and the wait, so the callback can change what the child meets while
    // it is still coming up.
    if (started)
        started();
    // The running instance (this test) must answer while the second process waits.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // A child that overran its time is killed and waited for, so it is gone before `process` is
    // destroyed.
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class HandOffHandlerTest : public MovieWindowTest {
protected:
    // The test body's locals are already gone here, and a replaced opener may have captured them
    // by reference, so the hooks must be emptied before another test can reach them.
    void TearDown() override
    {
        closeAlerts();
        MovieWindowTest::TearDown();
        SubtitleSearch::setSiblingInstalledQuery({});
        SubtitleSearch::setUrlOpener({});
    }
};

QString callback(const QString &path, const QString &docid = QString())
{
    // Slashes are encoded too, so "/tmp/a.srt" becomes "%2Ftmp%2Fa.srt", and an ampersand or plus
    // sign in a name can't be taken for part of the query's syntax.
    QString url
        = QStringLiteral("lumivane3://dredgery-file?filepath=") + QString::fromUtf8(QUrl::toPercentEncoding(path));
    // An empty id leaves the pair out altogether, which is a different case from an id that
    // matches no document.
    if (!docid.isEmpty())
        url += QStringLiteral("&docid=") + docid;
    return url;
}

} // namespace

TEST_F(HandOffHandlerTest, CallBacksFromASecondProcessReachTheirDocument)
{
    REQUIRE_FFMPEG();
    SingleInstance instance;
    // Listening has to succeed before the first child starts; otherwise the child would find
    // nobody and go on as the instance itself.
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &instance, &HandOffHandler::openArguments);

    Document *back = openMovie(QStringLiteral("Back.mkv"));
    Document *front = openMovie(QStringLiteral("Front.mkv"));
    ASSERT_TRUE(back && front);
    // Rows without a known id expect their track in the first document of the list, so the front
    // window must have reached that place before any child runs.
    controller().windowControllerFor(front)->showWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().documents().first() == front; }, 5000));
    auto count = [](Document *document) { return document->asset()->subtitleTracks().size(); };

    const QString a = writeFile(QStringLiteral("a.srt"), kSrt);
    const QString plus = writeFile(QStringLiteral("C++ 1+1.srt"), kSrt);
    // The counts are running totals after the row, not increments, so the rows depend on their
    // order. The third row imports a.srt into the front document again and its total stays 1; the
    // plus-sign row then takes it to 2, and the five rows after that must leave both totals alone.
    struct Row {
        const char *what;
        QString url;
        int backTracks;
        int frontTracks;
        QString importedPath; // the path of the newest track, when one arrives
    };
    const QList<Row> rows{
        {"the back document by its id", callback(a, back->uuid()), 1, 0, a},
        {"an unknown id: the front document", callback(a, QStringLiteral("gone")), 1, 1, a},
        {"no id: the front document, the same file again replaces", callback(a), 1, 1, a},
        {"a plus sign stays", QStringLiteral("lumivane3://dredgery-file?filepath=") + plus, 1, 2, plus},
        {"another URL of our scheme", QStringLiteral("lumivane3://other?x=1"), 1, 2, {}},
        {"a relative path", callback(QStringLiteral("a.srt")), 1, 2, {}},
        {"a missing file", callback(dir.filePath(QStringLiteral("missing.srt"))), 1, 2, {}},
        {"a path that is not a subtitle file", callback(back->fileURL()), 1, 2, {}},
        {"a pair that does not decode", QStringLiteral("lumivane3://dredgery-file?filepath=%2Ftmp%zz.srt"), 1, 2, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Status 0 is expected for refused URLs as well: the child's work ends with the hand-over,
        // and the refusal happens in the receiving instance.
        ASSERT_TRUE(runSecondProcess({row.url}));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return count(back) == row.backTracks && count(front) == row.frontTracks; }, 10000))
            << count(back) << " " << count(front);
        // For a refused URL the totals match before anything has happened, so the wait above
        // returns at once. This pause gives a wrong import time to show before the totals are
        // compared again.
        QTest::qWait(100);
        EXPECT_EQ(count(back), row.backTracks);
        EXPECT_EQ(count(front), row.frontTracks);
        if (!row.importedPath.isEmpty()) {
            // The front document is taken when its newest track has the expected path, otherwise
            // the back one. In the first row the front has no tracks, and the count test keeps
            // last() off an empty list.
            Document *target
                = count(front) > 0 && front->asset()->subtitleTracks().last()->filePath() == row.importedPath ? front
                                                                                                              : back;
            EXPECT_EQ(target->asset()->subtitleTracks().last()->filePath(), row.importedPath);
        }
    }
    EXPECT_EQ(controller().documents().size(), 2);
    EXPECT_TRUE(presented.isEmpty());

    // A movie handed over opens in the running instance.
    const QString third = dir.filePath(QStringLiteral("Third.mkv"));
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), third));
    ASSERT_TRUE(runSecondProcess({third}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller().documents().size() == 3; }, 10000));

    // No document open: the alert, and no document is opened for it.
    controller().closeAllDocuments();
    // The alert belongs to the receiving instance, which is this process, so visibleAlert() can
    // find it among the test's own widgets.
    ASSERT_TRUE(runSecondProcess({callback(a)}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return visibleAlert(QStringLiteral("messageFromDredgeryAlert")) != nullptr; }, 5000));
    QMessageBox *alert = visibleAlert(QStringLiteral("messageFromDredgeryAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Message from Dredgery"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("No open document was found to import the subtitles from Dredgery."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->accessibleName(), QStringLiteral("OK"));
    EXPECT_TRUE(controller().documents().isEmpty());
}

TEST_F(HandOffHandlerTest, WithoutARunningInstanceTheProgramStartsAndListens)
{
    // Nothing listens for this test's settings folder: the program starts as the instance.
    ASSERT_FALSE(SingleInstance::sendToRunningInstance({}, 500));
    // Started directly because runSecondProcess() waits for the program to end, while this one is
    // expected to keep running.
    QProcess process;
    process.setProgram(QStringLiteral(LUMIVANE_GUI_PROGRAM));
    process.setArguments({QStringLiteral("lumivane3://dredgery-file?filepath=/nowhere.srt")});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    // An empty argument list only asks whether somebody answers. Each try has 500 ms, repeated for
    // up to 20 seconds while the program comes up.
    const bool listening = QTest::qWaitFor([] { return SingleInstance::sendToRunningInstance({}, 500); }, 20000);
    EXPECT_TRUE(listening);
    EXPECT_EQ(process.state(), QProcess::Running);
    // A later process that does not hand anything over leaves the running one reachable.
    SingleInstance later;
    // listen() has to fail while another process is listening, and must not take away that
    // process's endpoint in doing so; the send below checks the second half.
    EXPECT_FALSE(later.listen());
    EXPECT_TRUE(SingleInstance::sendToRunningInstance({}, 2000));
    process.kill();
    process.waitForFinished(5000);
}

TEST_F(HandOffHandlerTest, OutgoingSearchOpensTheRequestOrOffersTheDownload)
{
    REQUIRE_FFMPEG();
    Document *document = openMovie(QStringLiteral("My Film.mkv"));
    ASSERT_NE(document, nullptr);
    QList<QUrl> opened;
    SubtitleSearch::setUrlOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });

    SubtitleSearch::setSiblingInstalledQuery([] { return true; });
    SubtitleSearch::searchSubtitlesUsingDredgery(document, nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), HandOff::searchRequestURL(document->fileURL(), document->uuid()));
    // Slashes are left out of the encoding here, so the space in "My Film.mkv" must appear as %20
    // while the path's separators stay as they are.
    EXPECT_TRUE(opened.first().toEncoded().contains("fileurl=" + QUrl::toPercentEncoding(document->fileURL(), "/")));

    SubtitleSearch::setSiblingInstalledQuery([] { return false; });
    for (const QString &choice : {QStringLiteral("Cancel"), QStringLiteral("OK")}) {
        SCOPED_TRACE(choice.toStdString());
        opened.clear();
        SubtitleSearch::searchSubtitlesUsingDredgery(document, nullptr);
        // The alert is looked up right after the call, so the search must return with the alert
        // still open instead of blocking until it is answered.
        QMessageBox *alert = visibleAlert(QStringLiteral("dredgeryNotInstalledAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Dredgery not installed"));
        EXPECT_EQ(alert->informativeText(),
                  QStringLiteral("Download our free little app Dredgery to easily find and "
                                 "download subtitles online. Yes, it's completely free"));
        QStringList names;
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            names << button->accessibleName();
            if (button->text() == choice)
                chosen = button;
        }
        EXPECT_EQ(names, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (choice == QStringLiteral("OK")) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first(), QUrl(HandOff::siblingDownloadPage));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
    }
}

TEST_F(HandOffHandlerTest, SecondStartsHandOverAndEnd)
{
    REQUIRE_FFMPEG();
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &instance, &HandOffHandler::openArguments);
    // The spy records beside the handler. takeFirst() empties it after each check, so the next
    // expected size of 1 counts the newest child alone.
    QSignalSpy received(&instance, &SingleInstance::argumentsReceived);

    // Started again from the launcher, with nothing to open: no second program keeps running.
    ASSERT_TRUE(runSecondProcess({}, 8000));
    // An empty argument list still arrives as one signal.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.takeFirst().at(0).toStringList(), QStringList());

    // A movie in the current folder whose name reads like a URL ("Name:...") is still a file.
    const QString movie = dir.filePath(QStringLiteral("Movie: Part 2.mkv"));
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), movie));
    ASSERT_TRUE(runSecondProcess({QStringLiteral("Movie: Part 2.mkv")}, 20000, dir.path()));
    ASSERT_EQ(received.size(), 1);
    // The receiver runs in another folder, where a bare file name would mean nothing, so the
    // absolute path must arrive, resolved against the child's working folder.
    EXPECT_EQ(received.takeFirst().at(0).toStringList(), QStringList{movie});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().documents().size() == 1; }, 10000));
    EXPECT_EQ(controller().documents().first()->fileURL(), movie);
}

TEST_F(HandOffHandlerTest, OfTwoStartsAtOnceTheLaterHandsOverToTheFirst)
{
    // The later start found nobody to hand over to, and meanwhile the first started listening:
    // it hands over then, rather than running as a second program beside the first.
    const QString name = SingleInstance::serverName();
    QLockFile starting(name + QStringLiteral(".lock"));
    // tryLock(0) doesn't wait: if somebody else holds the lock, the test stops here.
    ASSERT_TRUE(starting.tryLock(0));
    SingleInstance first;
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    const QString url = QStringLiteral("lumivane3://dredgery-file?filepath=%2Fnowhere.srt");
    // Nobody should be listening yet, so the wait inside normally runs for its full three seconds,
    // time in which the child comes up and finds no instance. Its result is not used.
    const bool handedOver = runSecondProcess({url}, 20000, QString(), [&] {
        // The first start listens while the later one is on its way.
        QTest::qWaitFor([&] { return QFileInfo::exists(name); }, 3000);
        starting.unlock();
        EXPECT_TRUE(first.listen());
    });
    EXPECT_TRUE(handedOver);
    // No handler is connected to `first`, so the URL is recorded without being acted on, and it
    // must arrive exactly once.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().at(0).toStringList(), QStringList{url});
}
