#include "platform/system/PowerAssertion.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

bool sessionBusAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}
} // namespace

bool PowerAssertion::hold(const QString &reason)
{
    release();
    if (!sessionBusAvailable()) {
        qCInfo(lcSystem, "No session bus: the display may sleep (%s)", qPrintable(reason));
        return false;
    }
    QDBusInterface screenSaver(kService, kPath, kService,
                               QDBusConnection::sessionBus());
    screenSaver.setTimeout(2000);
    const QDBusReply<uint> reply = screenSaver.call(QStringLiteral("Inhibit"), QCoreApplication::applicationName(), reason);
    if (!reply.isValid()) {
        qCInfo(lcSystem, "Display sleep not inhibited: %s", qPrintable(reply.error().message()));
        return false;
    }
    m_cookie = reply.value();
    m_held = true;
    return true;
}

void PowerAssertion::release()
{
    if (!m_held)
        return;
    m_held = false;
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    QDBusInterface screenSaver(kService, kPath, kService,
                               QDBusConnection::sessionBus());
    screenSaver.asyncCall(QStringLiteral("UnInhibit"), m_cookie);
}
