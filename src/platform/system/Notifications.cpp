#include "platform/system/Notifications.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace Notifications {

bool post(const QString &title, const QString &body, const QString &actionTitle)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
        qCInfo(lcSystem, "%s: %s", qPrintable(title), qPrintable(body));
        return false;
    }
    QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                                 QStringLiteral("/org/freedesktop/Notifications"),
                                 QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
    notifications.setTimeout(2000);
    QStringList actions;
    if (!actionTitle.isEmpty())
        actions << QStringLiteral("default") << actionTitle;
    const QDBusReply<uint> reply = notifications.call(
        QStringLiteral("Notify"), QCoreApplication::applicationName(), uint(0), QString(), title, body, actions,
        QVariantMap(), int(-1));
    if (!reply.isValid()) {
        qCInfo(lcSystem, "%s: %s (not shown: %s)", qPrintable(title), qPrintable(body),
               qPrintable(reply.error().message()));
        return false;
    }
    return true;
}

} // namespace Notifications
