/*
 * Posts desktop notifications over D-Bus and runs a callback when the user picks their action.
 * post() sends the request and waits briefly for the id the service assigns. With that id it files
 * the callback in NotificationActions, which listens for the service's signals and runs or drops
 * it.
 */
#include "platform/system/Notifications.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QHash>
#include <QObject>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The actions of the notifications still on screen, by notification id; the service tells
// which was chosen, and when a notification goes away.
class NotificationActions : public QObject {
    Q_OBJECT
public:
    static NotificationActions &instance()
    {
        // Created on first use and owned by the application object, which must exist by then.
        static NotificationActions *actions = new NotificationActions(QCoreApplication::instance());
        return *actions;
    }

    void add(uint id, std::function<void()> action)
    {
        // Subscribes when the first action is stored; if that fails, the next add() tries again.
        if (!m_listening) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                      SLOT(actionInvoked(uint, QString)))
                && bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                               SLOT(notificationClosed(uint, uint)));
        }
        m_actions.insert(id, std::move(action));
    }

private Q_SLOTS:
    void actionInvoked(uint id, const QString &)
    {
        // Taken out before it runs, so it runs at most once and may itself post another
        // notification. An unknown id yields an empty function, which is skipped.
        const std::function<void()> action = m_actions.take(id);
        if (action)
            action();
    }
    // A notification closed without a choice gives up its callback here, so the table doesn't keep
    // it.
    void notificationClosed(uint id, uint) { m_actions.remove(id); }

private:
    using QObject::QObject;
    QHash<uint, std::function<void()>> m_actions;
    bool m_listening = false;
};

} // namespace

namespace Notifications {

bool post(const QString &title, const QString &body, const QString &actionTitle, std::function<void()> onAction)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
        qCInfo(lcSystem, "%s: %s", qPrintable(title), qPrintable(body));
        return false;
    }
    QStringList actions;
    // Actions travel as pairs of key and label; "default" is the key for activating the
    // notification itself.
    if (!actionTitle.isEmpty())
        actions << QStringLiteral("default") << actionTitle;
    // A plain call: a proxy object would first wait up to 25 s for the service to describe itself.
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The number types must match the method's signature. Id 0 asks for a new notification instead
    // of replacing one, and -1 leaves the display time to the service.
    notify.setArguments(
        {QCoreApplication::applicationName(), uint(0), QString(), title, body, actions, QVariantMap(), int(-1)});
    // Blocks the calling thread for at most 2 seconds.
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(notify, QDBus::Block, 2000);
    if (!reply.isValid()) {
        qCInfo(lcSystem, "%s: %s (not shown: %s)", qPrintable(title), qPrintable(body),
               qPrintable(reply.error().message()));
        return false;
    }
    if (onAction && !actionTitle.isEmpty())
        NotificationActions::instance().add(reply.value(), std::move(onAction));
    return true;
}

} // namespace Notifications

#include "Notifications.moc"
