// What a finished or running export tells the desktop, against a session bus of the test's own:
// the "Export Completed" notification, whose "Reveal" action selects the file in the file
// manager, and the task-bar progress signal. A stand-in desktop on its own connection and
// thread records what arrived.
#include "platform/system/LauncherEntry.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/export/ExportControls.h"

#include "ExportTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMutex>
#include <QThread>
#include <QUrl>

using namespace ExportTestSupport;

namespace {

// The parts of a Notify call that the tests look at, together with the id given back to the
// caller.
struct Notification {
    uint id = 0;
    QString summary;
    QString body;
    QStringList actions;
};

// org.freedesktop.Notifications: records each notification.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Returns a copy made under the lock, because the test reads on its own thread while Notify()
    // may be appending on the other one.
    QList<Notification> received() const
    {
        QMutexLocker lock(&mutex);
        return notifications;
    }
public Q_SLOTS:
    // The parameter types, unnamed ones included, form the D-Bus signature callers must match, and
    // the return value is sent back as the reply.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        QMutexLocker lock(&mutex);
        // Ids start at 41 and rise by one, as nothing is removed from the list. None is zero, and
        // a test can tell a real id from a made-up one.
        const uint id = uint(notifications.size()) + 41;
        notifications.append({id, summary, body, actions});
        return id;
    }

private:
    mutable QMutex mutex;
    QList<Notification> notifications;
};

// org.freedesktop.FileManager1: records the files it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown() const
    {
        QMutexLocker lock(&mutex);
        return uris;
    }
public Q_SLOTS:
    // Items of separate calls run together in one list, so an unexpected second call shows up as
    // extra entries.
    void ShowItems(const QStringList &items, const QString &)
    {
        QMutexLocker lock(&mutex);
        uris.append(items);
    }

private:
    mutable QMutex mutex;
    QStringList uris;
};

// Listens to the task-bar signal.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString path;
        QString appUri;
        QVariantMap properties;
    };
    QList<Update> updates;
public Q_SLOTS:
    void update(const QDBusMessage &message)
    {
        // The signal carries the application URI and a property map. A map nested in a message
        // arrives still packed as a QDBusArgument, so qdbus_cast has to unpack it; messages with
        // another number of arguments are ignored.
        const QList<QVariant> args = message.arguments();
        if (args.size() == 2)
            updates.append({message.path(), args.at(0).toString(), qdbus_cast<QVariantMap>(args.at(1))});
    }
};

class ExportDesktopTest : public ExportWindowTest {
protected:
    void SetUp() override
    {
        // The skip comes before anything is set up, so desktop stays null. TearDown() still runs
        // after a skip and uses that to return early.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        ExportWindowTest::SetUp();
        // A named connection is separate from the application's own session connection, so calls
        // and signals really cross the bus as they would between two processes.
        desktop = new QDBusConnection(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")));
        ASSERT_TRUE(desktop->isConnected());
        // The stand-ins answer on their own thread: the application calls them synchronously.
        thread.start();
        // Moved before they are registered, so that no call is handled on the test's thread. There
        // a synchronous caller would block the very event loop that has to answer it.
        notifications.moveToThread(&thread);
        fileManager.moveToThread(&thread);
        ASSERT_TRUE(desktop->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop->registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                            QDBusConnection::ExportAllSlots));
        // Claiming a name fails if a desktop on the same bus already owns it, which is why the
        // tests want a bus of their own. The objects are registered first, so whoever finds the
        // name also finds the object.
        ASSERT_TRUE(desktop->registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(desktop->registerService(QStringLiteral("org.freedesktop.FileManager1")));
        // The empty service and path match any sender and any object path; the path is checked
        // later from the recorded message. Taking the whole QDBusMessage is what makes the path
        // available to the slot.
        ASSERT_TRUE(desktop->connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                     QStringLiteral("Update"), &launcher, SLOT(update(QDBusMessage))));
    }

    void TearDown() override
    {
        if (!desktop)
            return;
        ExportWindowTest::TearDown();
        desktop->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        desktop->unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        desktop->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        desktop->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // This only drops the connection's name; the connection itself lives until the last
        // QDBusConnection referring to it is deleted on the next line.
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        delete desktop;
        thread.quit();
        thread.wait();
    }

    // Null until SetUp() has found a session bus; TearDown() relies on that.
    QDBusConnection *desktop = nullptr;
    QThread thread;
    FakeNotifications notifications;
    FakeFileManager fileManager;
    LauncherListener launcher;
};

} // namespace

TEST_F(ExportDesktopTest, CompletedExportNotifiesAndRevealSelectsTheFile)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ExportQueueItem *job
        = controller->menus()->exportWithPreset(testPreset(QStringLiteral("quick"), false, QStringLiteral("mkv")));
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
    const QString output = job->outfilePath();
    ASSERT_TRUE(QFileInfo::exists(output));

    // The job can be complete before its notification has crossed the bus, so the arrival is
    // awaited separately.
    ASSERT_TRUE(waitUntil([this] { return !notifications.received().isEmpty(); }, 5000));
    const QList<Notification> posted = notifications.received();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().summary, QStringLiteral("Export Completed"));
    EXPECT_EQ(posted.first().body, QStringLiteral("Holiday.mkv was exported successfully."));
    // Actions are a flat list of key and label pairs, so two entries mean one action, with its
    // label second.
    ASSERT_EQ(posted.first().actions.size(), 2);
    EXPECT_EQ(posted.first().actions.at(1), QStringLiteral("Reveal"));

    // Another notification's action does nothing here; this one's selects the file.
    auto invoke = [this](uint id) {
        // Sent from the connection that owns the notification service's name, as a real desktop
        // would send it. A failed assertion in here leaves only the lambda, not the test.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        ASSERT_TRUE(desktop->send(signal));
    };
    // With one notification posted its id is 41, so 141 was never handed out.
    invoke(posted.first().id + 100);
    // That nothing happens can't be waited for as a condition, so the signal gets a fixed time to
    // arrive and be acted on.
    QTest::qWait(300);
    EXPECT_TRUE(fileManager.shown().isEmpty());
    invoke(posted.first().id);
    ASSERT_TRUE(waitUntil([this] { return !fileManager.shown().isEmpty(); }, 5000));
    // Comparing the whole list also shows that the foreign id added no entry of its own.
    EXPECT_EQ(fileManager.shown(), QStringList{QUrl::fromLocalFile(output).toString()});
}

// The notification says how the job ended: an MP4 tagged afterwards completes; one whose tags
// can't be saved (a fragmented MP4) keeps its file but ends Failed, and says so.
TEST_F(ExportDesktopTest, NotificationSaysHowTheJobEnded)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    struct Row {
        const char *name;
        QString outputOptions;
        ExportQueueItem::State end;
        const char *summary;
        const char *body; // after the output's file name
    };
    const Row rows[] = {
        {"tagged", QString(), ExportQueueItem::State::Completed, "Export Completed", " was exported successfully."},
        {"tags can't be saved", QStringLiteral("-movflags frag_keyframe+empty_moov"), ExportQueueItem::State::Failed,
         "Export Failed", " was exported, but its tags could not be saved."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows share one fixture and its recorded list, so the second row must wait for
        // growth beyond the first row's notification, not for a list that isn't empty.
        const qsizetype before = notifications.received().size();
        ExportQueueItem *job = controller->menus()->exportWithPreset(
            testPreset(QStringLiteral("quick"), false, QStringLiteral("mp4"), row.outputOptions));
        ASSERT_NE(job, nullptr);
        // complete() means the job has ended, whether well or not; the state checked next tells
        // which.
        ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
        EXPECT_EQ(job->state(), row.end) << qPrintable(job->progressInfo());
        EXPECT_TRUE(QFileInfo::exists(job->outfilePath()));

        ASSERT_TRUE(waitUntil([&] { return notifications.received().size() > before; }, 5000));
        const QList<Notification> posted = notifications.received();
        ASSERT_EQ(posted.size(), before + 1);
        EXPECT_EQ(posted.last().summary.toStdString(), row.summary);
        // The name is taken from the job, so the row doesn't depend on how a second export of the
        // same movie is named.
        EXPECT_EQ(posted.last().body.toStdString(), QFileInfo(job->outfilePath()).fileName().toStdString() + row.body);
        ASSERT_EQ(posted.last().actions.size(), 2);
        EXPECT_EQ(posted.last().actions.at(1), QStringLiteral("Reveal"));
    }
}

TEST_F(ExportDesktopTest, CancelledExportPostsNoNotification)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ExportQueueItem *job = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true));
    ASSERT_NE(job, nullptr);
    // Waits for the export to be running, so that the cancel hits a job at work and not one still
    // queued.
    ASSERT_TRUE(waitUntil([job] { return job->exporting(); }));
    job->cancelExport();
    // A cancelled job counts as complete too, so this wait ends, and the pause after it gives a
    // wrongly posted notification time to arrive.
    ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
    QTest::qWait(300);
    EXPECT_TRUE(notifications.received().isEmpty());
}

TEST_F(ExportDesktopTest, TaskBarShowsTheQueueProgressWhileExporting)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *controller = openMovie();
    ASSERT_NE(controller, nullptr);
    ExportQueueItem *job
        = controller->menus()->exportWithPreset(testPreset(QStringLiteral("slow"), true, QStringLiteral("mkv")));
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitUntil([job] { return job->complete(); }));
    // The bar being hidden again marks the end of the sequence, and signals may still be on their
    // way when the job completes. The empty check must come first, as last() needs an element.
    ASSERT_TRUE(waitUntil(
        [this] {
            return !launcher.updates.isEmpty()
                && !launcher.updates.last().properties.value(QStringLiteral("progress-visible")).toBool();
        },
        5000));

    bool sawProgress = false;
    // Below any real progress, so a first update of 0 passes the check.
    double last = -1;
    for (const LauncherListener::Update &update : launcher.updates) {
        EXPECT_EQ(update.appUri, LauncherEntry::appUri());
        EXPECT_EQ(update.path, LauncherEntry::objectPath());
        // Address and path are checked for hidden updates too, but progress and count only while
        // the bar is shown.
        if (!update.properties.value(QStringLiteral("progress-visible")).toBool())
            continue;
        const double progress = update.properties.value(QStringLiteral("progress")).toDouble();
        EXPECT_GE(progress, last); // one job: never backwards
        last = progress;
        // Strictly between the ends: a bar that jumped from 0 to 1 would not count as having shown
        // progress.
        if (progress > 0 && progress < 1)
            sawProgress = true;
        EXPECT_EQ(update.properties.value(QStringLiteral("count")).toLongLong(), 1);
    }
    EXPECT_TRUE(sawProgress);
    // The loop compares updates with what appUri() itself returns; this fixes the actual text.
    EXPECT_EQ(LauncherEntry::appUri(), QStringLiteral("application://lumivane.desktop"));
}

#include "ExportDesktopTest.moc"
