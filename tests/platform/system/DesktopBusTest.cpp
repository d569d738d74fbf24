// The desktop's services on the session bus of the test's own. Keeping the display awake: the
// screen saver service gets Inhibit and then UnInhibit with its cookie. Without a service, or
// with one that does not answer, keeping the display awake and posting a notification fail in
// a short while, and showing a file in the file manager waits in the background, instead of
// stalling the program.
#include "platform/system/Notifications.h"
#include "platform/system/PowerAssertion.h"
#include "platform/system/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// org.freedesktop.ScreenSaver: records the calls.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls() const
    {
        QMutexLocker lock(&mutex);
        return log;
    }
public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        QMutexLocker lock(&mutex);
        log.append(QStringLiteral("Inhibit %1 %2").arg(application, reason));
        return 7;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&mutex);
        log.append(QStringLiteral("UnInhibit %1").arg(cookie));
    }

private:
    mutable QMutex mutex;
    QStringList log;
};

bool haveBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

} // namespace

TEST(DesktopBusTest, ScreenSaverGetsInhibitAndUnInhibitWithItsCookie)
{
    if (!haveBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    // The stand-in answers on its own connection and thread: the calls are synchronous.
    QDBusConnection saver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("saver"));
    ASSERT_TRUE(saver.isConnected());
    QThread thread;
    thread.start();
    FakeScreenSaver service;
    service.moveToThread(&thread);
    ASSERT_TRUE(saver.registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(saver.registerService(kService));
    {
        PowerAssertion assertion;
        EXPECT_TRUE(assertion.hold(QStringLiteral("Lumivane is playing")));
        EXPECT_TRUE(assertion.isHeld());
        assertion.release();
        EXPECT_FALSE(assertion.isHeld());
        assertion.release(); // once only
        EXPECT_TRUE(assertion.hold(QStringLiteral("Lumivane is exporting")));
    } // let go of when it ends
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.calls().size() == 4; }, 5000));
    EXPECT_EQ(service.calls(),
              (QStringList{QStringLiteral("Inhibit Lumivane Lumivane is playing"), QStringLiteral("UnInhibit 7"),
                           QStringLiteral("Inhibit Lumivane Lumivane is exporting"), QStringLiteral("UnInhibit 7")}));
    saver.unregisterService(kService);
    saver.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
    thread.quit();
    thread.wait();
}

TEST(DesktopBusTest, ServicesThatDoNotAnswerDoNotStallTheProgram)
{
    if (!haveBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    {
        SCOPED_TRACE("no screen saver service");
        PowerAssertion assertion;
        EXPECT_FALSE(assertion.hold(QStringLiteral("Lumivane is playing")));
        EXPECT_FALSE(assertion.isHeld());
    }
    // Services that own their names but never answer (a program that hangs).
    QProcess hung;
    hung.setProgram(QCoreApplication::applicationFilePath());
    hung.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=DesktopBusHelper.DISABLED_HungServices")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVANE_TEST_HUNG_SERVICES"), QStringLiteral("1"));
    hung.setProcessEnvironment(environment);
    hung.start();
    ASSERT_TRUE(hung.waitForStarted(5000));
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bus->isServiceRegistered(kService).value() && bus->isServiceRegistered(kNotifications).value()
                && bus->isServiceRegistered(kFileManager).value();
        },
        10000));
    {
        SCOPED_TRACE("a screen saver that does not answer");
        PowerAssertion assertion;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(assertion.hold(QStringLiteral("Lumivane is playing")));
        // The program waits a few seconds at most, not the bus's default of 25 s.
        EXPECT_LT(clock.elapsed(), 10000);
    }
    {
        SCOPED_TRACE("a notification service that does not answer");
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(Notifications::post(QStringLiteral("Export Completed"), QStringLiteral("a.mkv"),
                                         QStringLiteral("Reveal"), [] {}));
        EXPECT_LT(clock.elapsed(), 10000);
    }
    {
        SCOPED_TRACE("a file manager that does not answer");
        QElapsedTimer clock;
        clock.start();
        Workspace::revealFile(QCoreApplication::applicationFilePath());
        EXPECT_LT(clock.elapsed(), 10000);
    }
    hung.kill();
    hung.waitForFinished(5000);
}

// Run only as the hung services of the test above.
TEST(DesktopBusHelper, DISABLED_HungServices)
{
    if (qEnvironmentVariableIsEmpty("LUMIVANE_TEST_HUNG_SERVICES"))
        GTEST_SKIP();
    FakeScreenSaver service;
    QObject notifications, fileManager; // any objects: their thread never answers
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerObject(kNotificationsPath, &notifications, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kService));
    ASSERT_TRUE(bus.registerObject(kFileManagerPath, &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kNotifications));
    ASSERT_TRUE(bus.registerService(kFileManager));
    QThread::sleep(60); // the thread of the services never gets to answer
}

#include "DesktopBusTest.moc"
