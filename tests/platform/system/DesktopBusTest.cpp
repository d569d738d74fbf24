// Keeping the display awake over the session bus of the test's own: the screen saver service
// gets Inhibit and then UnInhibit with its cookie; without the service, or with one that does
// not answer, holding fails in a short while instead of stalling the program.
#include "platform/system/PowerAssertion.h"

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

TEST(PowerAssertionTest, ScreenSaverGetsInhibitAndUnInhibitWithItsCookie)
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
    EXPECT_EQ(service.calls(), (QStringList{QStringLiteral("Inhibit Lumivane Lumivane is playing"),
                                            QStringLiteral("UnInhibit 7"),
                                            QStringLiteral("Inhibit Lumivane Lumivane is exporting"),
                                            QStringLiteral("UnInhibit 7")}));
    saver.unregisterService(kService);
    saver.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
    thread.quit();
    thread.wait();
}

TEST(PowerAssertionTest, WithoutAnAnsweringServiceHoldingFailsSoon)
{
    if (!haveBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    {
        SCOPED_TRACE("no screen saver service");
        PowerAssertion assertion;
        EXPECT_FALSE(assertion.hold(QStringLiteral("Lumivane is playing")));
        EXPECT_FALSE(assertion.isHeld());
    }
    // A screen saver that owns its name but never answers (a program that hangs).
    QProcess hung;
    hung.setProgram(QCoreApplication::applicationFilePath());
    hung.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=PowerAssertionHelper.DISABLED_HungScreenSaver")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVANE_TEST_HUNG_SCREEN_SAVER"), QStringLiteral("1"));
    hung.setProcessEnvironment(environment);
    hung.start();
    ASSERT_TRUE(hung.waitForStarted(5000));
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(kService).value(); }, 10000));
    {
        SCOPED_TRACE("a screen saver that does not answer");
        PowerAssertion assertion;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(assertion.hold(QStringLiteral("Lumivane is playing")));
        // The program waits a few seconds at most, not the bus's default of 25 s.
        EXPECT_LT(clock.elapsed(), 10000);
    }
    hung.kill();
    hung.waitForFinished(5000);
}

// Run only as the hung screen saver of the test above.
TEST(PowerAssertionHelper, DISABLED_HungScreenSaver)
{
    if (qEnvironmentVariableIsEmpty("LUMIVANE_TEST_HUNG_SCREEN_SAVER"))
        GTEST_SKIP();
    FakeScreenSaver service;
    ASSERT_TRUE(QDBusConnection::sessionBus().registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(kService));
    QThread::sleep(60); // the thread of the service never gets to answer
}

#include "DesktopBusTest.moc"
