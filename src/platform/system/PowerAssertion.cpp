#include "platform/system/PowerAssertion.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// A plain method call: a proxy object would first ask the service to describe itself and wait
// for that with the bus's default timeout of 25 s, a frozen program if the service hangs.
QDBusMessage screenSaverCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    call.setArguments(arguments);
    return call;
}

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
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(
        screenSaverCall(QStringLiteral("Inhibit"), {QCoreApplication::applicationName(), reason}), QDBus::Block, 2000);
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
    QDBusConnection::sessionBus().send(screenSaverCall(QStringLiteral("UnInhibit"), {m_cookie}));
}
