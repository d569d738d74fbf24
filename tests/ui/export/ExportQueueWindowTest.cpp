// The export queue window on the real queue: jobs added from a movie window's menu, rows that
// follow each job through its states, jobs run in order, cancelling and clearing, the quit
// guard both ways, and the window remembered across launches.
#include "ui/export/ExportQueueWindowController.h"

#include "platform/reelcore/FFAsset.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/Workspace.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/WelcomeWindowController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/export/ExportControls.h"
#include "ui/export/ExportQueueRowView.h"
#include "ui/widgets/AppMenus.h"

#include "ExportTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QToolButton>

using namespace ExportTestSupport;

namespace {

ExportQueueWindowController &queueWindow() { return ExportQueueWindowController::sharedWindowController(); }

// What a row shows at one moment.
struct RowState {
    QString info;
    bool indeterminate = false;
    int value = 0; // of 1000
    bool cancel = false, clear = false, reveal = false, log = false;
};

RowState stateOf(const ExportQueueRowView *row)
{
    RowState s;
    s.info = row->infoLabel()->text();
    s.indeterminate = row->progressBar()->maximum() == 0;
    s.value = row->progressBar()->value();
    s.cancel = !row->cancelButton()->isHidden();
    s.clear = !row->clearButton()->isHidden();
    s.reveal = !row->revealButton()->isHidden();
    s.log = !row->revealLogButton()->isHidden();
    return s;
}

// Every state a row went through, recorded as it changed: one entry per status text, holding
// what the row showed last with that text (a job sets its fields one after another).
struct RowRecorder {
    explicit RowRecorder(ExportQueueRowView *row)
    {
        note(row);
        QObject::connect(row, &ExportQueueRowView::rowChanged, &scope, [this, row] { note(row); });
    }
    void note(const ExportQueueRowView *row)
    {
        const RowState s = stateOf(row);
        if (!states.isEmpty() && states.last().info == s.info)
            states.last() = s;
        else
            states.append(s);
    }
    const RowState *first(const QRegularExpression &info) const
    {
        for (const RowState &s : states) {
            if (info.match(s.info).hasMatch())
                return &s;
        }
        return nullptr;
    }
    QObject scope; // ends the recording with the recorder
    QList<RowState> states;
};

QAbstractButton *buttonNamed(const QWidget *parent, const QString &name)
{
    for (QAbstractButton *button : parent->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == name && !button->isHidden())
            return button;
    }
    return nullptr;
}

// LUMIVANE_TEST_GRAB_DIR=<folder>: keeps a picture of `widget` there, to look at.
void keepPicture(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("LUMIVANE_TEST_GRAB_DIR");
    if (!folder.isEmpty())
        widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QStringList overlayMovies()
{
    QStringList found;
    QDirIterator it(ScratchFolder::path(), {QStringLiteral("*.ap4h")}, QDir::Files | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

TEST_F(ExportWindowTest, MenuItemQueuesTheMovieAndTheRowFollowsItToTheEnd)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    QAction *item480 = nullptr;
    for (QAction *item : appMenu(controller->docWindow(), AppMenu::Export)->actions()) {
        if (item->text() == QStringLiteral("H.264 480p"))
            item480 = item;
    }
    ASSERT_NE(item480, nullptr);
    item480->trigger();

    ASSERT_EQ(hub().exportQueueItemsArray().size(), 1);
    ExportQueueItem *job = hub().exportQueueItemsArray().first();
    EXPECT_EQ(QFileInfo(job->outfilePath()).fileName(), QStringLiteral("Holiday.mp4"));
    ASSERT_TRUE(ExportQueueWindowController::hasSharedWindowController());
    EXPECT_TRUE(queueWindow().isVisible());
    ExportQueueRowView *row = queueWindow().rowFor(job);
    ASSERT_NE(row, nullptr);
    RowRecorder recorder(row);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Holiday.mp4"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Holiday.mp4"));
    // No poster: the file-type picture, 64 pixels.
    ASSERT_FALSE(row->pictureView()->pixmap().isNull());
    EXPECT_EQ(row->pictureView()->pixmap().size(), QSize(64, 64));
    EXPECT_TRUE(queueWindow().windowTitle().startsWith(QStringLiteral("Exporting 1 of 1 — ")));

    ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
    const RowState end = stateOf(row);
    EXPECT_TRUE(end.info.startsWith(QStringLiteral("Completed in "))) << end.info.toStdString();
    EXPECT_FALSE(end.indeterminate);
    EXPECT_EQ(end.value, 1000);
    EXPECT_FALSE(end.cancel);
    EXPECT_TRUE(end.clear);
    EXPECT_TRUE(end.reveal);
    EXPECT_TRUE(end.log);
    EXPECT_TRUE(QFileInfo::exists(job->outfilePath()));
    EXPECT_EQ(queueWindow().windowTitle(), QStringLiteral("Export Queue"));
    // The keyboard goes through the row's buttons as they are laid out, then the window's Clear.
    QStringList focusOrder;
    QWidget *next = &queueWindow();
    while ((next = next->nextInFocusChain()) != &queueWindow() && focusOrder.size() < 20) {
        if (qobject_cast<QAbstractButton *>(next) && next->isVisibleTo(&queueWindow())
            && (next->focusPolicy() & Qt::TabFocus))
            focusOrder << next->toolTip();
    }
    const QStringList laidOut{row->revealButton()->toolTip(), row->revealLogButton()->toolTip(),
                              row->clearButton()->toolTip(), QStringLiteral("Remove every ended export from the list")};
    EXPECT_EQ(focusOrder.join(QStringLiteral(" | ")).toStdString(), laidOut.join(QStringLiteral(" | ")).toStdString());
    // An MP4 is tagged: the row showed that as activity without a fraction.
    const RowState *post = recorder.first(QRegularExpression(QStringLiteral("^Postprocessing\\.\\.\\.$")));
    ASSERT_NE(post, nullptr);
    EXPECT_TRUE(post->indeterminate);
    EXPECT_TRUE(post->cancel);
    EXPECT_TRUE(presented.isEmpty());
}

TEST_F(ExportWindowTest, TwoJobsRunInOrderThroughEveryState)
{
    REQUIRE_FFMPEG();
    // The movie's own subtitle stream becomes the current track: the first job renders it.
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(
        waitUntil([controller] { return controller->document()->asset()->currentSubtitleTrack() != nullptr; }, 20000));

    const ExportPresetPtr preset = testPreset(QStringLiteral("quick"), false);
    ExportQueueItem *first = controller->menus()->exportWithPreset(preset);
    ExportQueueItem *second = controller->menus()->exportWithPreset(preset);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(first->outfilePath()).fileName(), QStringLiteral("Holiday.eng.mp4"));
    EXPECT_EQ(QFileInfo(second->outfilePath()).fileName(), QStringLiteral("Holiday.eng_1.mp4"));
    ASSERT_EQ(queueWindow().rows().size(), 2);
    EXPECT_EQ(queueWindow().rows().at(0)->item(), first);
    RowRecorder firstRows(queueWindow().rowFor(first));
    RowRecorder secondRows(queueWindow().rowFor(second));

    const RowState waiting = stateOf(queueWindow().rowFor(second));
    EXPECT_EQ(waiting.info, QStringLiteral("Waiting..."));
    EXPECT_EQ(waiting.value, 0);
    EXPECT_TRUE(waiting.cancel);
    EXPECT_FALSE(waiting.clear || waiting.reveal || waiting.log);

    // The second starts only once the first has ended.
    bool secondStartedEarly = false;
    QObject scope; // the recordings below end with the test
    QObject::connect(second, &ExportQueueItem::itemChanged, &scope, [&] {
        if (!second->waiting() && !first->complete())
            secondStartedEarly = true;
    });
    QStringList titles;
    QObject::connect(&queueWindow(), &ExportQueueWindowController::summaryChanged, &scope, [&] {
        if (titles.isEmpty() || titles.last() != queueWindow().windowTitle())
            titles.append(queueWindow().windowTitle());
    });
    ASSERT_TRUE(waitUntil([first] { return first->exporting(); }, 60000));
    keepPicture(&queueWindow(), QStringLiteral("queue-running"));
    ASSERT_TRUE(waitUntil([second] { return second->complete(); }, 120000));
    EXPECT_FALSE(secondStartedEarly);

    keepPicture(&queueWindow(), QStringLiteral("queue-ended"));
    const RowState *rendering = firstRows.first(QRegularExpression(QStringLiteral("^Rendering Subtitles\\.\\.\\.$")));
    const RowState *exporting = firstRows.first(
        QRegularExpression(QStringLiteral("^Completed: \\d+%, (Speed: \\d+ fps, )?Remaining: .+\\.$")));
    const RowState *post = firstRows.first(QRegularExpression(QStringLiteral("^Postprocessing\\.\\.\\.$")));
    const RowState *done = firstRows.first(QRegularExpression(QStringLiteral("^Completed in ")));
    ASSERT_TRUE(rendering && post && done);
    EXPECT_FALSE(rendering->indeterminate);
    EXPECT_TRUE(rendering->cancel);
    if (exporting) { // a short run may end before ffmpeg reports
        EXPECT_FALSE(exporting->indeterminate);
        EXPECT_TRUE(exporting->cancel);
    }
    EXPECT_TRUE(post->indeterminate);
    EXPECT_EQ(done->value, 1000);
    EXPECT_TRUE(secondRows.first(QRegularExpression(QStringLiteral("^Completed in "))) != nullptr);

    // The summary named the running job's place, and the title went back when all ended.
    EXPECT_TRUE(titles.filter(QRegularExpression(QStringLiteral("^Exporting 1 of 2 — \\d+ %$"))).size() > 0)
        << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(titles.filter(QRegularExpression(QStringLiteral("^Exporting 2 of 2 — \\d+ %$"))).size() > 0);
    // and its percentage only ever grew: the overlay's finished bar is not the export's.
    int percent = 0;
    for (const QString &title : std::as_const(titles)) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("— (\\d+) %$")).match(title);
        if (!m.hasMatch())
            continue;
        EXPECT_GE(m.captured(1).toInt(), percent) << titles.join(QLatin1Char('|')).toStdString();
        percent = m.captured(1).toInt();
    }
    EXPECT_EQ(queueWindow().windowTitle(), QStringLiteral("Export Queue"));
    EXPECT_TRUE(overlayMovies().isEmpty());
}

TEST_F(ExportWindowTest, WaitingJobReadsTheSubtitleTrackWhenItStarts)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    FFAsset *asset = controller->document()->asset();
    ASSERT_TRUE(waitUntil([asset] { return asset->currentSubtitleTrack() != nullptr; }, 20000));

    ExportQueueItem *first
        = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true, QStringLiteral("mkv")));
    ExportQueueItem *second
        = controller->menus()->exportWithPreset(testPreset(QStringLiteral("quick"), false, QStringLiteral("mkv")));
    ASSERT_TRUE(first && second);
    RowRecorder secondRows(queueWindow().rowFor(second));
    ASSERT_TRUE(second->waiting());
    // The asset is shared with the queued job: without a current track it burns in nothing.
    controller->document()->setCurrentSubtitleTrack(nullptr);
    ASSERT_TRUE(waitUntil([second] { return second->complete(); }, 120000));
    EXPECT_TRUE(second->progressInfo().startsWith(QStringLiteral("Completed in ")));
    EXPECT_EQ(secondRows.first(QRegularExpression(QStringLiteral("^Rendering"))), nullptr);
    // Its name was fixed when it was queued.
    EXPECT_EQ(QFileInfo(second->outfilePath()).fileName(), QStringLiteral("Holiday.eng_1.mkv"));
}

TEST_F(ExportWindowTest, CancelWaitingAndRunningJobsThenClear)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    const ExportPresetPtr slow = testPreset(QStringLiteral("slow"), true);
    ExportQueueItem *running = controller->menus()->exportWithPreset(slow);
    QPointer<ExportQueueItem> waiting = controller->menus()->exportWithPreset(slow);
    ASSERT_TRUE(running && waiting);
    ASSERT_TRUE(waitUntil([running] { return running->exporting(); }));
    ASSERT_TRUE(waitUntil([running] { return QFileInfo::exists(running->outfilePath()); }));

    // The waiting job leaves the list and never runs.
    ExportQueueRowView *waitingRow = queueWindow().rowFor(waiting);
    ASSERT_NE(waitingRow, nullptr);
    buttonNamed(waitingRow, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(hub().exportQueueItemsArray().size(), 1);
    EXPECT_EQ(queueWindow().rows().size(), 1);
    EXPECT_EQ(queueWindow().windowTitle().left(18), QStringLiteral("Exporting 1 of 1 —"));

    // The running job stops: no output left, its log offered.
    ExportQueueRowView *row = queueWindow().rowFor(running);
    buttonNamed(row, QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(row->cancelButton()->isEnabled()); // already stopping
    ASSERT_TRUE(waitUntil([running] { return running->complete(); }));
    const RowState cancelled = stateOf(row);
    // Said so, with an empty bar: a full one read as finished.
    EXPECT_EQ(cancelled.info, QStringLiteral("Cancelled"));
    EXPECT_EQ(cancelled.value, 0);
    EXPECT_FALSE(cancelled.indeterminate);
    EXPECT_FALSE(cancelled.cancel || cancelled.reveal);
    EXPECT_TRUE(cancelled.clear && cancelled.log);

    // "Show Log" where nothing on the desktop can show a file: a message says where it is.
    Workspace::setURLOpener([](const QUrl &) { return false; });
    const auto restoreOpener = qScopeGuard([] { Workspace::setURLOpener({}); });
    row->revealLogButton()->click();
    QMessageBox *where = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            where = row->window()->findChild<QMessageBox *>(QStringLiteral("revealFailedAlert"));
            return where && where->isVisible();
        },
        10000));
    EXPECT_TRUE(where->informativeText().contains(QDir::toNativeSeparators(running->logPath())))
        << where->informativeText().toStdString();
    where->accept();
    EXPECT_FALSE(QFileInfo::exists(running->outfilePath()));
    EXPECT_TRUE(overlayMovies().isEmpty());
    EXPECT_FALSE(hub().isBusy());
    QTest::qWait(200);
    EXPECT_TRUE(waiting.isNull() || !hub().exportQueueItemsArray().contains(waiting.data()));

    // "Clear" removes every ended job.
    QAbstractButton *clearAll = queueWindow().clearButton();
    EXPECT_EQ(clearAll->accessibleName(), QStringLiteral("Clear"));
    EXPECT_TRUE(clearAll->isEnabled());
    clearAll->click();
    EXPECT_TRUE(hub().exportQueueItemsArray().isEmpty());
    EXPECT_TRUE(queueWindow().rows().isEmpty());
    EXPECT_FALSE(clearAll->isEnabled());
}

TEST_F(ExportWindowTest, QuitGuardKeepsOrStopsTheExports)
{
    REQUIRE_FFMPEG();
    // Idle: no question.
    int proceeded = 0;
    QMessageBox *alert = nullptr;
    queueWindow().setQuitAlertPresenter([&alert](QMessageBox *box) { alert = box; });
    queueWindow().confirmQuit([&proceeded] { ++proceeded; });
    EXPECT_EQ(proceeded, 1);
    EXPECT_EQ(alert, nullptr);

    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ExportQueueItem *job = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true));
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([job] { return job->exporting(); }));

    // Through the application's quit command.
    AppDelegate delegate;
    delegate.setTerminator([&proceeded] { ++proceeded; });
    queueWindow().setQuitAlertPresenter([&alert](QMessageBox *box) { alert = box; });
    delegate.quit();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), &queueWindow());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), QStringLiteral("Are you sure you want to stop existing operations and quit?"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("If you choose to quit, any progress on running operations will be lost."));
    QAbstractButton *dontQuit = buttonNamed(alert, QStringLiteral("Don't Quit"));
    ASSERT_NE(dontQuit, nullptr);
    ASSERT_NE(buttonNamed(alert, QStringLiteral("Quit")), nullptr);
    EXPECT_EQ(alert->defaultButton(), dontQuit);
    EXPECT_TRUE(queueWindow().isVisible());

    dontQuit->click();
    QTest::qWait(300);
    EXPECT_EQ(proceeded, 1);
    EXPECT_FALSE(job->wantsToCancelExport());
    EXPECT_FALSE(job->complete());

    // Asked again, "Quit": the job is stopped and cleaned up before the application ends.
    alert = nullptr;
    delegate.quit();
    ASSERT_NE(alert, nullptr);
    const QString output = job->outfilePath();
    buttonNamed(alert, QStringLiteral("Quit"))->click();
    ASSERT_TRUE(waitUntil([&proceeded] { return proceeded == 2; }));
    EXPECT_TRUE(job->complete());
    EXPECT_EQ(job->progressInfo(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(overlayMovies().isEmpty());
}

// Quitting without the question (a termination signal, the end of the session) stops the
// running export and drops the waiting one before the application ends: no ffmpeg goes on
// writing, and no partial file is left under the export's name.
TEST_F(ExportWindowTest, QuittingWithoutTheQuestionStopsTheExportsAtOnce)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    QPointer<ExportQueueItem> running = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true));
    QPointer<ExportQueueItem> waiting = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true));
    ASSERT_TRUE(running && waiting);
    ASSERT_TRUE(waitUntil([&] { return running->exporting() && running->progress() > 0; }));
    const QString output = running->outfilePath();
    const QString waitingOutput = waiting->outfilePath();
    ASSERT_TRUE(QFileInfo::exists(output));

    AppDelegate delegate;
    delegate.applicationWillTerminate();
    // Done by the time the application ends, without the event loop.
    EXPECT_FALSE(hub().isBusy());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->progressInfo().toStdString(), "Cancelled");
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(hub().exportQueueItemsArray().contains(waiting.data()));
    QTest::qWait(300);
    EXPECT_FALSE(hub().isBusy()) << "the waiting job started after all";
    EXPECT_FALSE(QFileInfo::exists(waitingOutput));
    EXPECT_TRUE(overlayMovies().isEmpty());
}

TEST_F(ExportWindowTest, ClosingTheLastMovieWindowKeepsTheExportsAndTheQueueWindow)
{
    REQUIRE_FFMPEG();
    AppDelegate delegate;
    int terminated = 0;
    delegate.setTerminator([&terminated] { ++terminated; });
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ExportQueueItem *job = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true));
    ASSERT_NE(job, nullptr);
    queueWindow().close();
    ASSERT_FALSE(queueWindow().isVisible());

    controller->docWindow()->close();
    ASSERT_TRUE(waitUntil([] { return documents().documents().isEmpty(); }, 5000));
    QTest::qWait(700); // past the welcome window's idle check
    EXPECT_TRUE(queueWindow().isVisible());
    EXPECT_FALSE(WelcomeWindowController::sharedWelcomeWindowController().isVisible());
    EXPECT_FALSE(job->complete());
    EXPECT_EQ(terminated, 0);
    ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
    EXPECT_TRUE(job->progressInfo().startsWith(QStringLiteral("Completed in ")));
    WelcomeWindowController::releaseShared();
}

TEST_F(ExportWindowTest, GeometryAndVisibilityAreRememberedAcrossLaunches)
{
    Settings &settings = Settings::instance();
    queueWindow().showWindow();
    queueWindow().setGeometry(QRect(140, 120, 610, 430));
    const QRect shown = queueWindow().geometry();
    ExportQueueWindowController::releaseShared(); // quitting with the window open
    EXPECT_TRUE(settings.boolValue(SettingsKeys::exportQueueWindowVisible));

    ExportQueueWindowController::restoreWindowAtLaunch();
    ASSERT_TRUE(ExportQueueWindowController::hasSharedWindowController());
    EXPECT_TRUE(queueWindow().isVisible());
    EXPECT_EQ(queueWindow().geometry(), shown);

    // Closed by the user, it stays closed at the next launch, with its place kept.
    queueWindow().setGeometry(QRect(60, 80, 500, 300));
    const QRect moved = queueWindow().geometry();
    queueWindow().close();
    ExportQueueWindowController::releaseShared();
    EXPECT_FALSE(settings.boolValue(SettingsKeys::exportQueueWindowVisible));
    ExportQueueWindowController::restoreWindowAtLaunch();
    EXPECT_FALSE(ExportQueueWindowController::hasSharedWindowController());
    EXPECT_EQ(queueWindow().geometry(), moved);
    EXPECT_FALSE(queueWindow().isVisible());
}
